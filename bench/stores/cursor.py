#!/usr/bin/env python3
"""A Cursor user folder under `.config/Cursor/User`: the global
`state.vscdb`, whose `cursorDiskKV` table holds a record per composer
(`composerData:<id>`: name, times, workspace, the headers of its bubbles,
token totals) and one per bubble (`bubbleId:<composer>:<id>`: user text
with its rich text, assistant text, code blocks and tool calls with their
arguments and results), and a `workspaceStorage/<id>/workspace.json` naming
each workspace's folder. The first workspace holds the most composers, one
of them the largest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store, compact  # noqa: E402

store = Store("cursor", __doc__, sessions=300, big_project=60, messages=30)
a, r = store.args, store.rng
USER = ".config/Cursor/User"
DB = f"{USER}/globalStorage/state.vscdb"
db = store.sqlite(DB, """
CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);
CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);
""")


def bubble(bid, kind, at):
    b = {"_v": 3, "type": kind, "bubbleId": bid, "createdAt": at, "tokenCount": {"inputTokens": 0, "outputTokens": 0},
         "capabilityStatuses": {}}
    if kind == 1:
        b["text"] = store.text(r.randint(6, 60))
        b["richText"] = compact({"root": {"children": [{"children": [{"text": b["text"], "type": "text"}],
                                                        "type": "paragraph"}], "type": "root"}})
        b["context"] = {"fileSelections": [], "selections": []}
    elif r.random() < 0.3:
        b["text"] = store.text(r.randint(5, 40))
        b["toolFormerData"] = {"name": "run_terminal_cmd", "toolCallId": f"call_{r.getrandbits(64):016x}",
                               "status": "completed", "rawArgs": compact({"command": store.filler(8)}),
                               "result": compact({"output": store.filler(r.randint(30, 300))})}
    else:
        b["text"] = store.text(r.randint(20, 200))
        b["codeBlocks"] = [{"languageId": "rust", "content": store.filler(r.randint(10, 60))}]
    return b


bubbles = rare_bubbles = 0
big = None
for p, start, count, is_big in store.plan():
    cid = str(uuid.UUID(int=r.getrandbits(128)))
    headers, at = [], start
    before = store.rare_hits
    for i in range(count):
        bid = str(uuid.UUID(int=r.getrandbits(128)))
        kind = 1 if i % 2 == 0 else 2
        at += r.randint(1000, 60000)
        headers.append({"bubbleId": bid, "type": kind})
        db.execute("INSERT INTO cursorDiskKV VALUES (?, ?)", (f"bubbleId:{cid}:{bid}", compact(bubble(bid, kind, at))))
    rare_bubbles += store.rare_hits - before
    bubbles += count
    db.execute("INSERT INTO cursorDiskKV VALUES (?, ?)", (f"composerData:{cid}", compact({
        "_v": 3, "composerId": cid, "name": store.title(), "lastUpdatedAt": at,
        "createdAt": start, "unifiedMode": "agent", "fullConversationHeadersOnly": headers,
        "promptTokenBreakdown": {"totalUsedTokens": r.randint(1000, 200000)},
        "workspaceIdentifier": {"id": f"ws-{p}", "uri": {"fsPath": f"/home/u/proj-{p}",
                                                         "path": f"/home/u/proj-{p}"}}})))
    if is_big:
        big = (cid, count)
db.commit()
db.close()
for p in range(a.projects):
    store.json(f"{USER}/workspaceStorage/ws-{p}/workspace.json", {"folder": f"file:///home/u/proj-{p}"})

BUBBLES = "cursorDiskKV WHERE key LIKE 'bubbleId:%'"
COMPOSERS = "SELECT value FROM cursorDiskKV WHERE key >= 'composerData:' AND key < 'composerData;'"
store.finish(
    session_path=f"cursor://{big[0]}", session_messages=big[1],
    refs={
        "text": store.sql_text(DB, BUBBLES, ["value"], bubbles, rare_bubbles),
        "parse": store.parse_db(DB, f"SELECT value FROM {BUBBLES}", bubbles),
        # The scan and the list read the composers' records.
        "scan": store.parse_db(DB, COMPOSERS, a.sessions),
        "list": store.parse_db(DB, COMPOSERS, a.sessions),
        "load": store.parse_db(DB, f"SELECT value FROM cursorDiskKV WHERE key = 'composerData:{big[0]}' UNION ALL "
                                   f"SELECT value FROM cursorDiskKV WHERE key >= 'bubbleId:{big[0]}:' AND "
                                   f"key < 'bubbleId:{big[0]};'", 1 + big[1]),
    },
)
