#!/usr/bin/env python3
"""A store of the OpenCode format, for the readers that keep one: `--provider
opencode` writes `.local/share/opencode`, `--provider kilo`
`.local/share/kilo`; `--form tree` the storage tree of JSON files
(`storage/project/<id>.json`, `storage/session/<project>/<id>.json`,
`storage/message/<session>/<id>.json`, `storage/part/<message>/<id>.json`,
as OpenCode writes them, two-space indents), `--form db` the same rows in
the database (`opencode.db`, `kilo.db`) with the indexes OpenCode creates.
A session is user messages of one text part and assistant messages of a
step start, a text, now and then tool calls (their input, output and
times), and a step finish with tokens and cost; the first project holds
the most sessions, one of them the largest."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, T0_MS, Store, compact  # noqa: E402

store = Store("opencode", __doc__, sessions=600, big_project=120, big_session=1000, messages=20, options={
    "provider": ("opencode", "opencode or kilo"), "form": ("tree", "tree or db"),
    "large_outputs": (0.0, "share of tool calls whose output is a whole file read (thousands of words)")})
a, r = store.args, store.rng
store.provider = a.provider
BASE = f".local/share/{a.provider}"
STORAGE = f"{BASE}/storage"
DB = f"{BASE}/{a.provider}.db"
TOOLS = ["bash", "read", "edit", "grep", "glob", "write"]

counter = 0


def new_id(prefix):
    """Ids that sort in the order they were made, as OpenCode's do."""
    global counter
    counter += 1
    return f"{prefix}_{counter:012x}{r.getrandbits(56):014x}"


def tool_output_words():
    return r.randint(5000, 30000) if r.random() < a.large_outputs else r.randint(40, 400)


def session_rows(sid, pid, cwd, start, messages):
    """(message, parts) of a session: every message row is a message of the load."""
    out, at, parent = [], start, None
    while len(out) < messages:
        at += r.randint(2000, 90000)
        mid = new_id("msg")
        out.append(({"id": mid, "sessionID": sid, "role": "user", "time": {"created": at}},
                    [{"id": new_id("prt"), "sessionID": sid, "messageID": mid, "type": "text",
                      "text": store.text(r.randint(6, 60))}]))
        parent = mid
        while len(out) < messages and (len(out) < 2 or r.random() < 0.6):
            at += r.randint(500, 20000)
            mid = new_id("msg")
            parts = [{"id": new_id("prt"), "sessionID": sid, "messageID": mid, "type": "step-start"},
                     {"id": new_id("prt"), "sessionID": sid, "messageID": mid, "type": "text",
                      "text": store.text(r.randint(10, 160)), "time": {"start": at, "end": at + 900}}]
            for _ in range(r.choice((0, 0, 1, 1, 2))):
                parts.append({"id": new_id("prt"), "sessionID": sid, "messageID": mid, "type": "tool",
                              "callID": f"toolu_{r.getrandbits(64):016x}", "tool": r.choice(TOOLS), "state": {
                                  "status": "completed", "input": {"command": store.filler(8), "description": "run"},
                                  "output": store.filler(tool_output_words()), "title": store.filler(4),
                                  "metadata": {"exit": 0}, "time": {"start": at, "end": at + 400}}})
            tokens = {"input": r.randint(100, 9000), "output": r.randint(20, 900), "reasoning": 0,
                      "cache": {"read": r.randint(0, 90000), "write": r.randint(0, 9000)}}
            parts.append({"id": new_id("prt"), "sessionID": sid, "messageID": mid, "type": "step-finish",
                          "tokens": tokens, "cost": 0.0})
            out.append(({"id": mid, "sessionID": sid, "role": "assistant", "parentID": parent,
                         "time": {"created": at, "completed": at + 1000}, "modelID": MODEL, "providerID": "quorel",
                         "mode": "build", "path": {"cwd": cwd, "root": cwd}, "cost": 0.0, "tokens": tokens},
                        parts))
    return out


projects = [(f"{r.getrandbits(160):040x}", f"/home/u/proj-{p}") for p in range(a.projects)]
sessions = [(new_id("ses"), p, start, count, big) for p, start, count, big in store.plan()]

