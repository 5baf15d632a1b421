#!/usr/bin/env python3
"""A Quorel Code store of a size the other readers' stores have (the bench's
own corpus, bench/gen_corpus.cpp, is the primary provider's large one):
`.quorel/projects/<encoded folder>/<session>.jsonl`, the first folder
holding the most sessions, one of them the largest. A session is a chain of
user questions, assistant turns of thinking, text and tool calls, the tool
results with their `toolUseResult`, and a summary line now and then."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, iso  # noqa: E402

store = Store("quorel", __doc__, big_session=3000, messages=36)
a, r = store.args, store.rng
PROJECTS = ".quorel/projects"
TOOLS = ["Read", "Edit", "Bash", "Grep", "Glob", "Write"]


def new_id():
    return str(uuid.UUID(int=r.getrandbits(128)))


def session_lines(sid, cwd, start, messages):
    """Lines that load as `messages` messages: a tool's result joins the
    assistant turn that called it."""
    out, at, parent = [], start, None
    made = 0
    base = {"isSidechain": False, "userType": "external", "cwd": cwd, "sessionId": sid, "version": "2.0.14",
            "gitBranch": "main"}

    def line(kind, message, **extra):
        nonlocal parent
        me = new_id()
        out.append({"parentUuid": parent, **base, "type": kind, "message": message, "uuid": me,
                    "timestamp": iso(at), **extra})
        parent = me

    while made < messages:
        at += r.randint(2000, 90000)
        line("user", {"role": "user", "content": store.text(r.randint(6, 60))})
        made += 1
        while made < messages:
            at += r.randint(1000, 30000)
            blocks = [{"type": "thinking", "thinking": store.filler(r.randint(10, 60)), "signature": "sig"}]
            blocks.append({"type": "text", "text": store.text(r.randint(10, 160))})
            calls = []
            if r.random() < 0.6:
                calls = [{"type": "tool_use", "id": f"toolu_{r.getrandbits(64):016x}", "name": r.choice(TOOLS),
                          "input": {"file_path": "src/main.rs", "command": store.filler(6)}}]
                blocks += calls
            line("assistant", {"id": f"msg_{r.getrandbits(64):016x}", "type": "message", "role": "assistant",
                               "model": MODEL, "content": blocks, "stop_reason": "tool_use" if calls else "end_turn",
                               "usage": {"input_tokens": r.randint(1, 900), "output_tokens": r.randint(20, 4000),
                                         "cache_creation_input_tokens": r.randint(0, 9000),
                                         "cache_read_input_tokens": r.randint(0, 90000)}},
                 requestId=f"req_{r.getrandbits(64):016x}")
            made += 1
            if not calls or made >= messages:
                break
            at += r.randint(100, 9000)
            output = store.filler(r.randint(30, 300))
            line("user", {"role": "user", "content": [{"tool_use_id": calls[0]["id"], "type": "tool_result",
                                                       "content": output}]},
                 toolUseResult={"stdout": output, "stderr": "", "interrupted": False})
    summary = {"type": "summary", "summary": store.filler(6), "leafUuid": parent}
    return [summary] + out


for p, start, count, big in store.plan():
    cwd = f"/home/u/proj-{p}"
    sid = new_id()
    rel = f"{PROJECTS}/{cwd.replace('/', '-')}/{sid}.jsonl"
    store.jsonl(rel, session_lines(sid, cwd, start, count))
    store.session_file(rel, p, count, big)
# The scan counts and dates the session files, reading a few of each folder
# for its working folder.
store.finish_files([PROJECTS], ["*.jsonl"], refs={"scan": store.stat([PROJECTS], ["*.jsonl"], a.sessions)})
