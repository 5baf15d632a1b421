#!/usr/bin/env python3
"""A Qwen Code store: `.qwen/projects/<folder hash>/chats/<session>.jsonl`,
records chained by their parents: user questions, assistant turns of
thoughts, text and function calls with their usage, the function responses
and the answers, each naming the working folder. The first folder holds the
most sessions, one of them the largest."""
import hashlib
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, iso  # noqa: E402

store = Store("qwen", __doc__)
r = store.rng
ROOT = ".qwen/projects"


def records(sid, cwd, start, count):
    """Records that load as `count` messages: a function's response joins the call."""
    out, at, parent, made = [], start, None, 0

    def record(kind, parts, **extra):
        nonlocal parent
        me = str(uuid.UUID(int=r.getrandbits(128)))
        out.append({"uuid": me, "parentUuid": parent, "sessionId": sid, "timestamp": iso(at), "type": kind,
                    "cwd": cwd, "version": "0.0.14", "message": {"role": "model" if kind == "assistant" else "user",
                                                                 "parts": parts}, **extra})
        parent = me

    usage = {"promptTokenCount": 100, "cachedContentTokenCount": 30, "candidatesTokenCount": 12}
    while made < count:
        at += r.randint(2000, 90000)
        record("user", [{"text": store.text(r.randint(6, 60))}])
        made += 1
        while made < count and r.random() < 0.5:
            at += r.randint(500, 20000)
            call = f"call_{r.getrandbits(64):016x}"
            record("assistant", [{"text": store.filler(r.randint(10, 50)), "thought": True},
                                 {"text": store.text(r.randint(5, 40))},
                                 {"functionCall": {"id": call, "name": "run_shell_command",
                                                   "args": {"command": store.filler(8)}}}],
                   model=MODEL, usageMetadata=usage)
            made += 1
            at += r.randint(50, 9000)
            record("tool_result", [{"functionResponse": {"id": call, "name": "run_shell_command",
                                                         "response": {"output": store.filler(r.randint(30, 300))}}}])
        if made < count:
            at += r.randint(500, 30000)
            record("assistant", [{"text": store.text(r.randint(20, 200))}], model=MODEL, usageMetadata=usage)
            made += 1
    return out


for p, start, count, big in store.plan():
    cwd = f"/home/u/proj-{p}"
    sid = str(uuid.UUID(int=r.getrandbits(128)))
    rel = f"{ROOT}/{hashlib.sha256(cwd.encode()).hexdigest()}/chats/{sid}.jsonl"
    store.jsonl(rel, records(sid, cwd, start, count))
    store.session_file(rel, p, count, big)
store.finish_files([ROOT], ["*.jsonl"])
