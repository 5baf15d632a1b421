#!/usr/bin/env python3
"""A Goose store: `.local/share/goose/sessions/sessions.db`, its `sessions`
(name, description, working folder, times) and `messages` (role, the
content list as JSON, time) tables, with no index of the messages by
session (Goose creates none). A session is user questions, assistant turns
of thinking, text and tool requests, the user's tool responses and the
answers; the working folders spread the sessions over projects, the first
holding one of the largest."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store, compact, iso  # noqa: E402

store = Store("goose", __doc__, sessions=2000, projects=40, big_project=50, big_session=1000, messages=35)
a, r = store.args, store.rng
DB = ".local/share/goose/sessions/sessions.db"
db = store.sqlite(DB, """
CREATE TABLE sessions (id TEXT PRIMARY KEY, name TEXT, description TEXT, working_dir TEXT, created_at TEXT,
                       updated_at TEXT, session_type TEXT, total_tokens INTEGER, input_tokens INTEGER,
                       output_tokens INTEGER);
CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT, role TEXT, content_json TEXT,
                       created_timestamp INTEGER, message_id TEXT);
""")


def text(t):
    return {"type": "text", "text": t}


def messages(sid, start, count):
    """(role, content, time) rows that load as `count` messages: a tool's
    response joins the request it answers."""
    at, made, out = start // 1000, 0, []
    while made < count:
        at += r.randint(2, 90)
        out.append(("user", [text(store.text(r.randint(6, 60)))], at))
        made += 1
        while made < count and r.random() < 0.6:
            at += r.randint(1, 20)
            call = f"toolu_{r.getrandbits(64):016x}"
            out.append(("assistant", [
                {"type": "thinking", "thinking": store.filler(r.randint(10, 50)), "signature": "sig"},
                text(store.text(r.randint(5, 60))),
                {"type": "toolRequest", "id": call, "toolCall": {"status": "success", "value": {
                    "name": "developer__shell", "arguments": {"command": store.filler(8)}}}}], at))
            made += 1
            at += r.randint(1, 9)
            out.append(("user", [{"type": "toolResponse", "id": call, "toolResult": {"status": "success", "value": [
                text(store.filler(r.randint(30, 300)))]}}], at))
        if made < count:
            at += r.randint(1, 30)
            out.append(("assistant", [text(store.text(r.randint(20, 200)))], at))
            made += 1
    return out


rows = rare_rows = 0
big = None
for n, (p, start, count, is_big) in enumerate(store.plan()):
    sid = f"{iso(start)[:10].replace('-', '')}_{n}"
    before = store.rare_hits
    listed = messages(sid, start, count)
    db.execute("INSERT INTO sessions VALUES (?, ?, ?, ?, ?, ?, 'user', 0, 0, 0)",
               (sid, store.title(4, 50), store.title(6, 80), f"/home/u/proj-{p}", iso(start)[:19].replace("T", " "),
                iso(listed[-1][2] * 1000)[:19].replace("T", " ")))
    db.executemany("INSERT INTO messages (session_id, role, content_json, created_timestamp, message_id) "
                   "VALUES (?, ?, ?, ?, ?)",
                   [(sid, role, compact(content), at, f"msg_{sid}_{i}") for i, (role, content, at) in
                    enumerate(listed)])
    rows += len(listed)
    rare_rows += store.rare_hits - before
    if is_big:
        big = (sid, count, len(listed))

store.finish(
    db=db,
    session_path=f"goose://{big[0]}", session_messages=big[1],
    refs={
        "text": store.sql_text(DB, "messages", ["content_json"], rows, rare_rows),
        "parse": store.parse_db(DB, "SELECT content_json FROM messages", rows),
        "scan": store.sql(DB, "SELECT COALESCE(NULLIF(s.working_dir, ''), 'unknown'), COUNT(DISTINCT s.id), "
                              "COUNT(m.id), MAX(s.updated_at) FROM sessions s LEFT JOIN messages m ON "
                              "m.session_id = s.id GROUP BY 1", a.projects),
        "list": store.sql(DB, "SELECT s.id, s.name, s.updated_at, COUNT(m.id) FROM sessions s LEFT JOIN messages m "
                              "ON m.session_id = s.id WHERE s.working_dir = '/home/u/proj-0' GROUP BY s.id",
                          store.first_project),
        "load": store.sql(DB, "SELECT id, role, content_json, created_timestamp FROM messages "
                              f"WHERE session_id = '{big[0]}' ORDER BY id", big[2]),
    },
)
