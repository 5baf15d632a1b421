#!/usr/bin/env python3
"""A Mistral Vibe store: `.vibe/logs/session/<folder>/meta.json` (the
session's id, title, times and working directory) and `messages.jsonl`:
the system prompt, user questions, assistant turns with their reasoning and
tool calls, the tools' results and the answers. The first working directory
holds the most sessions, one of them the largest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store, compact, iso  # noqa: E402

store = Store("vibe", __doc__)
r = store.rng
ROOT = ".vibe/logs/session"


def messages(count):
    """Lines that load as `count` messages, a tool's result one of its own;
    the system prompt shows nothing."""
    out = [{"role": "system", "content": store.filler(60)}]
    made = 0
    while made < count:
        out.append({"role": "user", "message_id": f"u{len(out)}", "content": store.text(r.randint(6, 60))})
        made += 1
        while made < count and r.random() < 0.5:
            call = f"call_{r.getrandbits(64):016x}"
            out.append({"role": "assistant", "message_id": f"a{len(out)}", "content": store.text(r.randint(5, 40)),
                        "reasoning_content": store.filler(r.randint(10, 50)),
                        "tool_calls": [{"id": call, "type": "function", "function": {
                            "name": "bash", "arguments": compact({"command": store.filler(8)})}}]})
            made += 1
            if made < count:
                out.append({"role": "tool", "message_id": f"t{len(out)}", "tool_call_id": call, "name": "bash",
                            "content": store.filler(r.randint(30, 300))})
                made += 1
        if made < count:
            out.append({"role": "assistant", "message_id": f"a{len(out)}", "content": store.text(r.randint(20, 200))})
            made += 1
    return out


for p, start, count, big in store.plan():
    sid = str(uuid.UUID(int=r.getrandbits(128)))
    folder = f"{ROOT}/session_{iso(start)[:19].replace(':', '').replace('-', '')}_{sid[:8]}"
    store.jsonl(f"{folder}/messages.jsonl", messages(count))
    store.json(f"{folder}/meta.json", {
        "session_id": sid, "title": store.title(), "title_source": "auto",
        "start_time": iso(start), "end_time": iso(start + 60000 * count),
        "environment": {"working_directory": f"/home/u/proj-{p}"}, "stats": {"steps": count}}, indent=2)
    store.session_file(f"{folder}/messages.jsonl", p, count, big, companions=[f"{folder}/meta.json"])
    if big:
        big_folder = folder
# A session's folder names no project: its list reads every meta.json, and
# the project's messages.
metas = [store.companions[rel][0] for rel in store.session_files]
store.finish_files([ROOT], ["messages.jsonl"], session_path=str(store.home / big_folder),
                   refs={"list": store.parse("project", metas + store.project_files)})
