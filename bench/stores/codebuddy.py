#!/usr/bin/env python3
"""A CodeBuddy Code store: `.codebuddy/projects/<encoded working folder>/<session>.jsonl`,
records of user and assistant messages (their text parts), function calls
with their arguments and the calls' results, each naming the session and
the working folder, and a topic now and then. The first folder holds the
most sessions, one of them the largest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store, compact, iso  # noqa: E402

store = Store("codebuddy", __doc__)
a, r = store.args, store.rng
ROOT = ".codebuddy/projects"


def records(sid, cwd, start, count):
    """Records that load as `count` messages: a call's result joins the call."""
    out, at, made = [{"type": "topic", "topic": store.title(), "timestamp": iso(start)}], start, 0

    def message(role, text):
        out.append({"id": str(uuid.UUID(int=r.getrandbits(128))), "type": "message", "role": role,
                    "content": [{"type": "input_text" if role == "user" else "output_text", "text": text}],
                    "timestamp": iso(at), "sessionId": sid, "cwd": cwd})

    while made < count:
        at += r.randint(2000, 90000)
        message("user", store.text(r.randint(6, 60)))
        made += 1
        while made < count and r.random() < 0.5:
            at += r.randint(500, 20000)
            call = f"call_{r.getrandbits(64):016x}"
            out.append({"id": str(uuid.UUID(int=r.getrandbits(128))), "type": "function_call", "name": "Bash",
                        "callId": call, "arguments": compact({"command": store.filler(8)}), "timestamp": iso(at),
                        "sessionId": sid, "cwd": cwd})
            made += 1
            out.append({"id": str(uuid.UUID(int=r.getrandbits(128))), "type": "function_call_result", "callId": call,
                        "status": "completed", "output": {"text": store.filler(r.randint(30, 300))},
                        "timestamp": iso(at + 500), "sessionId": sid, "cwd": cwd})
        if made < count:
            at += r.randint(500, 30000)
            message("assistant", store.text(r.randint(20, 200)))
            made += 1
    return out


for p, start, count, big in store.plan():
    cwd = f"/home/u/proj-{p}"
    sid = str(uuid.UUID(int=r.getrandbits(128)))
    rel = f"{ROOT}/{cwd.replace('/', '-')}/{sid}.jsonl"
    store.jsonl(rel, records(sid, cwd, start, count))
    store.session_file(rel, p, count, big)
# The scan dates and counts the sessions by their files' sizes and times,
# reading a few of each folder for its working folder.
store.finish_files([ROOT], ["*.jsonl"], refs={"scan": store.stat([ROOT], ["*.jsonl"], a.sessions)})
