#!/usr/bin/env python3
"""A Grok CLI store: `.grok/sessions/<percent-encoded working folder>/<id>/`
holding `summary.json` (the session's id, folder, title, times, message
count and model), `signals.json` (tool calls and context tokens) and
`chat_history.jsonl`: user questions, reasoning summaries, assistant turns
with tool calls, the tools' results and the answers. The first folder holds
the most sessions, one of them the largest."""
import sys
import uuid
from pathlib import Path
from urllib.parse import quote

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, compact, iso  # noqa: E402

store = Store("grok", __doc__)
r = store.rng
ROOT = ".grok/sessions"


def history(count):
    """Entries that load as `count` messages, and the tool calls among them:
    a tool's result joins the call."""
    out, made, calls = [], 0, 0
    while made < count:
        out.append({"type": "user", "id": f"u{len(out)}", "content": store.text(r.randint(6, 60))})
        made += 1
        if made < count and r.random() < 0.3:
            out.append({"type": "reasoning", "summary": [{"text": store.text(r.randint(10, 40))}]})
            made += 1
        while made < count and r.random() < 0.5:
            call = f"call_{r.getrandbits(64):016x}"
            out.append({"type": "assistant", "content": [{"type": "text", "text": store.text(r.randint(5, 40))}],
                        "tool_calls": [{"id": call, "type": "function", "function": {
                            "name": "run_terminal_command", "arguments": compact({"command": store.filler(8)})}}]})
            out.append({"type": "tool_result", "tool_call_id": call, "content": store.filler(r.randint(30, 300))})
            made += 1
            calls += 1
        if made < count:
            out.append({"type": "assistant", "content": store.text(r.randint(20, 200))})
            made += 1
    return out, calls


headers, project_headers = [], []
for p, start, count, big in store.plan():
    cwd = f"/home/u/proj-{p}"
    sid = str(uuid.UUID(int=r.getrandbits(128)))
    folder = f"{ROOT}/{quote(cwd, safe='')}/{sid}"
    entries, calls = history(count)
    store.jsonl(f"{folder}/chat_history.jsonl", entries)
    store.json(f"{folder}/summary.json", {
        "info": {"id": sid, "cwd": cwd}, "generated_title": store.title(),
        "created_at": iso(start), "updated_at": iso(start + 60000 * count),
        "last_active_at": iso(start + 60000 * count),
        "num_chat_messages": count, "current_model_id": MODEL}, indent=2)
    store.json(f"{folder}/signals.json", {"toolCallCount": calls, "contextTokensUsed": r.randint(1000, 200000),
                                          "primaryModelId": MODEL}, indent=2)
    store.session_file(f"{folder}/chat_history.jsonl", p, count, big,
                       companions=[f"{folder}/summary.json", f"{folder}/signals.json"])
    headers += [f"{folder}/summary.json", f"{folder}/signals.json"]
    if p == 0:
        project_headers += [f"{folder}/summary.json", f"{folder}/signals.json"]
    if big:
        big_folder = folder

store.finish_files([ROOT], ["chat_history.jsonl"], session_path=str(store.home / big_folder), refs={
    # The summaries carry the counts: the scan and the list read them.
    "scan": store.parse("scan", headers),
    "list": store.parse("project", project_headers),
})
