#!/usr/bin/env python3
"""A store of the Pi session format, for the readers that keep one:
`--variant pi` writes `.pi/agent/sessions/`, `--variant ompi`
`.omp/agent/sessions/`, one folder per working folder (`--home-u-proj-K--`)
of `<time>_<id>.jsonl` sessions: a session header, then a tree of entries
(each naming its parent) of user questions, assistant turns of thinking,
text and tool calls with their usage, the tools' results and shell runs;
the first folder holds the most sessions, one of them the largest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, iso  # noqa: E402

store = Store("pi", __doc__, options={"variant": ("pi", "pi or ompi")}, big_session=3000, messages=30)
a, r = store.args, store.rng
store.provider = a.variant
ROOT = {"pi": ".pi/agent/sessions", "ompi": ".omp/agent/sessions"}[a.variant]


def session(sid, cwd, start, messages):
    """Entries that load as `messages` messages: a tool's result joins the
    assistant turn that called it."""
    at, parent, made = start, None, 0
    out = [{"type": "session", "version": 3, "id": sid, "cwd": cwd, "timestamp": iso(at)}]

    def message(**msg):
        nonlocal parent, made
        made += msg["role"] != "toolResult"
        me = f"{r.getrandbits(32):08x}"
        out.append({"type": "message", "id": me, "parentId": parent, "timestamp": iso(at), "message": msg})
        parent = me

    while made < messages:
        at += r.randint(2000, 90000)
        message(role="user", content=[{"type": "text", "text": store.text(r.randint(6, 60))}], timestamp=at)
        while made < messages and r.random() < 0.7:
            at += r.randint(500, 20000)
            call = f"call_{r.getrandbits(64):016x}"
            message(role="assistant", model=MODEL, provider="quorel", api="quorel-messages", content=[
                {"type": "thinking", "thinking": store.filler(r.randint(10, 60))},
                {"type": "text", "text": store.text(r.randint(5, 60))},
                {"type": "toolCall", "id": call, "name": "bash", "arguments": {"command": store.filler(8)}}],
                usage={"input": r.randint(100, 9000), "output": r.randint(20, 900), "cacheRead": r.randint(0, 9000),
                       "cacheWrite": 0, "cost": {"total": 0.002}}, stopReason="toolUse", timestamp=at)
            if made >= messages:
                break
            at += r.randint(50, 9000)
            message(role="toolResult", toolCallId=call, toolName="bash",
                    content=[{"type": "text", "text": store.filler(r.randint(30, 300))}], isError=False, timestamp=at)
        if made < messages:
            at += r.randint(500, 30000)
            message(role="assistant", model=MODEL, provider="quorel", api="quorel-messages",
                    content=[{"type": "text", "text": store.text(r.randint(20, 200))}],
                    usage={"input": r.randint(100, 9000), "output": r.randint(20, 900), "cacheRead": 0,
                           "cacheWrite": 0, "cost": {"total": 0.001}}, stopReason="stop", timestamp=at)
    return out


for p, start, count, big in store.plan():
    cwd = f"/home/u/proj-{p}"
    sid = str(uuid.UUID(int=r.getrandbits(128)))
    rel = f"{ROOT}/-{cwd.replace('/', '-')}--/{iso(start)[:19].replace(':', '-')}_{sid}.jsonl"
    store.jsonl(rel, session(sid, cwd, start, count))
    store.session_file(rel, p, count, big)
store.finish_files([ROOT], ["*.jsonl"])
