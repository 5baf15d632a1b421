#!/usr/bin/env python3
"""A seeded Gemini CLI store for measuring the Gemini reader.

  bench/stores/gemini.py --out DIR [--chats 998] [--projects 40] [--size 37M]
                         [--wide 200] [--long 400] [--long-scale 150] [--seed 1]

writes DIR/.gemini/tmp/<projectHash>/chats/session-*.json and *.jsonl (run
the reader with HOME=DIR): pretty-printed JSON chats and JSONL chats with
header, `$set`, `$rewindTo` and rewritten message lines, sub-agent chats,
user, assistant (thoughts, tool calls with results and displays, tokens),
info, warning and error records, JSON escapes and non-ASCII text. One
project ("wide") holds `--wide` chats, one chat of it `--long` messages
whose tool outputs are `--long-scale` times as long as the others'.
The same options give the same bytes. DIR/store.json names the paths and
the counts: chats, main chats, message records (as the reader counts
them), bytes.
"""
import argparse
import hashlib
import json
import os
import random

WORDS = ("the build fails when the parser reads a file that holds a value it does not know so the test "
         "checks every line of the log and the cache keeps the newest answer for each folder while the "
         "worker threads take the next chunk and write their counts back").split()
NON_ASCII = ["ошибка", "naïve", "Größe", "日本語のテキスト", "café", "emoji 🚀", "İstanbul", "KELVIN \u212a"]
TOOLS = ["read_file", "write_file", "edit_file", "run_command", "shell", "grep", "list_directory",
         "web_fetch", "web_search", "glob"]
MODELS = ["gemini-2.5-pro", "gemini-2.5-flash", "gemini-3.5-flash-lite", "gemini-3.1-pro-preview"]


def size_arg(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1].upper() in units:
        return int(float(text[:-1]) * units[text[-1].upper()])
    return int(text)


def options(doc):
    """The command line of a store generator: its text, --out and --seed."""
    ap = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=1)
    return ap


