#!/usr/bin/env python3
"""A store of rollouts in the Codex format, for the readers that keep one:
`--variant codex` writes `.codex/`, `--variant openinterpreter`
`.openinterpreter/`: `sessions/YYYY/MM/DD/rollout-<time>-<uuid>.jsonl`,
about a tenth in `archived_sessions/` and about one in fifty compressed as
`.jsonl.zst`. A rollout is its session meta and turn context, then turns of
a user message, reasoning, shell calls whose arguments and output are JSON
text inside JSON, and the answer, with token counts; the working folders
spread the rollouts over projects, the first holding the most."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import MODEL, Store, compact, iso, zstd  # noqa: E402

store = Store("codex", __doc__,
              options={"variant": ("codex", "codex or openinterpreter")}, big_session=3000, messages=40)
a, r = store.args, store.rng
store.provider = a.variant
BASE = {"codex": ".codex", "openinterpreter": ".openinterpreter"}[a.variant]


def line(at, kind, payload):
    return {"timestamp": iso(at), "type": kind, "payload": payload}


def rollout(sid, cwd, start, messages):
    """Lines whose conversion gives `messages` messages: a call's output
    joins the call's message."""
    at = start
    out = [line(at, "session_meta", {"id": sid, "timestamp": iso(at), "cwd": cwd, "originator": "codex_cli_rs",
                                     "cli_version": "0.46.0", "instructions": None,
                                     "git": {"commit_hash": f"{r.getrandbits(160):040x}", "branch": "main"}}),
           line(at, "turn_context", {"cwd": cwd, "approval_policy": "on-request", "model": MODEL,
                                     "sandbox_policy": {"mode": "workspace-write"}, "summary": "auto"})]
    made = 0
    while made < messages:
        at += r.randint(2000, 90000)
        out.append(line(at, "response_item", {"type": "message", "role": "user",
                                              "content": [{"type": "input_text", "text": store.text(r.randint(6, 60))}]}))
        made += 1
        while made < messages and r.random() < 0.75:
            at += r.randint(500, 20000)
            if r.random() < 0.4:
                out.append(line(at, "response_item", {"type": "reasoning", "summary": [
                    {"type": "summary_text", "text": store.text(r.randint(10, 50))}], "content": None,
                    "encrypted_content": None}))
                made += 1
                if made >= messages:
                    break
            call = f"call_{r.getrandbits(96):024x}"
            out.append(line(at, "response_item", {"type": "function_call", "name": "shell", "call_id": call,
                                                  "arguments": compact({"command": ["bash", "-lc", store.filler(8)],
                                                                        "workdir": cwd, "timeout_ms": 120000})}))
            made += 1
            out.append(line(at + r.randint(50, 9000), "response_item", {
                "type": "function_call_output", "call_id": call,
                "output": compact({"output": store.filler(r.randint(30, 300)),
                                   "metadata": {"exit_code": 0 if r.random() < 0.9 else 1, "duration_seconds": 0.4}})}))
        if made < messages:
            at += r.randint(500, 30000)
            out.append(line(at, "response_item", {"type": "message", "role": "assistant", "content": [
                {"type": "output_text", "text": store.text(r.randint(20, 200))}]}))
            made += 1
        out.append(line(at, "event_msg", {"type": "token_count", "info": {"total_token_usage": {
            "input_tokens": r.randint(1000, 90000), "cached_input_tokens": r.randint(0, 50000),
            "output_tokens": r.randint(20, 4000), "reasoning_output_tokens": 0, "total_tokens": 0}}}))
    return out


for p, start, count, big in store.plan():
    cwd = f"/home/u/proj-{p}"
    sid = str(uuid.UUID(int=r.getrandbits(128)))
    lines = rollout(sid, cwd, start, count)
    when = iso(start)
    name = f"rollout-{when[:19].replace(':', '-')}-{sid}.jsonl"
    folder = f"{BASE}/archived_sessions" if not big and r.random() < 0.1 else \
        f"{BASE}/sessions/{when[:4]}/{when[5:7]}/{when[8:10]}"
    rel = f"{folder}/{name}"
    if not big and r.random() < 0.02:
        rel += ".zst"
        text = "".join(compact(v) + "\n" for v in lines).encode()
        store.write(rel, zstd(text))
        store.units[rel] = len(lines)
    else:
        store.jsonl(rel, lines)
    store.session_file(rel, p, count, big)
# A rollout names its working folder inside: a project's list reads them all.
store.finish_files([f"{BASE}/sessions", f"{BASE}/archived_sessions"], ["rollout-*"], zip=True,
                   refs={"list": store.parse("all", store.session_files)})
