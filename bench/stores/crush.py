#!/usr/bin/env python3
"""Crush stores: one `.crush/crush.db` in each project folder `code/proj-K`,
its `sessions` and `messages` tables as Crush creates them (with the index
of the messages by session). A session is user questions, assistant turns
of reasoning, text, tool calls (their input as JSON text) and a finish, the
tools' results in "tool" rows and the answers. The first project holds the
most sessions, one of them the largest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, compact  # noqa: E402

store = Store("crush", __doc__, projects=10)
a, r = store.args, store.rng
SCHEMA = """
CREATE TABLE sessions (id TEXT PRIMARY KEY, parent_session_id TEXT, title TEXT NOT NULL,
                       message_count INTEGER NOT NULL DEFAULT 0, prompt_tokens INTEGER NOT NULL DEFAULT 0,
                       completion_tokens INTEGER NOT NULL DEFAULT 0, cost REAL NOT NULL DEFAULT 0.0,
                       updated_at INTEGER NOT NULL, created_at INTEGER NOT NULL, summary_message_id TEXT);
CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, role TEXT NOT NULL, parts TEXT NOT NULL DEFAULT '[]',
                       model TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, finished_at INTEGER,
                       provider TEXT);
CREATE INDEX idx_messages_session_id ON messages (session_id);
CREATE INDEX idx_messages_created_at ON messages (created_at);
"""


def text(t):
    return {"type": "text", "data": {"text": t}}


def rows(count, start):
    """(role, parts, time) rows that load as `count` messages: a tool row's
    result joins the call."""
    out, at, made = [], start // 1000, 0
    while made < count:
        at += r.randint(2, 90)
        out.append(("user", [text(store.text(r.randint(6, 60)))], at))
        made += 1
        while made < count and r.random() < 0.5:
            at += r.randint(1, 20)
            call = f"call_{r.getrandbits(64):016x}"
            out.append(("assistant", [
                {"type": "reasoning", "data": {"thinking": store.filler(r.randint(10, 50)), "signature": "sig"}},
                text(store.text(r.randint(5, 40))),
                {"type": "tool_call", "data": {"id": call, "name": "bash", "input": compact(
                    {"command": store.filler(8)}), "finished": True}},
                {"type": "finish", "data": {"reason": "tool_use", "time": at}}], at))
            made += 1
            out.append(("tool", [{"type": "tool_result", "data": {"tool_call_id": call, "name": "bash",
                                                                  "content": store.filler(r.randint(30, 300)),
                                                                  "is_error": False}}], at + 1))
        if made < count:
            at += r.randint(1, 30)
            out.append(("assistant", [text(store.text(r.randint(20, 200))),
                                      {"type": "finish", "data": {"reason": "end_turn", "time": at}}], at))
            made += 1
    return out


dbs = [f"code/proj-{p}/.crush/crush.db" for p in range(a.projects)]
open_dbs = [store.sqlite(d, SCHEMA) for d in dbs]
all_rows = rare_rows = 0
big = None
for p, start, count, is_big in store.plan():
    sid = str(uuid.UUID(int=r.getrandbits(128)))
    before = store.rare_hits
    listed = rows(count, start)
    db = open_dbs[p]
    db.execute("INSERT INTO sessions (id, title, message_count, updated_at, created_at) VALUES (?, ?, ?, ?, ?)",
               (sid, store.title(4, 50), len(listed), listed[-1][2], start // 1000))
    db.executemany("INSERT INTO messages (id, session_id, role, parts, model, created_at, updated_at, provider) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, 'quorel')",
                   [(str(uuid.UUID(int=r.getrandbits(128))), sid, role, compact(parts), MODEL, at, at)
                    for role, parts, at in listed])
    all_rows += len(listed)
    rare_rows += store.rare_hits - before
    if is_big:
        big = (sid, count, len(listed))
for db in open_dbs:
    db.commit()
    db.close()

attach, names = store.attach(dbs)
every = " UNION ALL ".join(f"SELECT parts FROM {n}.messages" for n in names)
store.finish(
    session_path=f"crush://{store.home}/code/proj-0#{big[0]}", session_messages=big[1],
    refs={
        "text": store.sql_text(dbs[0], f"({every})", ["parts"], all_rows, rare_rows, prelude=attach),
        "parse": store.parse_db(dbs[0], attach + every, all_rows),
        "scan": store.sql(dbs[0], attach + " UNION ALL ".join(
            f"SELECT (SELECT COUNT(*) FROM {n}.sessions), (SELECT COUNT(*) FROM {n}.messages), "
            f"(SELECT MAX(updated_at) FROM {n}.sessions)" for n in names), len(dbs)),
        "list": store.sql(dbs[0], "SELECT s.id, s.title, s.created_at, s.updated_at, (SELECT COUNT(*) FROM messages m "
                                  "WHERE m.session_id = s.id) FROM sessions s ORDER BY s.updated_at DESC",
                          store.first_project),
        "load": store.sql(dbs[0], "SELECT id, role, parts, created_at FROM messages "
                                  f"WHERE session_id = '{big[0]}' ORDER BY created_at, id", big[2]),
    },
)