def write_text(path, text):
    """Writes `text` as UTF-8; its size in bytes."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return len(text.encode("utf-8"))


class Words:
    """Text of the stores: plain words, now and then non-ASCII ones, quotes,
    line feeds and tabs (which the stores write as JSON escapes)."""

    def __init__(self, rng):
        self.rng = rng

    def words(self, n):
        r = self.rng
        out = []
        for _ in range(n):
            roll = r.random()
            if roll < 0.02:
                out.append(r.choice(NON_ASCII))
            elif roll < 0.03:
                out.append('"quoted"')
            elif roll < 0.04:
                out.append("line\nbreak")
            elif roll < 0.045:
                out.append("tab\there")
            else:
                out.append(r.choice(WORDS))
        return " ".join(out)


class Writer(Words):
    def __init__(self, rng):
        super().__init__(rng)
        self.clock = 1735689600

    def stamp(self):
        self.clock += self.rng.randint(1, 90)
        secs = self.clock
        return "2025-%02d-%02dT%02d:%02d:%02d.%03dZ" % (
            1 + (secs // 2592000) % 12, 1 + (secs // 86400) % 28, (secs // 3600) % 24, (secs // 60) % 60,
            secs % 60, self.rng.randint(0, 999))

    def output(self, scale):
        r = self.rng
        lines = [("%4d  " % i) + self.words(r.randint(4, 14)) for i in range(r.randint(2, int(12 * scale) + 3))]
        return "\n".join(lines)

    def tool_call(self, k, scale):
        r = self.rng
        name = r.choice(TOOLS)
        call_id = "%s-%d-%d" % (name, self.clock, k)
        args = {"path": "src/%s/%s.ts" % (r.choice(WORDS), r.choice(WORDS))}
        if name in ("run_command", "shell"):
            args = {"command": "rg -n %s src | head -%d" % (r.choice(WORDS), r.randint(5, 50))}
        if r.random() < 0.1:
            args["limit"] = r.choice([10, 2.5, 1e21, -3])
        call = {"id": call_id, "name": name, "args": args, "status": "error" if r.random() < 0.05 else "success",
                "timestamp": self.stamp()}
        roll = r.random()
        out = self.output(scale)
        if roll < 0.7:
            call["result"] = [{"functionResponse": {"id": call_id, "name": name, "response": {"output": out}}}]
        elif roll < 0.85:
            call["result"] = out
        elif roll < 0.9:
            call["result"] = None
        if r.random() < 0.5:
            call["resultDisplay"] = out[:200]
        elif r.random() < 0.3:
            call["resultDisplay"] = {"fileDiff": "@@ -1 +1 @@\n-" + self.words(5) + "\n+" + self.words(5),
                                     "fileName": args.get("path", "x")}
        if r.random() < 0.05:
            call["agentId"] = "agent-%d" % k
        return call

    def record(self, k, scale):
        r = self.rng
        roll = r.random()
        rid = "%08x-%04x" % (r.getrandbits(32), k)
        if roll < 0.35:
            content = self.words(r.randint(5, 60))
            if r.random() < 0.3:
                content = [{"text": content}]
                if r.random() < 0.2:
                    content.append({"inlineData": {"mimeType": "image/png", "data": "iVBORw0KGgo" * 4}})
            return {"id": rid, "timestamp": self.stamp(), "type": "user", "content": content}
        if roll < 0.93:
            rec = {"id": rid, "timestamp": self.stamp(), "type": "gemini", "content": self.words(r.randint(10, 120)),
                   "model": r.choice(MODELS)}
            if r.random() < 0.6:
                rec["thoughts"] = [{"subject": self.words(3), "description": self.words(r.randint(10, 40)),
                                    "timestamp": self.stamp()} for _ in range(r.randint(1, 3))]
            if r.random() < 0.6:
                rec["toolCalls"] = [self.tool_call(j, scale) for j in range(r.randint(1, 3))]
            elif r.random() < 0.1:
                rec["toolCalls"] = []
            if r.random() < 0.9:
                rec["tokens"] = {"input": r.randint(100, 90000), "output": r.randint(1, 4000),
                                 "cached": r.randint(0, 50000), "thoughts": r.randint(0, 900), "tool": 0,
                                 "total": r.randint(100, 100000)}
            return rec
        kind = r.choice(["info", "warning", "error"])
        return {"id": rid, "timestamp": self.stamp(), "type": kind, "content": self.words(r.randint(3, 12))}


def dump(value, rng):
    # Most text as the CLI writes it; now and then every non-ASCII
    # character as a \u escape.
    return json.dumps(value, ensure_ascii=rng.random() < 0.1)


def write_chat(w, path, session_id, project_hash, n_records, scale, subagent, jsonl):
    r = w.rng
    header = {"sessionId": session_id, "projectHash": project_hash, "startTime": w.stamp()}
    if subagent:
        header["kind"] = "subagent"
    records = [w.record(k, scale) for k in range(n_records)]
    header["lastUpdated"] = w.stamp()
    if r.random() < 0.7:
        header["summary"] = w.words(r.randint(3, 9))
    if not jsonl:
        chat = dict(header)
        chat["messages"] = records
        text = json.dumps(chat, indent=2, ensure_ascii=r.random() < 0.1)
    else:
        lines = [dump(header, r)]
        for i, rec in enumerate(records):
            if rec["type"] == "gemini" and "toolCalls" in rec and r.random() < 0.5:
                # Written first without its calls, then again with them.
                first = {k: v for k, v in rec.items() if k != "toolCalls"}
                lines.append(dump(first, r))
            lines.append(dump(rec, r))
            if r.random() < 0.03:
                lines.append(dump({"$rewindTo": rec["id"]}, r))
            if r.random() < 0.05:
                lines.append(dump({"$set": {"lastUpdated": w.stamp()}}, r))
        lines.append(dump({"$set": {"lastUpdated": w.stamp(), "summary": w.words(4)}}, r))
        text = "\n".join(lines) + "\n"
    return write_text(path, text), len(records)


def main():
    ap = options(__doc__)
    ap.add_argument("--chats", type=int, default=998)
    ap.add_argument("--projects", type=int, default=40)
    ap.add_argument("--size", type=size_arg, default=size_arg("37M"))
    ap.add_argument("--wide", type=int, default=200)
    ap.add_argument("--long", type=int, default=400)
    ap.add_argument("--long-scale", type=float, default=150)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w = Writer(rng)
    tmp = os.path.join(a.out, ".gemini", "tmp")
    os.makedirs(tmp, exist_ok=True)
    hashes = [hashlib.sha256(b"project-%d" % p).hexdigest()[:16] for p in range(a.projects)]
    # The wide project first, then the others by a heavy-tailed share.
    plan = [(0, i) for i in range(min(a.wide, a.chats))]
    rest = a.chats - len(plan)
    weights = [1.0 / (k + 1) for k in range(1, a.projects)]
    for i in range(rest):
        plan.append((1 + rng.choices(range(len(weights)), weights)[0], i))
    per_chat = a.size / max(a.chats, 1)
    counts = {"chats": 0, "main_chats": 0, "records": 0, "main_records": 0, "bytes": 0}
    long_path = None
    for p, h in enumerate(hashes):
        chats = os.path.join(tmp, h, "chats")
        os.makedirs(chats, exist_ok=True)
        with open(os.path.join(tmp, h, ".project_root"), "w") as f:
            f.write("/home/u/proj-%d\n" % p)
    for n, (p, i) in enumerate(plan):
        jsonl = rng.random() < 0.4 and not (p == 0 and i == 0)
        subagent = rng.random() < 0.08
        name = "session-2025-%02d-%02dT%02d-%02d-%08x.%s" % (
            1 + n % 12, 1 + n % 28, n % 24, n % 60, rng.getrandbits(32), "jsonl" if jsonl else "json")
        path = os.path.join(tmp, hashes[p], "chats", name)
        long = p == 0 and i == 0
        # About 1.4 KB a record; sizes spread.
        n_records = a.long if long else max(2, int(rng.lognormvariate(-0.18, 0.6) * per_chat / 1400))
        size, recs = write_chat(w, path, "sess-%06d" % n, hashes[p], n_records, a.long_scale if long else 1.0,
                                subagent and not long, jsonl)
        if long:
            long_path = path
        counts["chats"] += 1
        counts["bytes"] += size
        counts["records"] += recs
        if not (subagent and not long):
            counts["main_chats"] += 1
            counts["main_records"] += recs
    manifest = dict(counts, tmp=tmp, wide_project="gemini://" + os.path.join(tmp, hashes[0]), long_chat=long_path)
    with open(os.path.join(a.out, "store.json"), "w") as f:
        json.dump(manifest, f, indent=2)
    print(json.dumps(manifest))


if __name__ == "__main__":
    main()
