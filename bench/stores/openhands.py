#!/usr/bin/env python3
"""An OpenHands store: `.openhands/sessions/<id>/metadata.json` and one file
per event, `events/<n>.json`: the user's messages, the agent's state
changes, commands it runs with their thoughts, the commands' observations
and its answers. OpenHands keeps no working folder: every session is of
the one project, and one session is far longer than the rest."""
import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from storelib import Store, iso  # noqa: E402

store = Store("openhands", __doc__, sessions=300, projects=1, big_project=300)
a, r = store.args, store.rng
ROOT = ".openhands/sessions"


def events(start, count):
    """Events that load as `count` messages: an observation joins the action
    it answers, and state changes show nothing."""
    out, at, made = [], start, 0

    def event(**e):
        out.append({"id": len(out), "timestamp": iso(at), **e})

    while made < count:
        at += r.randint(2000, 90000)
        event(source="user", action="message", message=store.filler(4),
              args={"content": store.text(r.randint(6, 60)), "image_urls": [], "wait_for_response": False})
        made += 1
        event(source="agent", action="change_agent_state", args={"agent_state": "running", "thought": ""})
        while made < count and r.random() < 0.5:
            at += r.randint(500, 20000)
            event(source="agent", action="run", message=store.filler(4),
                  args={"command": store.filler(8), "thought": store.text(r.randint(5, 40)), "blocking": False,
                        "is_input": False, "hidden": False, "confirmation_state": "confirmed"})
            made += 1
            at += r.randint(50, 9000)
            event(source="agent", observation="run", content=store.filler(r.randint(30, 300)), cause=len(out) - 1,
                  extras={"command": "", "metadata": {"exit_code": 0, "pid": -1}, "hidden": False})
        if made < count:
            at += r.randint(500, 30000)
            event(source="agent", action="message", message=store.filler(4),
                  args={"content": store.text(r.randint(20, 200)), "image_urls": None, "wait_for_response": True})
            made += 1
    return out


every_event, metadata, big = [], [], None
for p, start, count, is_big in store.plan():
    sid = uuid.UUID(int=r.getrandbits(128)).hex
    folder = f"{ROOT}/{sid}"
    written = []
    for e in events(start, count):
        store.json(f"{folder}/events/{e['id']}.json", e)
        written.append(f"{folder}/events/{e['id']}.json")
    store.json(f"{folder}/metadata.json", {"title": store.title(),
                                           "selected_repository": None, "created_at": iso(start)})
    metadata.append(f"{folder}/metadata.json")
    every_event += written
    if is_big:
        big = (sid, count, written)

store.finish(
    sessions=a.sessions, project="OpenHands", project_sessions=a.sessions,
    session_path=f"openhands://{big[0]}", session_messages=big[1],
    refs={
        "text": store.rg([ROOT], ["*.json", "!metadata.json"], len(every_event)),
        "parse": store.parse("all", every_event),
        # The scan dates and counts the events without reading them; the
        # list reads every session's (all in one project) and its title.
        "scan": store.stat([ROOT], ["*.json"], len(every_event) + len(metadata)),
        "list": store.parse("list", every_event + metadata),
        "load": store.parse("session", big[2]),
    },
)
