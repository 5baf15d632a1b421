#!/usr/bin/env python3
"""An llm prompt log: `.config/io.datasette.llm/logs.db`, its
`conversations` and `responses` tables as llm creates them: each response
row a prompt and the model's answer with its model, time, options and token
counts, most of them in conversations, some on their own. The log is one
project; one conversation is far longer than the rest."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, compact, iso  # noqa: E402

store = Store("llm", __doc__, projects=1, big_project=400, messages=20)
a, r = store.args, store.rng
DB = ".config/io.datasette.llm/logs.db"
db = store.sqlite(DB, """
CREATE TABLE conversations (id TEXT PRIMARY KEY, name TEXT, model TEXT);
CREATE TABLE responses (id TEXT PRIMARY KEY, model TEXT, prompt TEXT, system TEXT, prompt_json TEXT,
                        options_json TEXT, response TEXT, response_json TEXT,
                        conversation_id TEXT REFERENCES conversations(id), duration_ms INTEGER, datetime_utc TEXT,
                        input_tokens INTEGER, output_tokens INTEGER, token_details TEXT, schema_id TEXT,
                        resolved_model TEXT);
CREATE INDEX idx_responses_conversation_id ON responses (conversation_id);
""")

rows = rare_rows = 0
big = None
for n, (p, start, count, is_big) in enumerate(store.plan()):
    cid = f"01j{n:07d}{r.getrandbits(60):015x}"
    db.execute("INSERT INTO conversations VALUES (?, ?, ?)", (cid, store.title(), MODEL))
    at, made = start, 0
    while made < count:
        at += r.randint(2000, 90000)
        before = store.rare_hits
        prompt = store.text(r.randint(6, 60))
        reply = store.text(r.randint(20, 200)) if made + 1 < count else None
        made += 1 + (reply is not None)
        db.execute("INSERT INTO responses (id, model, prompt, system, prompt_json, options_json, response, "
                   "response_json, conversation_id, duration_ms, datetime_utc, input_tokens, output_tokens) "
                   "VALUES (?, ?, ?, NULL, ?, '{}', ?, ?, ?, ?, ?, ?, ?)",
                   (f"01jr{rows:08d}{r.getrandbits(48):012x}", MODEL, prompt, compact({"messages": []}), reply,
                    compact({"id": f"msg_{rows}", "stop_reason": "end_turn"}), cid, r.randint(300, 9000),
                    iso(at)[:-1].replace("T", " "), r.randint(100, 9000), r.randint(20, 900)))
        rows += 1
        rare_rows += store.rare_hits > before
    if is_big:
        big = (cid, count, (count + 1) // 2)
db.commit()
db.close()

store.finish(
    sessions=a.sessions, project="llm", project_sessions=a.sessions,
    session_path=f"llm://{big[0]}", session_messages=big[1],
    refs={
        "text": store.sql_text(DB, "responses", ["prompt", "response"], rows, rare_rows),
        "scan": store.sql(DB, "SELECT COUNT(DISTINCT conversation_id), COUNT(*), MAX(datetime_utc) FROM responses", 1),
        "list": store.sql(DB, "SELECT r.conversation_id, c.name, MIN(r.datetime_utc), MAX(r.datetime_utc), COUNT(*) "
                              "FROM responses r LEFT JOIN conversations c ON c.id = r.conversation_id "
                              "GROUP BY r.conversation_id", a.sessions),
        "load": store.sql(DB, "SELECT id, prompt, response, model, datetime_utc, input_tokens, output_tokens FROM "
                              f"responses WHERE conversation_id = '{big[0]}' ORDER BY datetime_utc, id", big[2]),
    },
)
