#!/usr/bin/env python3
"""Aider chat histories: one `.aider.chat.history.md` in each project folder
`code/proj-K`, a section per run ("# aider chat started at ..."), each of
user lines ("#### "), the tool's lines ("> Tokens: ...", "> Applied edit
to ...") and answers of a few paragraphs. The first project's history holds
the most sections, one of them the largest."""
import sys
from datetime import datetime, timezone
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store  # noqa: E402

store = Store("aider", __doc__, sessions=600, big_project=120, messages=12)
a, r = store.args, store.rng
NAME = ".aider.chat.history.md"


def one_line(words):
    return store.text(words).replace("\n", " ")


def section(start, count):
    """A run's lines that load as `count` messages: a user line, a block of
    tool lines and an answer are one message each."""
    when = datetime.fromtimestamp(start / 1000, tz=timezone.utc).strftime("%Y-%m-%d %H:%M:%S")
    out, made = [f"# aider chat started at {when}", ""], 0
    while made < count:
        out.append(f"#### {one_line(r.randint(6, 40))}")
        made += 1
        if made < count and r.random() < 0.7:
            out.append(f"> Tokens: {r.randint(1, 40)}.{r.randint(0, 9)}k sent, {r.randint(20, 900)} received.")
            if r.random() < 0.4:
                out.append("> Applied edit to src/main.rs")
            made += 1
        if made < count:
            out.append("")
            out += [store.text(r.randint(20, 120)), ""]
            made += 1
    return out


histories = {}
for p, start, count, big in store.plan():
    histories.setdefault(p, []).append((start, count, big))
files, lines = [], {}
for p, runs in sorted(histories.items()):
    rel = f"code/proj-{p}/{NAME}"
    text = []
    for index, (start, count, big) in enumerate(runs):
        text += section(start, count)
        if big:
            big_index, big_count = index, count
    body = "\n".join(text) + "\n"
    store.write(rel, body)
    files.append(rel)
    lines[rel] = body.count("\n")
big_file = f"code/proj-0/{NAME}"

# Each history lies within reach of two walks, from `code` and from the home
# itself, and the search reads a file as often as a walk reaches it.
store.finish(
    hits_per_match=2, sessions=a.sessions, project="proj-0", project_sessions=len(histories[0]),
    session_path=f"aider://{store.home / big_file}#{big_index}", session_messages=big_count,
    refs={
        "text": store.rg(["code"], [NAME], len(files)),
        # A history is read as lines, not parsed as JSON.
        "parse": store.wc("all", files, sum(lines.values())),
        "scan": store.wc("all", files, sum(lines.values())),
        "list": store.wc("project", [big_file], lines[big_file]),
        "load": store.wc("project", [big_file], lines[big_file]),
    },
)
