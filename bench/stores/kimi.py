#!/usr/bin/env python3
"""A Kimi CLI store: `.kimi/sessions/<folder hash>/<session>/` holding
`context.jsonl` (the system prompt naming the working folder, checkpoints,
user questions, assistant turns of thinking, text and tool calls, the
tools' results and usage records), `wire.jsonl` (the turns' times) and
`state.json`. The first folder holds the most sessions, one of them the
largest."""
import hashlib
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store, compact  # noqa: E402

store = Store("kimi", __doc__)
r = store.rng
ROOT = ".kimi/sessions"


def context(cwd, count):
    """Records that load as `count` messages, a tool's result one of its own."""
    out = [{"role": "_system_prompt", "content": "You are Kimi, a coding agent. " + store.filler(40) +
            f" The current working directory is `{cwd}` for this session."}, {"role": "_checkpoint", "id": 0}]
    made = 0
    while made < count:
        out.append({"role": "user", "content": [{"type": "text", "text": store.text(r.randint(6, 60))}]})
        made += 1
        while made < count and r.random() < 0.5:
            call = f"call_{r.getrandbits(64):016x}"
            out.append({"role": "assistant", "content": [
                {"type": "think", "think": store.filler(r.randint(10, 50)), "encrypted": None},
                {"type": "text", "text": store.text(r.randint(5, 40))}], "tool_calls": [
                {"type": "function", "id": call, "function": {"name": "Shell", "arguments": compact(
                    {"command": store.filler(8)})}}]})
            made += 1
            if made < count:
                out.append({"role": "tool", "tool_call_id": call, "content": store.filler(r.randint(30, 300))})
                made += 1
        if made < count:
            out.append({"role": "assistant", "content": store.text(r.randint(20, 200))})
            out.append({"role": "_usage", "token_count": r.randint(1000, 90000)})
            out.append({"role": "_checkpoint", "id": made})
            made += 1
    return out


for p, start, count, big in store.plan():
    cwd = f"/home/u/proj-{p}"
    folder = f"{ROOT}/{hashlib.md5(cwd.encode()).hexdigest()}/{uuid.UUID(int=r.getrandbits(128))}"
    store.jsonl(f"{folder}/context.jsonl", context(cwd, count))
    store.jsonl(f"{folder}/wire.jsonl", [{"timestamp": start / 1000, "message": {"type": "TurnBegin"}},
                                         {"timestamp": start / 1000 + count * 30, "message": {"type": "TurnEnd"}}])
    store.json(f"{folder}/state.json", {"custom_title": store.title(4, 40)})
    store.session_file(f"{folder}/context.jsonl", p, count, big,
                       companions=[f"{folder}/wire.jsonl", f"{folder}/state.json"])
    if big:
        big_folder = folder

store.finish_files([ROOT], ["context.jsonl"], session_path=str(store.home / big_folder))
