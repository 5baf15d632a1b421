#!/usr/bin/env python3
"""An Antigravity command-line store: `.gemini/antigravity-cli/history.jsonl`
(each conversation's prompt, time and workspace) and one transcript per
conversation, `brain/<id>/.system_generated/logs/transcript_full.jsonl`:
the system prompt, the user's inputs, the planner's responses and the
commands it runs, step by step. The first workspace holds the most
conversations, one of them the largest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store, iso  # noqa: E402

store = Store("antigravity", __doc__)
r = store.rng
CLI = ".gemini/antigravity-cli"
TRANSCRIPT = ".system_generated/logs/transcript_full.jsonl"


def transcript(start, count):
    """Steps that load as `count` messages; the system prompt shows none."""
    at, out = start, [{"source": "SYSTEM", "type": "SYSTEM_PROMPT", "content": store.filler(60),
                       "created_at": iso(start)}]
    while len(out) - 1 < count:
        at += r.randint(2000, 90000)
        out.append({"source": "USER_EXPLICIT", "type": "USER_INPUT", "content": store.text(r.randint(6, 60)),
                    "step_index": len(out), "created_at": iso(at)})
        while len(out) - 1 < count and r.random() < 0.5:
            at += r.randint(500, 20000)
            out.append({"source": "MODEL", "type": "run_command", "content": store.filler(r.randint(30, 300)),
                        "step_index": len(out), "created_at": iso(at)})
        if len(out) - 1 < count:
            at += r.randint(500, 30000)
            out.append({"source": "MODEL", "type": "PLANNER_RESPONSE", "content": store.text(r.randint(20, 200)),
                        "step_index": len(out), "created_at": iso(at)})
    return out


history = []
for p, start, count, big in store.plan():
    cid = str(uuid.UUID(int=r.getrandbits(128)))
    steps = transcript(start, count)
    rel = f"{CLI}/brain/{cid}/{TRANSCRIPT}"
    store.jsonl(rel, steps)
    history.append({"conversationId": cid, "display": store.title(), "timestamp": start,
                    "workspace": f"/home/u/proj-{p}"})
    store.session_file(rel, p, count, big)
    if big:
        big_folder = f"{CLI}/brain/{cid}"
store.jsonl(f"{CLI}/history.jsonl", history)
index = f"{CLI}/history.jsonl"
store.finish_files([f"{CLI}/brain"], ["transcript_full.jsonl"], session_path=str(store.home / big_folder), refs={
    "parse": store.parse("all", [index] + store.session_files),
    "scan": store.parse("all", [index] + store.session_files),
    "list": store.parse("project", [index] + store.project_files),
    "load": store.parse("session", [index, store.big[0]]),
})
