#!/usr/bin/env python3
"""A store of the Continue session format, for the readers that keep one:
`--variant continue` writes `.continue/sessions/<id>.json`, `--variant
pearai` `.pearai/sessions/<id>.json`. A session is one JSON document of its
id, title, workspace folder and history: user items, assistant answers
(now and then a tool call, its output in the "tool" item after it) with
their context items; the workspaces spread the sessions over projects, the
first holding the most, and an index `sessions.json` lists them all."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store, compact  # noqa: E402

store = Store("continue", __doc__, options={"variant": ("continue", "continue or pearai")}, messages=20)
a, r = store.args, store.rng
store.provider = a.variant
SESSIONS = {"continue": ".continue/sessions", "pearai": ".pearai/sessions"}[a.variant]


def item(role, content, **extra):
    return {"message": {"role": role, "content": content}, "contextItems": [], **extra}


def history(messages):
    """Items whose conversion gives `messages` messages: a tool's output
    joins the call that asked for it."""
    out, made = [], 0
    while made < messages:
        text = store.text(r.randint(6, 60))
        out.append(item("user", text if r.random() < 0.5 else [{"type": "text", "text": text}],
                        contextItems=[{"name": "main.rs", "description": "src/main.rs",
                                       "content": store.filler(r.randint(20, 120))}] if r.random() < 0.2 else []))
        made += 1
        if made < messages and r.random() < 0.3:
            call = f"call_{r.getrandbits(64):016x}"
            out.append({"message": {"role": "assistant", "content": "", "toolCalls": [
                {"id": call, "type": "function", "function": {"name": "read_file", "arguments": compact(
                    {"filepath": "src/main.rs"})}}]}, "contextItems": [],
                "toolCallStates": [{"toolCallId": call, "status": "done", "parsedArgs": {"filepath": "src/main.rs"}}]})
            made += 1
            out.append({"message": {"role": "tool", "content": store.filler(r.randint(30, 300)), "toolCallId": call},
                        "contextItems": []})
        if made < messages:
            out.append(item("assistant", store.text(r.randint(20, 220))))
            made += 1
    return out


index = []
for p, start, count, big in store.plan():
    sid = str(uuid.UUID(int=r.getrandbits(128)))
    rel = f"{SESSIONS}/{sid}.json"
    title = store.title()
    store.json(rel, {"sessionId": sid, "title": title, "workspaceDirectory": f"/home/u/proj-{p}",
                     "history": history(count)})
    store.mtime(rel, start)
    index.append({"sessionId": sid, "title": title, "dateCreated": str(start),
                  "workspaceDirectory": f"/home/u/proj-{p}"})
    store.session_file(rel, p, count, big)
store.write(f"{SESSIONS}/sessions.json", compact(index))
# A session names its workspace inside: a project's list reads them all.
store.finish_files([SESSIONS], ["*.json", "!sessions.json"], refs={"list": store.parse("all", store.session_files)})
