#!/usr/bin/env python3
"""A Cline extension store in VS Code's global storage:
`.config/Code/User/globalStorage/cline.quorel-dev/state/taskHistory.json`
and `tasks/<id>/ui_messages.json` for each task of the history, the tasks
spread over workspaces (the first holding the most, one of its tasks the
largest). A task's entries are its prompt, request records, reasoning, tool
uses with the files they read, commands with their output, answers, follow-up
questions with the user's replies, checkpoints and the completion."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, compact  # noqa: E402

store = Store("cline", __doc__, sessions=500, big_project=60)
r = store.rng
EXTENSION = ".config/Code/User/globalStorage/cline.quorel-dev"


def say(kind, text, ts, **extra):
    return {"ts": ts, "type": "say", "say": kind, "text": text, **extra}


def entries(prompt, start, messages):
    """Entries that load as `messages` messages: bookkeeping shows nothing and
    a command's output joins the command."""
    ts, made = start, 1
    out = [say("text", prompt, ts)]
    while made < messages:
        ts += r.randint(500, 20000)
        out.append(say("api_req_started", compact({"request": store.filler(r.randint(15, 60)),
                                                   "tokensIn": r.randint(100, 9000), "tokensOut": r.randint(20, 900),
                                                   "cost": 0.01}), ts))
        kind = r.random()
        if kind < 0.15:
            out.append(say("reasoning", "", ts + 1, reasoning=store.text(r.randint(10, 60))))
        elif kind < 0.35:
            out.append(say("tool", compact({"tool": r.choice(["readFile", "searchFiles", "listFilesTopLevel"]),
                                            "path": "src/main.rs", "content": store.filler(r.randint(25, 170))}),
                           ts + 1))
        elif kind < 0.5:
            out.append(say("command", store.filler(6).replace("\n", " "), ts + 1))
            out.append({"ts": ts + 2, "type": "ask", "ask": "command_output", "text": store.filler(r.randint(15, 140))})
        elif kind < 0.65 and made + 1 < messages:
            out.append({"ts": ts + 1, "type": "ask", "ask": "followup",
                        "text": compact({"question": store.filler(10), "options": []})})
            made += 1
            out.append(say("user_feedback", store.text(r.randint(6, 40)), ts + 2, images=[]))
        else:
            out.append(say("text", store.text(r.randint(20, 200)), ts + 1, partial=False))
        made += 1
        if r.random() < 0.2:
            out.append(say("checkpoint_created", "", ts + 3, lastCheckpointHash=f"{r.getrandbits(160):040x}"))
    return out


history, files, project_files = [], [], []
big = None
for p, start, count, is_big in store.plan():
    task = str(start)
    prompt = store.text(r.randint(6, 60))
    rel = f"{EXTENSION}/tasks/{task}/ui_messages.json"
    store.json(rel, entries(prompt, start, count))
    history.append({"id": task, "ulid": f"{r.getrandbits(128):032X}", "ts": start, "task": prompt,
                    "tokensIn": r.randint(100, 90000), "tokensOut": r.randint(20, 9000),
                    "cacheWrites": r.randint(0, 9000), "cacheReads": r.randint(0, 90000), "totalCost": 0.12,
                    "size": 0, "cwdOnTaskInitialization": f"/home/u/proj-{p}", "modelId": MODEL,
                    "isFavorited": False})
    files.append(rel)
    if p == 0:
        project_files.append(rel)
    if is_big:
        big = (task, rel, count)
store.json(f"{EXTENSION}/state/taskHistory.json", history)
index = f"{EXTENSION}/state/taskHistory.json"

store.finish(
    sessions=len(files), project="proj-0", project_sessions=len(project_files),
    session_path=f"cline://{store.home / EXTENSION}:{big[0]}", session_messages=big[2],
    refs={
        "text": store.rg([f"{EXTENSION}/tasks"], ["ui_messages.json"], len(files)),
        "parse": store.parse("all", [index] + files),
        # The scan and the lists read the task history alone.
        "scan": store.parse("index", [index]),
        "list": store.parse("index", [index]),
        "load": store.parse("session", [index, big[1]]),
    },
)