files = {"project": [], "session": [], "all": [], "big_project": [], "big_session": []}
db = None
if a.form == "db":
    db = store.sqlite(DB, """
CREATE TABLE project (id TEXT PRIMARY KEY, worktree TEXT NOT NULL, vcs TEXT, name TEXT, icon_url TEXT,
                      icon_color TEXT, time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL,
                      time_initialized INTEGER, sandboxes TEXT NOT NULL);
CREATE TABLE session (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, parent_id TEXT, slug TEXT NOT NULL,
                      directory TEXT NOT NULL, title TEXT NOT NULL, version TEXT NOT NULL, share_url TEXT,
                      time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL);
CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created INTEGER NOT NULL,
                      time_updated INTEGER NOT NULL, data TEXT NOT NULL);
CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, session_id TEXT NOT NULL,
                   time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL);
CREATE INDEX session_project_idx ON session (project_id);
CREATE INDEX session_parent_idx ON session (parent_id);
CREATE INDEX message_session_idx ON message (session_id);
CREATE INDEX part_message_idx ON part (message_id);
CREATE INDEX part_session_idx ON part (session_id);
""")
    for pid, worktree in projects:
        db.execute("INSERT INTO project VALUES (?, ?, 'git', NULL, NULL, NULL, ?, ?, ?, '[]')",
                   (pid, worktree, T0_MS, T0_MS, T0_MS))
else:
    for pid, worktree in projects:
        rel = f"{STORAGE}/project/{pid}.json"
        store.json(rel, {"id": pid, "worktree": worktree, "vcs": "git", "time": {"created": T0_MS}}, indent=2)
        files["project"].append(rel)

part_rows = message_rows = rare_parts = big_parts = 0
big_sid = big_pid = big_count = None
for sid, p, at, count, big in sessions:
    pid, cwd = projects[p]
    title = store.title()
    before = store.rare_hits
    rows = session_rows(sid, pid, cwd, at, count)
    updated = rows[-1][0]["time"]["created"]
    if big:
        big_sid, big_pid, big_count = sid, pid, count
    if db:
        db.execute("INSERT INTO session VALUES (?, ?, NULL, ?, ?, ?, '1.0.0', NULL, ?, ?)",
                   (sid, pid, sid[-8:], cwd, title, at, updated))
        for message, parts in rows:
            t = message["time"]["created"]
            db.execute("INSERT INTO message VALUES (?, ?, ?, ?, ?)",
                       (message["id"], sid, t, t, compact({k: v for k, v in message.items() if k != "id"})))
            db.executemany("INSERT INTO part VALUES (?, ?, ?, ?, ?, ?)",
                           [(q["id"], message["id"], sid, t, t, compact(q)) for q in parts])
            part_rows += len(parts)
            big_parts += len(parts) if big else 0
        message_rows += len(rows)
        rare_parts += store.rare_hits - before
        continue
    rel = f"{STORAGE}/session/{pid}/{sid}.json"
    store.json(rel, {"id": sid, "version": "0.15.0", "projectID": pid, "directory": cwd, "title": title,
                     "time": {"created": at, "updated": updated}}, indent=2)
    files["session"].append(rel)
    if p == 0:
        files["big_project"].append(rel)
    for message, parts in rows:
        mrel = f"{STORAGE}/message/{sid}/{message['id']}.json"
        store.json(mrel, message, indent=2)
        files["all"].append(mrel)
        if big:
            files["big_session"].append(mrel)
        for q in parts:
            prel = f"{STORAGE}/part/{message['id']}/{q['id']}.json"
            store.json(prel, q, indent=2)
            files["all"].append(prel)
            if big:
                files["big_session"].append(prel)

big_project = sum(1 for s in sessions if s[1] == 0)
if db:
    db.commit()
    db.close()
    refs = {
        "text": store.sql_text(DB, "part", ["data"], part_rows, rare_parts),
        "parse": store.parse_db(DB, "SELECT data FROM part UNION ALL SELECT data FROM message",
                                part_rows + message_rows),
        "scan": store.sql(DB, "SELECT p.id, p.worktree, p.name, p.time_created, p.time_updated, "
                              "(SELECT COUNT(*) FROM session s WHERE s.project_id = p.id) FROM project p",
                          len(projects)),
        "list": store.sql(DB, "SELECT s.id, s.title, s.time_created, s.time_updated, s.directory, "
                              "(SELECT COUNT(*) FROM message m WHERE m.session_id = s.id) FROM session s "
                              f"WHERE s.project_id = '{big_pid}'", big_project),
        "load": store.sql(DB, "SELECT m.id, m.data, p.data FROM message m JOIN part p ON p.message_id = m.id "
                              f"WHERE m.session_id = '{big_sid}' ORDER BY m.time_created, m.id, p.id", big_parts),
    }
else:
    # The search reads the message and part files.
    refs = {
        "text": store.rg([f"{STORAGE}/message", f"{STORAGE}/part"], ["*.json"], len(files["all"])),
        "parse": store.parse("all", files["all"]),
        # The scan reads the projects and counts their session files.
        "scan": store.parse("scan", files["project"] + files["session"]),
        "list": store.parse("project", files["big_project"]),
        "load": store.parse("session", files["big_session"]),
    }
store.finish(
    sessions=a.sessions,
    project="proj-0", project_sessions=big_project,
    session_path=f"{a.provider}://{big_pid}/{big_sid}", session_messages=big_count,
    refs=refs,
)
