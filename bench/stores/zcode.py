#!/usr/bin/env python3
"""A Z Code store: `.zcode/cli/db/db.sqlite`, its `session` (title,
directory, times), `message` (its data as JSON, in sequence) and `part`
tables with their indexes by session and message. A session is user
messages of one text part and assistant messages of reasoning, text and
now and then a tool call with its input and output, with their tokens; the
first directory holds the most sessions, one of them the largest."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, compact  # noqa: E402

store = Store("zcode", __doc__)
a, r = store.args, store.rng
DB = ".zcode/cli/db/db.sqlite"
db = store.sqlite(DB, """
CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT, title_source TEXT, time_created INTEGER,
                      time_updated INTEGER, directory TEXT, task_type TEXT, time_archived INTEGER, parent_id TEXT);
CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, data TEXT, sequence INTEGER);
CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, session_id TEXT, data TEXT, sequence INTEGER,
                   time_created INTEGER);
CREATE INDEX session_directory_idx ON session (directory);
CREATE INDEX message_session_idx ON message (session_id, sequence);
CREATE INDEX part_message_idx ON part (message_id, sequence);
CREATE INDEX part_session_idx ON part (session_id);
""")

parts_all = messages_all = rare_parts = 0
big = None
sequence = 0
for n, (p, start, count, is_big) in enumerate(store.plan()):
    sid = f"ses_{n:06d}{r.getrandbits(40):010x}"
    at, rows, parts = start, [], []
    for i in range(count):
        at += r.randint(1000, 60000)
        mid = f"{sid}_m{i}"
        sequence += 1
        before = store.rare_hits
        if i % 2 == 0:
            data = {"role": "user", "time": {"created": at}}
            body = [{"type": "text", "text": store.text(r.randint(6, 60))}]
        else:
            data = {"role": "assistant", "modelID": MODEL, "finish": "stop", "time": {"created": at, "completed": at + 900},
                    "tokens": {"input": r.randint(100, 9000), "output": r.randint(20, 900), "reasoning": 0,
                               "cache": {"read": r.randint(0, 9000), "write": 0}}}
            body = [{"type": "reasoning", "text": store.filler(r.randint(10, 50))},
                    {"type": "text", "text": store.text(r.randint(20, 200))}]
            if r.random() < 0.4:
                body.append({"type": "tool", "callID": f"call_{r.getrandbits(64):016x}", "tool": "bash",
                             "state": {"status": "completed", "input": {"command": store.filler(8)},
                                       "output": store.filler(r.randint(30, 300))}})
        rare_parts += store.rare_hits - before
        rows.append((mid, sid, at, compact(data), sequence))
        parts += [(f"{mid}-p{k}", mid, sid, compact(q), k, at) for k, q in enumerate(body)]
    db.execute("INSERT INTO session VALUES (?, ?, NULL, ?, ?, ?, NULL, NULL, NULL)",
               (sid, store.title(), start, at, f"/home/u/proj-{p}"))
    db.executemany("INSERT INTO message VALUES (?, ?, ?, ?, ?)", rows)
    db.executemany("INSERT INTO part VALUES (?, ?, ?, ?, ?, ?)", parts)
    parts_all += len(parts)
    messages_all += len(rows)
    if is_big:
        big = (sid, count, len(parts))

store.finish(
    db=db,
    session_path=f"zcode:///home/u/proj-0#{big[0]}", session_messages=big[1],
    refs={
        "text": store.sql_text(DB, "part", ["data"], parts_all, rare_parts),
        "parse": store.parse_db(DB, "SELECT data FROM part UNION ALL SELECT data FROM message",
                                parts_all + messages_all),
        "scan": store.sql(DB, "SELECT s.directory, COUNT(*), SUM(m_cnt), MAX(s.time_updated) FROM (SELECT "
                              "s.directory AS directory, s.time_updated AS time_updated, (SELECT COUNT(*) FROM message "
                              "m WHERE m.session_id = s.id) AS m_cnt FROM session s) s GROUP BY s.directory",
                          a.projects),
        "list": store.sql(DB, "SELECT s.id, s.title, s.time_created, s.time_updated, (SELECT COUNT(*) FROM message m "
                              "WHERE m.session_id = s.id), EXISTS(SELECT 1 FROM part p WHERE p.session_id = s.id AND "
                              "json_extract(p.data, '$.type') = 'tool') FROM session s "
                              "WHERE s.directory = '/home/u/proj-0'", store.first_project),
        "load": store.sql(DB, "SELECT m.id, m.time_created, m.data, p.data FROM message m JOIN part p ON "
                              f"p.message_id = m.id WHERE m.session_id = '{big[0]}' ORDER BY m.sequence, p.sequence",
                          big[2]),
    },
)
