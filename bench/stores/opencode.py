#!/usr/bin/env python3
"""A seeded OpenCode store for measuring, under BASE (an OpenCode data folder):

    bench/stores/opencode.py BASE [--tree-sessions 400] [--tree-messages 13000]
        [--db-sessions 40] [--db-messages 20000] [--big 1000] [--index]
        [--word WORD] [--seed 11]

`storage/`: the older JSON tree, one pretty-printed file per session, message
and part, as OpenCode writes them (about 51,000 files and 300 MB with the
defaults). `opencode.db`: DB-SESSIONS sessions with DB-MESSAGES messages over
them and their parts, the first session holding BIG messages; `--index` adds
the indexes on `message(session_id)`, `part(message_id)` and
`part(session_id)`. `--word` plants WORD in one text part of one message in
fifty (in random letter case), so that a rare word has hits; without it no
file holds any word outside the generator's vocabulary. Texts carry JSON
escapes and letters outside ASCII. Prints the counts as JSON. The same
options give the same files."""
import argparse
import json
import os
import random
import shutil
import sqlite3

WORDS = ("build test error module function return value import config server client request response "
         "handler parser cache index query table column session message project folder branch commit "
         "Über straße naïve ошибка файл 構築 テスト \"quoted\" back\\slash tab\there").split(" ")
TOOLS = ("read", "write", "edit", "bash", "grep", "glob", "todowrite", "webfetch", "task")
MODEL = "quorel-summit-4-8"
T0 = 1735689600000  # 2025-01-01 in milliseconds


class Gen:
    def __init__(self, seed, word):
        self.rng = random.Random(seed)
        self.word = word
        self.n = 0

    def ident(self, prefix):
        self.n += 1
        return "%s_%012x%s" % (prefix, self.n, "".join(self.rng.choice("abcdefghijklmnop") for _ in range(10)))

    def words(self, n):
        return " ".join(self.rng.choice(WORDS) for _ in range(n))

    def lines(self, n):
        return "\n".join(self.words(self.rng.randint(4, 16)) for _ in range(n))

    def planted(self, text):
        if self.word and self.rng.random() < 0.02:
            w = "".join(c.upper() if self.rng.random() < 0.5 else c.lower() for c in self.word)
            return text + " " + w
        return text

    def parts(self, role, session_id, message_id, t):
        """The parts of one message, each a dict."""
        rng = self.rng
        base = {"sessionID": session_id, "messageID": message_id}
        out = []
        if role == "user":
            out.append({"type": "text", "text": self.planted(self.words(rng.randint(5, 80)))})
            if rng.random() < 0.05:
                out.append({"type": "file", "mime": "text/plain", "filename": "notes.md", "url": "file:///srv/app/notes.md"})
            return [dict(base, id=self.ident("prt"), **p) for p in out]
        out.append({"type": "step-start"})
        if rng.random() < 0.4:
            out.append({"type": "reasoning", "text": self.words(rng.randint(20, 150)),
                        "time": {"start": t, "end": t + 900}})
        out.append({"type": "text", "text": self.planted(self.words(rng.randint(10, 200))),
                    "time": {"start": t, "end": t + 1000}})
        for _ in range(rng.choice((0, 1, 1, 2, 3))):
            tool = rng.choice(TOOLS)
            size = rng.choice((2, 10, 40, 120, 400, 1600))
            status = "completed" if rng.random() < 0.93 else "error"
            state = {"status": status, "input": {"filePath": "/srv/app/src/%s.py" % self.words(1).strip('"\\\t'),
                                                 "command": self.words(5)},
                     "time": {"start": t, "end": t + 50}}
            if status == "completed":
                state.update(output=self.lines(size), title=self.words(3), metadata={"lines": size})
            else:
                state.update(error=self.words(8))
            out.append({"type": "tool", "callID": "call_%08x" % rng.getrandbits(32), "tool": tool, "state": state})
        if rng.random() < 0.05:
            out.append({"type": "patch", "hash": "%040x" % rng.getrandbits(160), "files": ["/srv/app/src/main.py"]})
        out.append({"type": "step-finish", "reason": "stop", "cost": round(rng.random() / 50, 6),
                    "tokens": {"input": rng.randint(100, 9000), "output": rng.randint(10, 2000), "reasoning": 0,
                               "cache": {"read": rng.randint(0, 90000), "write": rng.randint(0, 4000)}}})
        return [dict(base, id=self.ident("prt"), **p) for p in out]

    def message(self, role, session_id, t):
        m = {"id": self.ident("msg"), "sessionID": session_id, "role": role, "time": {"created": t}}
        if role == "assistant":
            m.update(modelID=MODEL, providerID="quorel", mode="build", cost=round(self.rng.random() / 20, 6),
                     path={"cwd": "/srv/app", "root": "/srv/app"},
                     tokens={"input": self.rng.randint(100, 9000), "output": self.rng.randint(10, 2000),
                             "reasoning": 0, "cache": {"read": 0, "write": 0}})
            m["time"]["completed"] = t + 2000
        return m


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2, ensure_ascii=False)


