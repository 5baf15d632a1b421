"""What the store generators of bench/stores share.

A generator `bench/stores/<format>.py --out DIR [options]` writes one
reader's store below `DIR/home` in the layout that reader reads, seeded so
that the same options write the same bytes, and `DIR/manifest.json`, which
tells the bench's reader cases (bench/cases/reader.inc) what to ask and
what to expect:

- `provider`, `home`, the three words (`absent`, found nowhere; `rare`,
  planted once in each of `rare_matches` messages, which the search shows as
  `rare_hits` hits; `common`, in every message);
- `sessions` (what the scan counts), `project` (the largest project's
  `name` and `sessions`), `session` (the largest session's `path`, as the
  message load takes it, and its `messages`);
- `refs`: the reference of each timed operation, `text` (the search's text
  reference: ripgrep over `roots` limited to `globs`, decoding compressed
  files with `zip`, `files` of them; or `sql` over `db`, with `{word}`
  standing for the word, answering "rows read|rows holding the word"),
  `parse` (the search's parse reference), `scan`, `list` and `load`: each
  either `{"parse": LIST, "units": N}` (a NUL-separated list of files under
  `DIR/lists` for stats-dom-ref, which parses N documents or lines of them),
  `{"parse_db": DB, "sql": ..., "units": N}` (each row's value parsed as one
  document), `{"wc": LIST, "units": N}` (the N lines of files that are no
  JSON, counted), `{"stat": ROOTS, "names": GLOBS, "units": N}` (the N files
  of those names below the roots, walked and stat'ed) or `{"sql": ..., "db":
  DB, "rows": N}` (the statement that reads the same rows, N rows of answer).

Each reference reads what the reader reads: the files it opens (a session
list reads every session file where only the files tell a project's
sessions apart), or only the walk where the reader dates and counts files
without opening them.

The text of every message comes from `Store.text`, which plants the rare
word at most once and the common word always; texts meant for places the
search does not show as a hit of their own come from `Store.filler`, which
plants neither the rare word nor the absent one.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import random
import sqlite3
from pathlib import Path

ABSENT = "xylograph"
RARE = "quokkaflux"
COMMON = "refactor"
MODEL = "quorel-summit-4-8"
T0_MS = 1735725600000  # 2025-01-01T10:00:00Z
# A realistic store of a reader the bench has no named size for.
SIZES = {"sessions": 400, "projects": 20, "big_project": 80, "big_session": 2000, "messages": 24}

# Plain words, code-ish words and what makes JSON text costly to read:
# escaped quotes and backslashes, line feeds, tabs and non-ASCII letters.
_WORDS = (
    "the parser returns a value when cache is warm test fails on line build module fix error query config "
    "loader handler request response index table column buffer stream thread pool worker queue lock merge "
    "branch commit review patch diff file folder path read write open close flush retry timeout limit "
    "offset page token usage session project message answer question tool call result output input "
    "ошибка файл naïve café straße 日志 测试 `load_config()` src/main.rs tests/test_parser.py "
    "\"quoted\" path\\to\\file it's 42 3.14 0x1F -> => {} [] () <div> &amp; 50% $HOME"
).split(" ")


def _check_words():
    for w in _WORDS:
        low = w.lower()
        for q in (ABSENT, RARE, COMMON):
            if q in low:
                raise AssertionError(f"the vocabulary holds {q} in {w!r}")


_check_words()


def iso(ms):
    """Milliseconds since the epoch as an RFC 3339 text with milliseconds."""
    from datetime import datetime, timezone
    return datetime.fromtimestamp(ms / 1000, tz=timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.") + f"{ms % 1000:03d}Z"


_ZSTD = None


def zstd(raw, level=3):
    """`raw` bytes as one zstd frame, by the system's libzstd (no module of
    Python's own writes zstd)."""
    global _ZSTD
    if _ZSTD is None:
        _ZSTD = ctypes.CDLL(ctypes.util.find_library("zstd") or "libzstd.so.1")
        _ZSTD.ZSTD_compressBound.restype = ctypes.c_size_t
        _ZSTD.ZSTD_compressBound.argtypes = [ctypes.c_size_t]
        _ZSTD.ZSTD_compress.restype = ctypes.c_size_t
        _ZSTD.ZSTD_compress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t,
                                        ctypes.c_int]
        _ZSTD.ZSTD_isError.argtypes = [ctypes.c_size_t]
    bound = _ZSTD.ZSTD_compressBound(len(raw))
    out = ctypes.create_string_buffer(bound)
    n = _ZSTD.ZSTD_compress(out, bound, raw, len(raw), level)
    if _ZSTD.ZSTD_isError(n):
        raise RuntimeError("zstd could not compress")
    return out.raw[:n]


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class Store:
    """One generated store: options, seeded text, written files and the manifest."""

    def __init__(self, provider, doc, options=None, argv=None, **sizes):
        """`sizes`: the generator's defaults, where they are not SIZES', of
        the options every store takes, `sessions`, `projects`, `big_project`
        (sessions of the first project), `big_session` (messages of the
        largest session, which lies there) and `messages` (of an ordinary
        session, on average); `options`: {name: (default, help)} of the
        generator's own."""
        parser = argparse.ArgumentParser(description=doc)
        parser.add_argument("--out", type=Path, required=True, help="folder that receives home/ and manifest.json")
        parser.add_argument("--seed", type=int, default=1)
        parser.add_argument("--rare-rate", type=float, default=0.005,
                            help="share of messages that hold the rare word")
        helps = {"sessions": "sessions in all", "projects": "projects (working folders)",
                 "big_project": "sessions of the first project", "big_session": "messages of the largest session",
                 "messages": "messages of an ordinary session, on average"}
        every = {name: (sizes.get(name, default), helps[name]) for name, default in SIZES.items()}
        every.update(options or {})
        for name, (default, text) in every.items():
            parser.add_argument("--" + name.replace("_", "-"), type=type(default), default=default, help=text)
        self.args = parser.parse_args(argv)
        self.provider = provider
        self.out = self.args.out.resolve()
        self.home = self.out / "home"
        self.lists = self.out / "lists"
        if self.home.exists():
            raise SystemExit(f"{self.home} exists: the bench writes a store into a new folder")
        self.home.mkdir(parents=True)
        self.lists.mkdir()
        self.rng = random.Random(self.args.seed)
        self.rare_hits = 0
        self.messages = 0
        # What stats-dom-ref parses of each file written: its documents or lines.
        self.units = {}
        # The session files of a store of files, those of the first project,
        # and the largest session's (path, messages).
        self.session_files = []
        self.project_files = []
        self.big = None
        self.companions = {}
        # Phrases drawn once: a text is a run of them, which keeps a store of
        # hundreds of MB quick to write.
        r = self.rng
        self._phrases = [" ".join(r.choice(_WORDS) for _ in range(r.randint(4, 12))) for _ in range(4096)]
        for i in range(0, len(self._phrases), 7):
            self._phrases[i] += "\n"

    def plan(self):
        """(project, start in ms, messages, largest) of every session, in the
        order they are written: the first project's sessions first, the
        largest among them, the rest dealt out over the other projects, and
        the ordinary sessions' lengths spread as people's are (many short,
        a few long)."""
        a, r = self.args, self.rng
        start = T0_MS
        for n in range(a.sessions):
            project = 0 if n < a.big_project or a.projects < 2 else 1 + (n - a.big_project) % (a.projects - 1)
            start += r.randint(60_000, 3_600_000)
            big = n == a.big_project // 2
            yield project, start, a.big_session if big else max(2, int(r.expovariate(1 / a.messages))), big

    @property
    def first_project(self):
        """The sessions plan() puts in the first project."""
        a = self.args
        return a.sessions if a.projects < 2 else min(a.big_project, a.sessions)

    def session_file(self, rel, project, messages, big, companions=()):
        """Notes a session written as file `rel` for finish_files, with the
        `companions` its reader opens beside it (a title, a state file),
        which the parse references read too."""
        self.session_files.append(rel)
        self.companions[rel] = list(companions)
        if project == 0:
            self.project_files.append(rel)
        if big:
            self.big = (rel, messages)

    # -- text ---------------------------------------------------------------

    def filler(self, words):
        """About `words` words of text holding none of the three words."""
        r, phrases = self.rng, self._phrases
        out, n = [], 0
        while n < words:
            p = phrases[r.randrange(len(phrases))]
            out.append(p)
            n += p.count(" ") + 1
        return " ".join(out)

    def title(self, words=5, chars=60):
        """A one-line title of at most `chars` characters, of neither word."""
        return self.filler(words)[:chars].replace("\n", " ")

    def text(self, words, plant=None):
        """A message text of about `words` words: the common word once, and
        the rare word once when `plant` (by default, at the rare rate)."""
        if plant is None:
            plant = self.rng.random() < self.args.rare_rate
        self.messages += 1
        body = self.filler(max(words - 2, 1))
        cut = self.rng.randrange(len(body) + 1)
        while cut < len(body) and body[cut] != " ":
            cut += 1
        extra = COMMON
        if plant:
            self.rare_hits += 1
            # Any letter case: the search and the reference ignore it.
            word = "".join(c.upper() if self.rng.random() < 0.3 else c for c in RARE)
            extra = f"{COMMON} {word}"
        return f"{body[:cut]} {extra}{body[cut:]}"

    # -- files ----------------------------------------------------------------

    def path(self, rel):
        p = self.home / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        return p

    def write(self, rel, data):
        p = self.path(rel)
        p.write_bytes(data.encode("utf-8") if isinstance(data, str) else data)
        return p

    def json(self, rel, value, indent=None):
        text = json.dumps(value, ensure_ascii=False, indent=indent) if indent else compact(value)
        self.units[rel] = 1
        return self.write(rel, text + "\n")

    def jsonl(self, rel, values):
        self.units[rel] = len(values)
        return self.write(rel, "".join(compact(v) + "\n" for v in values))

    def sqlite(self, rel, schema):
        """A new database holding `schema`; the caller fills it and commits."""
        p = self.path(rel)
        db = sqlite3.connect(p)
        db.executescript(schema)
        return db

    def mtime(self, rel, ms):
        os.utime(self.home / rel, ns=(ms * 1_000_000,) * 2)

    def file_list(self, name, paths):
        """A NUL-separated list of files (absolute, or below the home) for stats-dom-ref."""
        target = self.lists / name
        target.write_bytes(b"".join(str(self.home / p).encode() + b"\0" for p in paths))
        return str(target)

    # -- references -----------------------------------------------------------

    def rg(self, roots, globs, files, zip=False):
        return {"rg": [str(self.home / r) for r in roots], "globs": globs, "files": files, "zip": zip}

    def parse(self, name, paths):
        """The parse of files written by json() or jsonl(): their documents and lines."""
        return {"parse": self.file_list(name, paths), "units": sum(self.units[p] for p in paths)}

    def with_companions(self, rels):
        return [p for rel in rels for p in [rel, *self.companions.get(rel, [])]]

    def stat(self, roots, names, files):
        """A walk that stats every file called one of `names` below `roots`
        (`find -printf`): the work of a scan that counts and dates session
        files without reading them."""
        return {"stat": [str(self.home / r) for r in roots], "names": names, "units": files}

    def wc(self, name, paths, lines):
        """Counting the lines of files that are no JSON (`wc -l`)."""
        return {"wc": self.file_list(name, paths), "units": lines}

    def parse_db(self, db, sql, units):
        return {"parse_db": str(self.home / db), "sql": sql, "units": units}

    def attach(self, dbs):
        """For rows kept in several databases: the statements that attach every
        one but the first (the one a reference opens), and the schema name of
        each, in order."""
        names = ["main"] + [f"d{i}" for i in range(1, len(dbs))]
        return "".join(f"ATTACH '{self.home / d}' AS {n}; " for d, n in zip(dbs[1:], names[1:])), names

    def sql(self, db, sql, rows):
        return {"sql": sql, "db": str(self.home / db), "rows": rows}

    def sql_text(self, db, source, columns, rows, rare_rows, prelude=""):
        """The search's text reference over rows: `source` (a table, or a
        statement in parentheses) read whole, answering the rows read and
        those whose `columns` hold the word; `rare_rows` the rows holding
        the rare word; `prelude` statements run first (ATTACH)."""
        holds = " OR ".join(f"{c} LIKE '%{{word}}%'" for c in columns)
        return {**self.sql(db, f"{prelude}SELECT count(*), sum({holds}) FROM {source}", rows), "rare_rows": rare_rows}

    def finish_files(self, roots, globs, project="proj-0", zip=False, session_path=None, refs=None, **extra):
        """The manifest of a store whose sessions are the files session_file()
        noted: ripgrep over `roots` limited to `globs`, and the parse of every
        session file and its companions (the search and the scan), of the
        first project's (the session list) and of the largest one's (the
        load); `refs` replaces some of them, `session_path` the largest
        session's file as the load names it."""
        files, refs, every = self.session_files, dict(refs or {}), self.with_companions
        # Only the lists no given reference replaces are written: two
        # references of one name would share a list.
        defaults = {
            "text": lambda: self.rg(roots, globs, len(files), zip=zip),
            "parse": lambda: self.parse("all", every(files)),
            "scan": lambda: self.parse("all", every(files)),
            "list": lambda: self.parse("project", every(self.project_files)),
            "load": lambda: self.parse("session", every([self.big[0]])),
        }
        for kind, made in defaults.items():
            if kind not in refs:
                refs[kind] = made()
        self.finish(
            sessions=len(files), project=project, project_sessions=len(self.project_files),
            session_path=session_path or str(self.home / self.big[0]), session_messages=self.big[1],
            refs=refs, **extra)

    def finish(self, session_path, session_messages, refs, sessions=None, project="proj-0", project_sessions=None,
               hits_per_match=1, db=None, **extra):
        """Writes the manifest; `sessions` and `project_sessions` are the
        plan's by default, `db` a database to commit and close first, and
        `hits_per_match` the search's hits of each planted message (a reader
        that meets a file twice shows its hits twice)."""
        if db is not None:
            db.commit()
            db.close()
        sessions = self.args.sessions if sessions is None else sessions
        project_sessions = self.first_project if project_sessions is None else project_sessions
        files = size = 0
        for root, _, names in os.walk(self.home):
            for n in names:
                files += 1
                size += os.lstat(os.path.join(root, n)).st_size
        manifest = {
            "provider": self.provider,
            "home": str(self.home),
            "absent": ABSENT,
            "rare": RARE,
            "common": COMMON,
            "rare_hits": self.rare_hits * hits_per_match,
            "rare_matches": self.rare_hits,
            "messages_written": self.messages,
            "files": files,
            "bytes": size,
            "sessions": sessions,
            "project": {"name": project, "sessions": project_sessions},
            "session": {"path": session_path, "messages": session_messages},
            "refs": refs,
            **extra,
        }
        (self.out / "manifest.json").write_text(json.dumps(manifest, ensure_ascii=False, indent=2) + "\n")
