#!/usr/bin/env python3
"""A Cursor Agent store: `.cursor/projects/<project>/agent-transcripts/<conversation>/<session>.jsonl`,
lines of a role and its content parts: user queries wrapped in their markup,
assistant text, thinking and tool calls, and the tools' output. The first
project holds the most transcripts, one of them the largest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store  # noqa: E402

store = Store("cursor-agent", __doc__)
a, r = store.args, store.rng
ROOT = ".cursor/projects"


def line(role, *parts):
    return {"role": role, "message": {"content": list(parts)}}


def transcript(count):
    out = []
    while len(out) < count:
        out.append(line("user", {"type": "text", "text": f"<user_query>{store.text(r.randint(6, 60))}</user_query>"}))
        if len(out) < count and r.random() < 0.5:
            out.append(line("assistant", {"type": "thinking", "thinking": store.filler(r.randint(10, 50))},
                            {"type": "text", "text": store.text(r.randint(5, 40))},
                            {"type": "tool_use", "name": "run_terminal_cmd", "input": {"command": store.filler(8)}},
                            {"type": "command_output", "output": store.filler(r.randint(30, 300))}))
        if len(out) < count:
            out.append(line("assistant", {"type": "text", "text": store.text(r.randint(20, 200))}))
    return out


for p, start, count, big in store.plan():
    conversation, session = (uuid.UUID(int=r.getrandbits(128)) for _ in range(2))
    rel = f"{ROOT}/proj-{p}/agent-transcripts/{conversation}/{session}.jsonl"
    store.jsonl(rel, transcript(count))
    store.mtime(rel, start)
    store.session_file(rel, p, count, big)
# The scan dates and counts the transcripts without reading them.
store.finish_files([ROOT], ["*.jsonl"], refs={"scan": store.stat([ROOT], ["*.jsonl"], a.sessions)})
