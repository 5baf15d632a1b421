#!/usr/bin/env python3
"""A ForgeCode store: `.forge/.forge.db`, its `conversations` table of one
row per conversation with the whole context as JSON (the working folder
and the messages: user questions, assistant turns with their usage and
tool calls, the tools' results and the answers) and the metrics. Each
workspace is one project; the first holds the most conversations, one of
them the largest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, compact, iso  # noqa: E402

store = Store("forgecode", __doc__)
r = store.rng
DB = ".forge/.forge.db"
db = store.sqlite(DB, """
CREATE TABLE conversations (conversation_id TEXT NOT NULL, workspace_id TEXT NOT NULL, title TEXT, context TEXT,
                            metrics TEXT, created_at TEXT, updated_at TEXT, PRIMARY KEY (conversation_id));
""")


def text_message(role, content, at, **extra):
    return {"message": {"text": {"role": role, "content": content, "model": MODEL, **extra}}, "timestamp": iso(at)}


def context(cwd, start, count):
    """A context whose messages load as `count` messages: a tool's result
    joins the call."""
    out, at, made = [], start, 0
    while made < count:
        at += r.randint(2000, 90000)
        out.append(text_message("User", store.text(r.randint(6, 60)), at))
        made += 1
        while made < count and r.random() < 0.5:
            at += r.randint(500, 20000)
            call = f"call_{r.getrandbits(64):016x}"
            m = text_message("Assistant", store.text(r.randint(5, 40)), at, tool_calls=[
                {"name": "shell", "call_id": call, "arguments": compact({"command": store.filler(8), "cwd": cwd})}])
            m["usage"] = {"prompt_tokens": r.randint(100, 9000), "cached_tokens": 0, "completion_tokens": 80}
            out.append(m)
            made += 1
            out.append({"message": {"tool": {"name": "shell", "tool_use_id": call,
                                             "output": store.filler(r.randint(30, 300))}}, "timestamp": iso(at + 500)})
        if made < count:
            at += r.randint(500, 30000)
            out.append(text_message("Assistant", store.text(r.randint(20, 200)), at))
            made += 1
    return {"cwd": cwd, "messages": out}, at


rows = rare_rows = 0
big = None
for p, start, count, is_big in store.plan():
    cid = str(uuid.UUID(int=r.getrandbits(128)))
    before = store.rare_hits
    value, end = context(f"/home/u/proj-{p}", start, count)
    db.execute("INSERT INTO conversations VALUES (?, ?, NULL, ?, ?, ?, ?)",
               (cid, f"ws-{p}", compact(value), compact({"files_changed": {}, "started_at": start // 1000}),
                iso(start), iso(end)))
    rows += 1
    rare_rows += store.rare_hits > before
    if is_big:
        big = (cid, count)

store.finish(
    db=db,
    session_path=f"forgecode-db://workspace/ws-0/conversation/{big[0]}", session_messages=big[1],
    refs={
        "text": store.sql_text(DB, "conversations", ["context"], rows, rare_rows),
        "parse": store.parse_db(DB, "SELECT context FROM conversations", rows),
        "scan": store.parse_db(DB, "SELECT context FROM conversations", rows),
        "list": store.parse_db(DB, "SELECT context FROM conversations WHERE workspace_id = 'ws-0'", store.first_project),
        "load": store.parse_db(DB, f"SELECT context FROM conversations WHERE conversation_id = '{big[0]}'", 1),
    },
)
