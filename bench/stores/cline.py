#!/usr/bin/env python3
"""A seeded Cline-family store for measuring the Cline reader.

  bench/stores/cline.py --out DIR [--tasks 500] [--size 11M] [--long 2000]
                        [--long-scale 12] [--seed 1]

writes, for HOME=DIR (XDG_CONFIG_HOME unset), the extension folders
DIR/.config/Code/User/globalStorage/cline.quorel-dev and
DIR/.config/Cursor/User/globalStorage/rooveterinaryinc.roo-cline, each with
state/taskHistory.json and tasks/<id>/ui_messages.json written compact, as
the extension writes them: the prompt, request records, reasoning, text,
tool records (JSON text inside the text), commands with their output,
follow-up questions, completions, checkpoints, errors, JSON escapes and
non-ASCII text. The first task of the Cline folder has `--long` entries,
whose requests and tool outputs are `--long-scale` times as long as the
others' (as a long task's requests carry ever more of the conversation).
The same options give the same bytes. DIR/store.json names the long task's
session path and the counts: tasks, entries, bytes.
"""
import json
import os
import random

# The words and sizes of the Gemini store's generator, beside this file.
from gemini import WORDS, Words, options, size_arg, write_text

TOOLS = ["readFile", "editedExistingFile", "newFileCreated", "searchFiles", "listFilesTopLevel",
         "listFilesRecursive", "webFetch", "fileDeleted", "listCodeDefinitionNames"]
MODELS = ["quorel-summit-4-8", "quorel-meridian-4-6", "quorel-breeze-4-5"]


class Writer(Words):
    def __init__(self, rng):
        super().__init__(rng)
        self.ts = 1735689600000
        self.scale = 1

    def tick(self):
        self.ts += self.rng.randint(50, 20000)
        return self.ts

    def lines(self, lo, hi):
        n = self.rng.randint(lo, hi) * self.scale
        return "\n".join(("%4d  " % i) + self.words(self.rng.randint(4, 14)) for i in range(n))

    def entry(self):
        r = self.rng
        roll = r.random()
        if roll < 0.15:
            req = {"request": "<task>\n" + self.words(40) + "\n</task>\n<environment_details>\n" + self.lines(3, 12)
                   + "\n</environment_details>", "tokensIn": r.randint(10, 9000), "tokensOut": r.randint(1, 900),
                   "cost": r.random() / 10}
            return [{"ts": self.tick(), "type": "say", "say": "api_req_started", "text": json.dumps(req)}]
        if roll < 0.25:
            return [{"ts": self.tick(), "type": "say", "say": "reasoning", "reasoning": self.words(r.randint(10, 60)),
                     "partial": False}]
        if roll < 0.45:
            return [{"ts": self.tick(), "type": "say", "say": "text", "text": self.words(r.randint(8, 80)),
                     "partial": False}]
        if roll < 0.7:
            tool = {"tool": r.choice(TOOLS), "path": "src/%s/%s.ts" % (r.choice(WORDS), r.choice(WORDS))}
            if r.random() < 0.6:
                tool["content"] = self.lines(5, 60)
            if tool["tool"] == "editedExistingFile" or r.random() < 0.1:
                tool["diff"] = "@@ -1,3 +1,3 @@\n-" + self.words(6) + "\n+" + self.words(6)
            ask = {"ts": self.tick(), "type": "ask", "ask": "tool", "text": json.dumps(tool)}
            return [ask, {"ts": self.tick(), "type": "say", "say": "tool", "text": json.dumps(tool)}]
        if roll < 0.8:
            out = [{"ts": self.tick(), "type": "say", "say": "command",
                    "text": "npm test -- %s" % r.choice(WORDS)}]
            for _ in range(r.randint(1, 3)):
                out.append({"ts": self.tick(), "type": "ask", "ask": "command_output", "text": self.lines(2, 20)})
            return out
        if roll < 0.85:
            q = {"question": self.words(12), "options": [self.words(3), self.words(3)]}
            return [{"ts": self.tick(), "type": "ask", "ask": "followup", "text": json.dumps(q)},
                    {"ts": self.tick(), "type": "say", "say": "user_feedback", "text": self.words(10), "images": []}]
        if roll < 0.9:
            return [{"ts": self.tick(), "type": "say", "say": "checkpoint_created",
                     "lastCheckpointHash": "%040x" % r.getrandbits(160)}]
        if roll < 0.93:
            return [{"ts": self.tick(), "type": "say", "say": "error", "text": self.words(12)}]
        return [{"ts": self.tick(), "type": "say", "say": "completion_result", "text": self.words(30)},
                {"ts": self.tick(), "type": "ask", "ask": "completion_result", "text": ""}]


def write_task(w, folder, task_id, prompt, n_entries):
    entries = [{"ts": w.tick(), "type": "say", "say": "text", "text": prompt}]
    while len(entries) < n_entries:
        entries.extend(w.entry())
    entries = entries[:n_entries]
    text = json.dumps(entries, ensure_ascii=w.rng.random() < 0.1, separators=(",", ":"))
    task_dir = os.path.join(folder, "tasks", task_id)
    os.makedirs(task_dir, exist_ok=True)
    return write_text(os.path.join(task_dir, "ui_messages.json"), text), len(entries)


def main():
    ap = options(__doc__)
    ap.add_argument("--tasks", type=int, default=500)
    ap.add_argument("--size", type=size_arg, default=size_arg("11M"))
    ap.add_argument("--long", type=int, default=2000)
    ap.add_argument("--long-scale", type=int, default=12)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w = Writer(rng)
    storage = os.path.join(a.out, ".config", "%s", "User", "globalStorage", "%s")
    folders = [storage % ("Code", "cline.quorel-dev"), storage % ("Cursor", "rooveterinaryinc.roo-cline")]
    histories = [[], []]
    counts = {"tasks": 0, "entries": 0, "bytes": 0}
    per_task = a.size / max(a.tasks, 1)
    long_path = None
    for n in range(a.tasks):
        which = 0 if n == 0 or rng.random() < 0.8 else 1
        task_id = "%d" % (1735689600000 + n * 7919)
        prompt = w.words(rng.randint(5, 30))
        long = n == 0
        # About 660 bytes an entry; sizes spread.
        n_entries = a.long if long else max(3, int(rng.lognormvariate(-0.18, 0.6) * per_task / 660))
        w.scale = a.long_scale if long else 1
        size, entries = write_task(w, folders[which], task_id, prompt, n_entries)
        if long:
            long_path = "cline://%s:%s" % (folders[which], task_id)
        item = {"id": task_id, "ts": w.tick(), "task": prompt, "tokensIn": rng.randint(0, 90000),
                "tokensOut": rng.randint(0, 9000), "cacheWrites": 0, "cacheReads": 0, "totalCost": rng.random(),
                "size": size, "modelId": rng.choice(MODELS)}
        if rng.random() < 0.9:
            item["cwdOnTaskInitialization"] = "/home/u/proj-%d" % rng.randint(0, 19)
        histories[which].append(item)
        counts["tasks"] += 1
        counts["entries"] += entries
        counts["bytes"] += size
    for folder, history in zip(folders, histories):
        os.makedirs(os.path.join(folder, "state"), exist_ok=True)
        with open(os.path.join(folder, "state", "taskHistory.json"), "w") as f:
            json.dump(history, f, separators=(",", ":"))
    manifest = dict(counts, folders=folders, long_task=long_path)
    with open(os.path.join(a.out, "store.json"), "w") as f:
        json.dump(manifest, f, indent=2)
    print(json.dumps(manifest))


if __name__ == "__main__":
    main()
