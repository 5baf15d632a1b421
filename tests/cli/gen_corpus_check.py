#!/usr/bin/env python3
"""Checks a generated corpus: the manifest against the tree, every line against
the log-line rules the readers enforce, and the links between lines and files
(parents, tool results, sub-agents, compaction boundaries).

usage: gen_corpus_check.py [--no-mix] CORPUS_DIR PROJECTS SESSIONS SIZE BIG WIDE
--no-mix leaves out the check that every kind of line occurs, which a tiny
corpus cannot meet."""
import json
import os
import re
import sys
from collections import Counter, defaultdict
from datetime import datetime, timezone

errors = []


def fail(msg):
    errors.append(msg)
    if len(errors) > 20:
        report()


def report():
    for e in errors[:20]:
        print("FAIL:", e, file=sys.stderr)
    sys.exit(1)


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    dup = [k for k, n in Counter(keys).items() if n > 1]
    if dup:
        raise ValueError(f"duplicate field {dup[0]}")
    return dict(pairs)


U32, U64 = 2**32 - 1, 2**64 - 1


def is_count(v, top):
    return isinstance(v, int) and not isinstance(v, bool) and 0 <= v <= top


TEXT_KEYS = ["uuid", "parentUuid", "sessionId", "timestamp", "summary", "leafUuid", "aiTitle", "cwd",
             "entrypoint", "messageId", "toolUseID", "parentToolUseID", "operation", "subtype", "level",
             "stopReason"]
FLAG_KEYS = ["isSidechain", "isSnapshotUpdate", "preventedContinuation", "isMeta"]


def check_record(rec, where):
    """The typed fields of a log line, as the line reader takes them."""
    if not isinstance(rec.get("type"), str):
        fail(f"{where}: no type")
    for k in TEXT_KEYS:
        if rec.get(k) is not None and not isinstance(rec[k], str):
            fail(f"{where}: {k} is not text")
    for k in FLAG_KEYS:
        if rec.get(k) is not None and not isinstance(rec[k], bool):
            fail(f"{where}: {k} is not a flag")
    if rec.get("durationMs") is not None and not is_count(rec["durationMs"], U64):
        fail(f"{where}: durationMs")
    if rec.get("hookCount") is not None and not is_count(rec["hookCount"], U32):
        fail(f"{where}: hookCount")
    if rec.get("costUSD") is not None and not isinstance(rec["costUSD"], (int, float)):
        fail(f"{where}: costUSD")
    msg = rec.get("message")
    if msg is not None:
        if not isinstance(msg.get("role"), str) or "content" not in msg:
            fail(f"{where}: message without role or content")
        usage = msg.get("usage")
        if usage is not None:
            for k, v in usage.items():
                if k == "service_tier":
                    continue
                if k == "cache_creation":
                    if not all(is_count(x, U32) for x in v.values()):
                        fail(f"{where}: cache_creation counts")
                elif not is_count(v, U32):
                    fail(f"{where}: usage {k} = {v!r}")


def parse_time(text):
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", text):
        raise ValueError(text)
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc)


