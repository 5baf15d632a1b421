#!/usr/bin/env python3
"""A Copilot CLI session-state store: `.copilot/session-state/<uuid>/events.jsonl`
with a `workspace.yaml` beside it, the sessions spread over working folders
(the first holding the most). A log is a session start and turns of a user
message, an assistant message calling `bash` and other tools (each call's
start and completion, a tenth of them failed) and the answer; one session is
far longer than the rest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, iso  # noqa: E402

store = Store("copilot", __doc__, sessions=2000, projects=40, big_project=66, big_session=1000, messages=9)
r = store.rng
STATE = ".copilot/session-state"
TOOLS = ["bash", "view", "edit", "create", "grep", "glob"]


def event(kind, data, at, **extra):
    return {"type": kind, "data": data, "id": str(uuid.UUID(int=r.getrandbits(128))), "timestamp": iso(at), **extra}


def session_events(sid, cwd, start, messages):
    """Events whose conversion gives `messages` messages."""
    at = start
    out = [event("session.start", {"sessionId": sid, "version": 1, "producer": "copilot-agent",
                                   "copilotVersion": "0.0.330", "selectedModel": MODEL,
                                   "context": {"cwd": cwd, "gitRoot": cwd, "branch": "main"}}, at)]
    made = 0
    while made < messages:
        at += r.randint(1000, 60000)
        out.append(event("user.message", {"content": store.text(r.randint(6, 60)), "attachments": []}, at))
        made += 1
        while made < messages and r.random() < 0.7:
            at += r.randint(500, 20000)
            calls = [{"toolCallId": f"call_{r.getrandbits(64):016x}", "name": r.choice(TOOLS),
                      "arguments": {"command": store.filler(8), "description": store.filler(5)}}
                     for _ in range(r.randint(1, 3))]
            text = store.text(r.randint(5, 40)) if r.random() < 0.6 else ""
            out.append(event("assistant.message", {"messageId": f"msg_{r.getrandbits(48):012x}", "content": text,
                                                   "toolRequests": calls, "outputTokens": r.randint(20, 900)}, at))
            made += 1
            for c in calls:
                out.append(event("tool.execution_start", {"toolCallId": c["toolCallId"], "toolName": c["name"],
                                                          "arguments": c["arguments"]}, at + 1))
                ok = r.random() >= 0.1
                done = {"toolCallId": c["toolCallId"], "success": ok}
                if ok:
                    done["result"] = {"content": store.filler(r.randint(10, 160))}
                else:
                    done["error"] = {"message": store.filler(12)}
                out.append(event("tool.execution_complete", done, at + r.randint(50, 5000)))
        if made < messages:
            at += r.randint(500, 30000)
            out.append(event("assistant.message", {"messageId": f"msg_{r.getrandbits(48):012x}",
                                                   "content": store.text(r.randint(20, 200)),
                                                   "outputTokens": r.randint(20, 900)}, at))
            made += 1
    return out


for p, start, count, big in store.plan():
    cwd = f"/home/u/proj-{p}"
    sid = str(uuid.UUID(int=r.getrandbits(128)))
    store.jsonl(f"{STATE}/{sid}/events.jsonl", session_events(sid, cwd, start, count))
    workspace = f"id: {sid}\ncwd: {cwd}\ngit_root: {cwd}\nbranch: main\n"
    if r.random() < 0.25:
        workspace += f"name: '{store.title(5, 40).replace(chr(39), '')}'\n"
    store.write(f"{STATE}/{sid}/workspace.yaml", workspace)
    store.session_file(f"{STATE}/{sid}/events.jsonl", p, count, big)
store.finish_files([STATE], ["events.jsonl"])
