#!/usr/bin/env python3
"""Trae's workspace folders under `.config/Trae/User/workspaceStorage/<id>/`:
`workspace.json` naming the folder and `state.vscdb`, whose `ItemTable`
holds the workspace's chats under "ChatStore": a list of conversations,
each its id, title and messages of user questions and the model's answers.
The first workspace holds the most conversations, one of them the
largest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store, compact  # noqa: E402

store = Store("trae", __doc__, sessions=300, projects=10, big_project=60, messages=40)
a, r = store.args, store.rng
STORAGE = ".config/Trae/User/workspaceStorage"

chats = {p: [] for p in range(a.projects)}
rare_rows = set()
for p, start, count, is_big in store.plan():
    cid = str(uuid.UUID(int=r.getrandbits(128)))
    before = store.rare_hits
    messages = [{"role": "user", "content": store.text(r.randint(6, 60)), "timestamp": start + i * 1000}
                if i % 2 == 0 else
                {"role": "assistant", "content": store.text(r.randint(20, 200)), "timestamp": start + i * 1000}
                for i in range(count)]
    if store.rare_hits > before:
        rare_rows.add(p)
    chats[p].append({"id": cid, "title": store.title(), "createdAt": start,
                     "messages": messages})
    if is_big:
        big = (cid, count)

dbs = []
for p, conversations in chats.items():
    folder = f"{STORAGE}/ws-{p}"
    store.json(f"{folder}/workspace.json", {"folder": f"file:///home/u/proj-{p}"})
    db = store.sqlite(f"{folder}/state.vscdb", "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, "
                                               "value BLOB);")
    db.execute("INSERT INTO ItemTable VALUES ('ChatStore', ?)", (compact({"list": conversations}),))
    db.execute("INSERT INTO ItemTable VALUES ('workbench.panel.chat', '{\"collapsed\":false}')")
    db.commit()
    db.close()
    dbs.append(f"{folder}/state.vscdb")

attach, names = store.attach(dbs)
stores = " UNION ALL ".join(f"SELECT value FROM {n}.ItemTable WHERE key = 'ChatStore'" for n in names)
first = "SELECT value FROM ItemTable WHERE key = 'ChatStore'"
store.finish(
    sessions=a.sessions, project="proj-0", project_sessions=len(chats[0]),
    session_path=f"trae://ws-0#{big[0]}", session_messages=big[1],
    refs={
        "text": store.sql_text(dbs[0], f"({stores})", ["value"], len(dbs), len(rare_rows), prelude=attach),
        "parse": store.parse_db(dbs[0], attach + stores, len(dbs)),
        "scan": store.parse_db(dbs[0], attach + stores, len(dbs)),
        "list": store.parse_db(dbs[0], first, 1),
        "load": store.parse_db(dbs[0], first, 1),
    },
)
