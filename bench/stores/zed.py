#!/usr/bin/env python3
"""A Zed threads store: `.local/share/zed/threads/threads.db`, one row per
thread with its summary, folders, times and the thread as zstd-compressed
JSON: user messages, and agent messages of thinking, text and tool uses
with the tools' results. The first folder holds the most threads, one of
them the largest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, compact, iso, zstd  # noqa: E402

store = Store("zed", __doc__)
a, r = store.args, store.rng
DB = ".local/share/zed/threads/threads.db"
db = store.sqlite(DB, "CREATE TABLE threads (id TEXT PRIMARY KEY, summary TEXT NOT NULL, updated_at TEXT NOT NULL, "
                      "data_type TEXT NOT NULL, data BLOB NOT NULL, folder_paths TEXT, folder_paths_order TEXT, "
                      "created_at TEXT);")


def thread(count):
    """A thread whose messages load as `count` messages: a tool's result
    joins the agent message that used it."""
    out = []
    while len(out) < count:
        out.append({"User": {"id": str(uuid.UUID(int=r.getrandbits(128))),
                             "content": [{"Text": store.text(r.randint(6, 60))}]}})
        if len(out) >= count:
            break
        content = [{"Thinking": {"text": store.filler(r.randint(10, 50)), "signature": "sig"}},
                   {"Text": store.text(r.randint(20, 200))}]
        results = {}
        if r.random() < 0.5:
            call = f"toolu_{r.getrandbits(64):016x}"
            content.append({"ToolUse": {"id": call, "name": "terminal", "raw_input": "",
                                        "input": {"command": store.filler(8), "cd": "."}, "is_input_complete": True}})
            results[call] = {"tool_use_id": call, "tool_name": "terminal", "is_error": False,
                             "content": [{"Text": store.filler(r.randint(30, 300))}], "output": None}
        out.append({"Agent": {"content": content, "tool_results": results}})
    return {"title": store.title(), "messages": out, "model": {"provider": "quorel", "model": MODEL},
            "version": "0.3.0"}


big = None
for p, start, count, is_big in store.plan():
    tid = str(uuid.UUID(int=r.getrandbits(128)))
    data = zstd(compact(thread(count)).encode())
    db.execute("INSERT INTO threads VALUES (?, ?, ?, 'zstd', ?, ?, NULL, ?)",
               (tid, store.title(), iso(start + 60000 * count), data,
                compact([f"/home/u/proj-{p}"]), iso(start)))
    if is_big:
        big = (tid, count)

store.finish(
    db=db,
    session_path=f"zed://{big[0]}", session_messages=big[1],
    refs={
        # Compressed rows: no statement can look inside them.
        "text": None,
        "parse": store.parse_db(DB, "SELECT data FROM threads", a.sessions),
        "scan": store.sql(DB, "SELECT folder_paths, updated_at FROM threads", a.sessions),
        "list": store.sql(DB, "SELECT id, summary, folder_paths, created_at, updated_at FROM threads "
                              "ORDER BY updated_at DESC", a.sessions),
        "load": store.parse_db(DB, f"SELECT data FROM threads WHERE id = '{big[0]}'", 1),
    },
)
