#!/usr/bin/env python3
"""A Gemini CLI store: `.gemini/tmp/<project hash>/chats/session-*.json`, one
JSON chat each as the CLI writes them (two-space indents), beside each
project's `.project_root`. The first project holds the most chats, one of
them the largest; every chat alternates user questions and model turns with
thoughts, a tool call now and then (its arguments, result and display) and
token counts, and an info line here and there."""
import hashlib
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, iso  # noqa: E402

store = Store("gemini", __doc__, sessions=998, projects=12, big_project=200, big_session=400, messages=22)
a, r = store.args, store.rng
TMP = ".gemini/tmp"
TOOLS = ["run_shell_command", "read_file", "write_file", "glob", "search_file_content", "replace"]


def tool_call(n, at):
    name = r.choice(TOOLS)
    output = store.filler(r.randint(20, 160))
    return {"id": f"{name}-{at}-{n}", "name": name, "args": {"command": store.filler(6), "path": "src/main.rs"},
            "result": [{"functionResponse": {"id": f"{name}-{at}-{n}", "name": name, "response": {"output": output}}}],
            "status": "success" if r.random() < 0.9 else "error", "timestamp": iso(at),
            "resultDisplay": output[:200], "displayName": name, "description": store.filler(8)}


def chat(session_id, project_hash, start, messages):
    out, at = [], start
    while len(out) < messages:
        at += r.randint(2000, 60000)
        out.append({"id": f"u-{session_id}-{len(out)}", "timestamp": iso(at), "type": "user",
                    "content": store.text(r.randint(6, 60))})
        if len(out) >= messages:
            break
        at += r.randint(2000, 90000)
        turn = {"id": f"g-{session_id}-{len(out)}", "timestamp": iso(at), "type": "gemini",
                "content": store.text(r.randint(20, 220)),
                "thoughts": [{"subject": store.filler(4), "description": store.filler(r.randint(10, 50)),
                              "timestamp": iso(at)}],
                "tokens": {"input": r.randint(1000, 90000), "output": r.randint(20, 4000),
                           "cached": r.randint(0, 50000), "thoughts": r.randint(0, 800), "tool": 0, "total": 0},
                "model": MODEL}
        if r.random() < 0.45:
            turn["toolCalls"] = [tool_call(n, at) for n in range(r.randint(1, 3))]
        out.append(turn)
        if len(out) < messages and r.random() < 0.05:
            out.append({"id": f"i-{session_id}-{len(out)}", "timestamp": iso(at + 1), "type": "info",
                        "content": store.text(8)})
    return {"sessionId": session_id, "projectHash": project_hash, "startTime": iso(start),
            "lastUpdated": iso(at), "messages": out}


digests = []
for p in range(a.projects):
    folder = f"/home/u/proj-{p}"
    digests.append(hashlib.sha256(folder.encode()).hexdigest())
    store.write(f"{TMP}/{digests[p]}/.project_root", folder + "\n")
for n, (p, start, count, big) in enumerate(store.plan()):
    sid = f"{n:08x}-{hashlib.md5(str(n).encode()).hexdigest()[:24]}"
    rel = f"{TMP}/{digests[p]}/chats/session-{iso(start)[:16].replace(':', '-')}-{sid[:8]}.json"
    store.json(rel, chat(sid, digests[p], start, count), indent=2)
    store.session_file(rel, p, count, big)
store.finish_files([TMP], ["session-*.json"], project=digests[0])