def main():
    args = sys.argv[1:]
    mix = "--no-mix" not in args
    args = [a for a in args if a != "--no-mix"]
    corpus, projects, sessions, size, big, wide = args[0], *map(int, args[1:])
    with open(os.path.join(corpus, "corpus.json")) as f:
        manifest = json.load(f)
    root = manifest["projects_dir"]
    query = manifest["query"].lower()
    if os.path.realpath(os.path.join(corpus, ".quorel", "projects")) != root:
        fail(f"projects_dir {root}")

    # --- folders and files -------------------------------------------------
    expected = {f"-home-u-proj-{k}" for k in range(projects)}
    if big:
        expected.add("-home-u-big")
    if wide:
        expected.add("-home-u-wide")
    if set(os.listdir(root)) != expected:
        fail(f"project folders {sorted(set(os.listdir(root)) ^ expected)[:5]}")
    uuid_name = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.jsonl")
    top = defaultdict(list)  # project -> top-level session files
    subagents = []
    for dirpath, _, names in os.walk(root):
        rel = os.path.relpath(dirpath, root).split(os.sep)
        for n in names:
            p = os.path.join(dirpath, n)
            if len(rel) == 1:
                if not uuid_name.fullmatch(n):
                    fail(f"session file name {p}")
                top[rel[0]].append(p)
            elif n.endswith(".jsonl"):
                # <project>/<session>/subagents[/workflows/<run>]/agent-<id>.jsonl
                ok = (len(rel) == 3 and rel[2] == "subagents") or (
                    len(rel) == 5 and rel[2:4] == ["subagents", "workflows"])
                if not ok or not n.startswith("agent-"):
                    fail(f"sub-agent place {p}")
                subagents.append(p)
            elif not n.endswith(".meta.json"):
                fail(f"stray file {p}")
    main_files = [p for k, v in top.items() if k.startswith("-home-u-proj-") for p in v]
    if len(main_files) != sessions:
        fail(f"{len(main_files)} session files, expected {sessions}")
    if any(not top[p] for p in expected):
        fail("a project without sessions")
    if wide and len(top["-home-u-wide"]) != wide:
        fail(f"wide project holds {len(top['-home-u-wide'])}")
    if big:
        bigfile = top["-home-u-big"]
        if bigfile != [manifest["big_session"]] or abs(os.path.getsize(bigfile[0]) - big) > big * 0.02:
            fail(f"big session {bigfile} {manifest['big_bytes']}")
    main_bytes = sum(os.path.getsize(p) for p in main_files) + sum(
        os.path.getsize(p) for p in subagents if "/-home-u-proj-" in p)
    if abs(main_bytes - size) > size * 0.08:
        fail(f"main corpus is {main_bytes} bytes, asked {size}")
    if mix and not any("/workflows/" in p for p in subagents) or not any("/workflows/" not in p for p in subagents):
        fail("sub-agents lack one of the two folder forms")

    # --- lines ---------------------------------------------------------------
    all_files = [p for v in top.values() for p in v] + subagents
    counts = Counter()
    types, subtypes, blocks = Counter(), Counter(), Counter()
    uuids_of = {}       # file -> set of uuids
    sid_of = {}         # file -> set of session ids
    task_ids = set()    # tool_use ids of Task calls
    boundaries = []     # (file, logicalParentUuid, sessionId)
    usage_by_msg = {}
    repeated_ids = 0
    planted = 0
    case_variants = 0
    for p in all_files:
        data = open(p, "rb").read()
        counts["bytes"] += len(data)
        lines = data.split(b"\n")
        final_cut = lines[-1] != b""
        if not final_cut:
            lines.pop()
        counts["lines"] += len(lines)
        uuids, sids, tool_ids = set(), set(), set()
        last_time = None
        is_agent = p in subagents
        stem = os.path.basename(p)[:-len(".jsonl")]
        for i, raw in enumerate(lines):
            where = f"{p}:{i + 1}"
            if query in raw.decode("utf-8").lower():
                planted += 1
                if query.encode() not in raw:
                    case_variants += 1
            try:
                rec = json.loads(raw, object_pairs_hook=no_duplicates)
            except ValueError as e:
                if final_cut and i == len(lines) - 1:
                    counts["truncated"] += 1
                else:
                    fail(f"{where}: {e}")
                continue
            if not isinstance(rec, dict):
                fail(f"{where}: not an object")
                continue
            check_record(rec, where)
            t = rec["type"]
            types[t] += 1
            if rec.get("subtype"):
                subtypes[rec["subtype"]] += 1
            if rec.get("sessionId"):
                sids.add(rec["sessionId"])
            parent = rec.get("parentUuid")
            if parent is not None and parent not in uuids:
                fail(f"{where}: parentUuid not an earlier line of the file")
            if rec.get("uuid"):
                uuids.add(rec["uuid"])
            if "timestamp" in rec:
                ts = parse_time(rec["timestamp"])
                if last_time and ts < last_time:
                    fail(f"{where}: time goes back")
                last_time = ts
            if is_agent and t in ("user", "assistant"):
                if rec.get("isSidechain") is not True or rec.get("agentId") != stem[len("agent-"):]:
                    fail(f"{where}: sub-agent line not marked")
            elif rec.get("isSidechain"):
                counts["inline_sidechain"] += 1
            if t == "system" and rec.get("subtype") == "compact_boundary":
                boundaries.append((p, rec.get("logicalParentUuid"), rec.get("sessionId")))
            msg = rec.get("message") or {}
            content = msg.get("content")
            if isinstance(content, list):
                for blk in content:
                    blocks[blk["type"]] += 1
                    if blk["type"] == "tool_use":
                        tool_ids.add(blk["id"])
                        if blk["name"] == "Task":
                            task_ids.add(blk["id"])
                    if blk["type"] == "tool_result" and blk["tool_use_id"] not in tool_ids:
                        fail(f"{where}: tool_result for no earlier call")
            if t == "assistant":
                key = (p, msg.get("id"))
                if key in usage_by_msg:
                    repeated_ids += 1
                    if usage_by_msg[key] != msg.get("usage"):
                        fail(f"{where}: streamed lines of one message differ in usage")
                usage_by_msg[key] = msg.get("usage")
        uuids_of[p], sid_of[p] = uuids, sids
        # Written last: at or shortly after the last stamped line (lines
        # without a stamp may follow it).
        if last_time and not 0 <= os.path.getmtime(p) - last_time.timestamp() <= 60:
            fail(f"{p}: modification time is not the last line's")

    for key in ("lines", "bytes"):
        if counts[key] != manifest[key]:
            fail(f"manifest {key} {manifest[key]} but the tree holds {counts[key]}")
    if counts["truncated"] != manifest["truncated_lines"]:
        fail(f"{counts['truncated']} cut lines, manifest says {manifest['truncated_lines']}")
    if manifest["files"] != len(all_files) or manifest["subagent_files"] != len(subagents):
        fail("manifest file counts")
    if planted != manifest["query_lines"]:
        fail(f"{planted} lines hold the word, manifest says {manifest['query_lines']}")
    if manifest["query_rate"] > 0:
        rate = planted / counts["lines"]
        if not (0.6 * manifest["query_rate"] <= rate <= 1.4 * manifest["query_rate"]):
            fail(f"word in {rate:.4f} of lines")
        if case_variants == 0:
            fail("the word is planted in one letter case only")

    want_types = ["user", "assistant", "system", "summary", "ai-title", "custom-title", "progress",
                  "file-history-snapshot", "queue-operation", "last-prompt", "agent-name"]
    want_subtypes = ["compact_boundary", "turn_duration", "stop_hook_summary", "local_command"]
    for name, seen, want in () if not mix else (("type", types, want_types), ("subtype", subtypes, want_subtypes),
                             ("block", blocks, ["text", "thinking", "tool_use", "tool_result"])):
        missing = [w for w in want if not seen[w]]
        if missing:
            fail(f"no line of {name} {missing}")
    if mix and repeated_ids == 0:
        fail("no streamed assistant message spans several lines")
    if mix and counts["inline_sidechain"] == 0:
        fail("no inline sidechain lines")

    # --- links between files ---------------------------------------------------
    for p in subagents:
        meta = json.load(open(p[:-len(".jsonl")] + ".meta.json"))
        if meta.get("toolUseId") not in task_ids:
            fail(f"{p}: meta toolUseId names no Task call")
        parts = os.path.relpath(p, root).split(os.sep)
        parent_file = os.path.join(root, parts[0], parts[1] + ".jsonl")
        if not os.path.exists(parent_file) or sid_of[p] != {parts[1]}:
            fail(f"{p}: no parent session {parent_file}")
    if mix and not boundaries:
        fail("no compaction boundary")
    continued = set()
    for p, logical, sid in boundaries:
        folder = os.path.dirname(p)
        needle = f'"uuid":"{logical}"'.encode()
        hits = [q for q in top[os.path.basename(folder)] if q != p and needle in open(q, "rb").read()]
        if len(hits) != 1:
            fail(f"{p}: boundary parent found in {len(hits)} files")
            continue
        if sid != os.path.basename(hits[0])[:-len(".jsonl")]:
            fail(f"{p}: continuation carries another session id")
        continued.add(p)
    for p in main_files:
        stem = os.path.basename(p)[:-len(".jsonl")]
        if p not in continued and sid_of[p] - {stem}:
            fail(f"{p}: session id differs from the file name")
    if errors:
        report()
    print(f"corpus ok: {len(all_files)} files, {counts['lines']} lines, {planted} with the word, "
          f"{len(boundaries)} boundaries, {len(subagents)} sub-agents")


if __name__ == "__main__":
    main()
