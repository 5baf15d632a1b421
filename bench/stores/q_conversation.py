#!/usr/bin/env python3
"""A store of the Q conversation format, for the readers that keep one:
`--variant amazonq` writes `.local/share/amazon-q/data.sqlite3`, table
`conversations`, one conversation per project folder (its key); `--variant
kiro` `.local/share/kiro-cli/data.sqlite3`, table `conversations_v2`, many
conversations per folder. A conversation is one JSON document: its history
of user prompts, assistant responses and tool uses (`execute_bash`,
`fs_read`) with their results. The first folder holds the most
conversations (Amazon Q: one, the largest)."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, compact, iso  # noqa: E402

store = Store("amazonq", __doc__, options={"variant": ("amazonq", "amazonq or kiro")}, projects=400, big_project=1)
a, r = store.args, store.rng
store.provider = a.variant
KIRO = a.variant == "kiro"
DB = ".local/share/kiro-cli/data.sqlite3" if KIRO else ".local/share/amazon-q/data.sqlite3"
TABLE = "conversations_v2" if KIRO else "conversations"
db = store.sqlite(DB, "CREATE TABLE conversations_v2 (key TEXT NOT NULL, conversation_id TEXT NOT NULL, "
                      "value TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
                      "PRIMARY KEY (key, conversation_id));" if KIRO else
                  "CREATE TABLE conversations (key TEXT PRIMARY KEY, value TEXT NOT NULL);")


def history(start, count):
    """Entries that load as `count` messages: a tool's results join the use."""
    out, at, made = [], start, 0
    while made < count:
        at += r.randint(2000, 90000)
        user = {"content": {"Prompt": {"prompt": store.text(r.randint(6, 60))}}, "timestamp": iso(at),
                "env_context": {"env_state": {"operating_system": "linux", "current_working_directory": "/"}}}
        made += 1
        while made < count and r.random() < 0.5:
            tid = f"tooluse_{r.getrandbits(64):016x}"
            out.append({"user": user, "assistant": {"ToolUse": {
                "message_id": str(uuid.UUID(int=r.getrandbits(128))), "content": store.text(r.randint(5, 40)),
                "tool_uses": [{"id": tid, "name": "execute_bash", "args": {"command": store.filler(8),
                                                                          "summary": store.filler(4)}}]}}})
            made += 1
            at += r.randint(500, 20000)
            user = {"content": {"ToolUseResults": {"tool_use_results": [
                {"tool_use_id": tid, "content": [{"Text": store.filler(r.randint(30, 300))}], "status": "Success"}]}},
                "timestamp": iso(at)}
        if made < count:
            out.append({"user": user, "assistant": {"Response": {
                "message_id": str(uuid.UUID(int=r.getrandbits(128))), "content": store.text(r.randint(20, 200))}}})
            made += 1
        else:
            out.append({"user": user})
    return {"conversation_id": str(uuid.UUID(int=r.getrandbits(128))), "history": out, "valid_history_range": [0, 0],
            "transcript": [], "tools": {}, "context_manager": None, "model": MODEL}


rare_rows = 0
big = None
for p, start, count, is_big in store.plan():
    folder = f"/home/u/proj-{p}"
    before = store.rare_hits
    value = history(start, count)
    if KIRO:
        db.execute("INSERT INTO conversations_v2 VALUES (?, ?, ?, ?, ?)",
                   (folder, value["conversation_id"], compact(value), start, start + 60000 * count))
    else:
        db.execute("INSERT INTO conversations VALUES (?, ?)", (folder, compact(value)))
    rare_rows += store.rare_hits > before
    if is_big:
        big = (value["conversation_id"], count)

store.finish(
    db=db,
    session_path=f"kiro://{big[0]}" if KIRO else "amazonq:///home/u/proj-0", session_messages=big[1],
    refs={
        "text": store.sql_text(DB, TABLE, ["value"], a.sessions, rare_rows),
        "parse": store.parse_db(DB, f"SELECT value FROM {TABLE}", a.sessions),
        "scan": store.parse_db(DB, f"SELECT value FROM {TABLE}", a.sessions),
        "list": store.parse_db(DB, f"SELECT value FROM {TABLE} WHERE key = '/home/u/proj-0'", store.first_project),
        "load": store.parse_db(DB, f"SELECT value FROM {TABLE} WHERE " +
                               (f"conversation_id = '{big[0]}'" if KIRO else "key = '/home/u/proj-0'"), 1),
    },
)