def spread(rng, total, n):
    weights = [rng.paretovariate(1.5) for _ in range(n)]
    s = sum(weights)
    counts = [max(1, int(total * w / s)) for w in weights]
    counts[0] += total - sum(counts)
    return counts


def make_tree(g, base, sessions, messages):
    storage = os.path.join(base, "storage")
    files = 0
    for k, count in enumerate(spread(g.rng, messages, sessions)):
        project = "proj_%d" % (k % 8)
        sid = g.ident("ses")
        t = T0 + k * 3_600_000
        write_json(os.path.join(storage, "session", project, sid + ".json"),
                   {"id": sid, "version": "0.3.0", "projectID": project, "directory": "/srv/app",
                    "title": g.words(4), "time": {"created": t, "updated": t + count * 20_000}})
        files += 1
        for i in range(count):
            role = "user" if i % 2 == 0 else "assistant"
            m = g.message(role, sid, t + i * 20_000)
            write_json(os.path.join(storage, "message", sid, m["id"] + ".json"), m)
            files += 1
            for p in g.parts(role, sid, m["id"], t + i * 20_000):
                write_json(os.path.join(storage, "part", m["id"], p["id"] + ".json"), p)
                files += 1
    return files


def make_db(g, path, sessions, messages, big, index):
    db = sqlite3.connect(path)
    db.executescript("""
CREATE TABLE project (id TEXT PRIMARY KEY, worktree TEXT, name TEXT, time_created INTEGER, time_updated INTEGER);
CREATE TABLE session (id TEXT PRIMARY KEY, project_id TEXT, parent_id TEXT, title TEXT, directory TEXT,
                      time_created INTEGER, time_updated INTEGER);
CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, time_updated INTEGER, data TEXT);
CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, session_id TEXT, time_created INTEGER,
                   time_updated INTEGER, data TEXT);
""")
    db.execute("INSERT INTO project VALUES ('proj_db', '/srv/app', 'app', ?, ?)", (T0, T0))
    counts = spread(g.rng, messages - big, sessions - 1) if sessions > 1 else []
    counts = [big] + counts
    big_id = None
    for k, count in enumerate(counts):
        sid = g.ident("ses")
        big_id = big_id or sid
        t = T0 + k * 3_600_000
        db.execute("INSERT INTO session VALUES (?, 'proj_db', NULL, ?, '/srv/app', ?, ?)",
                   (sid, g.words(4), t, t + count * 20_000))
        for i in range(count):
            role = "user" if i % 2 == 0 else "assistant"
            ts = t + i * 20_000
            m = g.message(role, sid, ts)
            mid = m.pop("id")
            db.execute("INSERT INTO message VALUES (?, ?, ?, ?, ?)", (mid, sid, ts, ts, json.dumps(m)))
            for p in g.parts(role, sid, mid, ts):
                pid = p.pop("id")
                db.execute("INSERT INTO part VALUES (?, ?, ?, ?, ?, ?)", (pid, mid, sid, ts, ts, json.dumps(p)))
    if index:
        db.executescript("CREATE INDEX message_session_idx ON message(session_id);"
                         "CREATE INDEX part_message_idx ON part(message_id);"
                         "CREATE INDEX part_session_idx ON part(session_id);")
    db.commit()
    db.close()
    return big_id


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("base")
    ap.add_argument("--tree-sessions", type=int, default=400)
    ap.add_argument("--tree-messages", type=int, default=13000)
    ap.add_argument("--db-sessions", type=int, default=40)
    ap.add_argument("--db-messages", type=int, default=20000)
    ap.add_argument("--big", type=int, default=1000)
    ap.add_argument("--index", action="store_true")
    ap.add_argument("--word", default="")
    ap.add_argument("--seed", type=int, default=11)
    a = ap.parse_args()
    shutil.rmtree(a.base, ignore_errors=True)
    os.makedirs(a.base)
    g = Gen(a.seed, a.word)
    out = {"base": a.base}
    if a.tree_sessions > 0:
        out["tree_files"] = make_tree(g, a.base, a.tree_sessions, a.tree_messages)
    if a.db_sessions > 0:
        big = make_db(g, os.path.join(a.base, "opencode.db"), a.db_sessions, a.db_messages, a.big, a.index)
        out["big_session"] = "opencode://proj_db/" + big
    print(json.dumps(out))


if __name__ == "__main__":
    main()
