#!/usr/bin/env python3
"""A seeded Goose store for measuring: `sessions.db` with SESSIONS sessions
over PROJECTS working folders and MESSAGES messages in all, without an index
on `messages(session_id)` (as the users' databases we measured had none).

    bench/stores/goose.py OUT_DB [--sessions 2000] [--messages 100000]
        [--projects 40] [--schema ids|v5] [--seed 7] [--index]

`--schema ids` keeps a `message_id` column (older stores), `v5` the later
schema without it. `--index` adds the index, for a reference that shows what
the same reads cost with one. Messages are text, thinking, tool requests and
tool responses of some hundred bytes to some kilobytes; sessions run one after
another with a few overlapping, so a session's rows are mostly, not wholly,
together. The same options give the same file."""
import argparse
import json
import os
import random
import sqlite3
import time

SCHEMA_IDS = """
CREATE TABLE sessions (id TEXT PRIMARY KEY, name TEXT, description TEXT, working_dir TEXT, created_at TEXT,
                       updated_at TEXT);
CREATE TABLE messages (id INTEGER PRIMARY KEY, session_id TEXT, role TEXT, content_json TEXT,
                       created_timestamp INTEGER, message_id TEXT);
"""
SCHEMA_V5 = """
CREATE TABLE schema_version (version INTEGER PRIMARY KEY);
INSERT INTO schema_version VALUES (5);
CREATE TABLE sessions (id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '',
                       session_type TEXT NOT NULL DEFAULT 'user', working_dir TEXT NOT NULL, created_at TIMESTAMP,
                       updated_at TIMESTAMP, extension_data TEXT DEFAULT '{}', total_tokens INTEGER);
CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL, role TEXT NOT NULL,
                       content_json TEXT NOT NULL, created_timestamp INTEGER NOT NULL, timestamp TIMESTAMP,
                       tokens INTEGER, metadata_json TEXT);
"""

WORDS = ("build test error module function return value import config server client request response "
         "handler parser cache index query table column session message project folder branch commit "
         "Über straße naïve ошибка файл 構築 テスト").split()
TOOLS = ("developer__shell", "developer__text_editor", "developer__list_windows", "memory__remember")


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def content(rng, role, call_ids):
    parts = []
    if role == "user":
        if call_ids and rng.random() < 0.6:
            for cid in call_ids:
                lines = [sentence(rng, rng.randint(4, 14)) for _ in range(rng.randint(1, 40))]
                if rng.random() < 0.1:
                    parts.append({"type": "toolResponse", "id": cid,
                                  "toolResult": {"status": "error", "error": sentence(rng, 8)}})
                else:
                    parts.append({"type": "toolResponse", "id": cid, "toolResult": {"status": "success", "value": {
                        "content": [{"type": "text", "text": "\n".join(lines)}]}}})
            call_ids.clear()
        else:
            parts.append({"type": "text", "text": sentence(rng, rng.randint(5, 60))})
    else:
        if rng.random() < 0.3:
            parts.append({"type": "thinking", "thinking": sentence(rng, rng.randint(10, 80)), "signature": "sig"})
        parts.append({"type": "text", "text": sentence(rng, rng.randint(5, 120))})
        for _ in range(rng.choice((0, 0, 1, 1, 2))):
            cid = "call_%08x" % rng.getrandbits(32)
            call_ids.append(cid)
            parts.append({"type": "toolRequest", "id": cid, "toolCall": {"status": "success", "value": {
                "name": rng.choice(TOOLS), "arguments": {"command": sentence(rng, 6), "path": "/srv/app/src"}}}})
    return json.dumps(parts, ensure_ascii=rng.random() < 0.5)


def stamp(t):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--sessions", type=int, default=2000)
    ap.add_argument("--messages", type=int, default=100000)
    ap.add_argument("--projects", type=int, default=40)
    ap.add_argument("--schema", choices=("ids", "v5"), default="ids")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--index", action="store_true")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    if os.path.exists(a.out):
        os.remove(a.out)
    db = sqlite3.connect(a.out)
    db.executescript(SCHEMA_IDS if a.schema == "ids" else SCHEMA_V5)

    # A heavy-tailed share of the messages per session, at least one each.
    weights = [rng.paretovariate(1.5) for _ in range(a.sessions)]
    total = sum(weights)
    counts = [max(1, int(a.messages * w / total)) for w in weights]
    counts[0] += a.messages - sum(counts)
    t0 = 1735689600  # 2025-01-01
    sessions, streams = [], []
    for i in range(a.sessions):
        sid = "2025%04d_%d" % (i // 10, i)
        folder = "/home/u/proj-%d" % (i % a.projects) if i % 97 else ""
        start = t0 + i * 3600
        end = start + counts[i] * 20
        sessions.append((sid, sentence(rng, 4), sentence(rng, 6) if i % 3 else "", folder, stamp(start), stamp(end)))
        streams.append([sid, counts[i], start, []])
    if a.schema == "ids":
        db.executemany("INSERT INTO sessions VALUES (?,?,?,?,?,?)", sessions)
    else:
        db.executemany("INSERT INTO sessions (id, name, description, working_dir, created_at, updated_at) "
                       "VALUES (?,?,?,?,?,?)", sessions)

    # Sessions one after another; now and then two at once.
    rows, row_id, live = [], 0, []
    pending = list(range(a.sessions))
    while pending or live:
        if pending and (not live or (len(live) < 2 and rng.random() < 0.05)):
            live.append(pending.pop(0))
        k = rng.choice(live)
        s = streams[k]
        n_done = counts[k] - s[1]
        role = "user" if n_done % 2 == 0 else "assistant"
        row_id += 1
        ts = s[2] + n_done * 20
        if rng.random() < 0.5:
            ts *= 1000
        body = content(rng, role, s[3])
        if a.schema == "ids":
            rows.append((row_id, s[0], role, body, ts, "msg_%d" % row_id if rng.random() < 0.8 else None))
        else:
            rows.append((row_id, s[0], role, body, ts, None, None, "{}"))
        s[1] -= 1
        if s[1] == 0:
            live.remove(k)
    if a.schema == "ids":
        db.executemany("INSERT INTO messages VALUES (?,?,?,?,?,?)", rows)
    else:
        db.executemany("INSERT INTO messages VALUES (?,?,?,?,?,?,?,?)", rows)
    if a.index:
        db.execute("CREATE INDEX idx_messages_session ON messages(session_id)")
    db.commit()
    db.close()
    print(json.dumps({"db": a.out, "sessions": a.sessions, "messages": len(rows), "bytes": os.path.getsize(a.out),
                      "largest_project": "goose:///home/u/proj-0"}))


if __name__ == "__main__":
    main()
