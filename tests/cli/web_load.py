#!/usr/bin/env python3
"""Holds many slow clients against a running lorevane-web and checks that a
signed-in call is still answered at once, that the clients cost the server
neither threads nor busy CPU, that memory stays bounded, and that the slots
come back as soon as the clients go.

usage: web_load.py PORT TOKEN PID (tests/cli/web.sh runs it)
Loopback only; every client is closed before the script ends (a few seconds,
and never more than TIME_LIMIT).
"""
import asyncio
import os
import sys
import time

DRIPPERS = 256  # connections that send their header one byte at a time
STREAMS = 64  # event streams, as many as the server takes
DRIP_EVERY = 0.2  # seconds between bytes: inside any per-read timeout
HOLD = 1.5  # seconds the load is held before the timed call
ANSWER_WITHIN = 1.0  # seconds
MEMORY_LIMIT_KB = 100 * 1024
# A thread per connection would add hundreds; the pools may start a few.
EXTRA_THREADS = 16
# Waiting clients cost next to nothing; a watcher that spins on a readiness
# it never consumes would burn whole cores.
CPU_SHARE = 0.5  # CPU seconds per second held
FREED_WITHIN = 3.0  # seconds for a closed stream's slot to come back
TIME_LIMIT = 60  # seconds for the whole script


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    fail("no VmRSS")


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime, the 14th and 15th fields of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


async def read_head(reader):
    head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 5)
    lines = head.decode().split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            headers.setdefault(k.strip().lower(), []).append(v.strip())
    return status, headers


async def request(port, method, path, headers=(), body=b""):
    """One request on a connection of its own; answers status, headers, body."""
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    lines = [f"{method} {path} HTTP/1.1", f"Host: 127.0.0.1:{port}", "Connection: close"]
    lines += [f"{k}: {v}" for k, v in headers]
    lines.append(f"Content-Length: {len(body)}")
    writer.write(("\r\n".join(lines) + "\r\n\r\n").encode() + body)
    await writer.drain()
    status, got = await read_head(reader)
    length = int(got.get("content-length", ["0"])[0])
    data = await asyncio.wait_for(reader.readexactly(length), 5)
    writer.close()
    return status, got, data


async def timed_call(port, signed_in, when):
    began = time.monotonic()
    status, _, body = await request(port, "POST", "/api/get_system_info", signed_in, b"{}")
    took = time.monotonic() - began
    if status != 200 or b"app_version" not in body:
        fail(f"call {when}: {status} {body[:200]!r}")
    if took > ANSWER_WITHIN:
        fail(f"call {when} took {took:.2f} s")
    return took


def cookie(headers, name):
    for c in headers.get("set-cookie", []):
        if c.startswith(name + "="):
            return c.split(";", 1)[0].split("=", 1)[1]
    return None


async def open_stream(port, token):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(f"GET /api/events?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    status, _ = await read_head(reader)
    return status, writer


async def main(port, token, pid):
    # Sign in as the page does: the CSRF cookie from the page, then the session.
    status, headers, _ = await request(port, "GET", "/")
    csrf = cookie(headers, "lrvn_csrf")
    if status != 200 or not csrf:
        fail(f"page: {status}")
    status, headers, _ = await request(
        port, "POST", "/api/auth/login", [("Content-Type", "application/json"), ("Cookie", f"lrvn_csrf={csrf}")],
        ('{"token":"%s"}' % token).encode())
    session = cookie(headers, "lrvn_session")
    if status != 200 or not session:
        fail(f"sign-in: {status}")
    signed_in = [("Cookie", f"lrvn_csrf={csrf}; lrvn_session={session}"), ("X-CSRF-Token", csrf),
                 ("Content-Type", "application/json")]
    await timed_call(port, signed_in, "when idle")
    idle_memory, idle_threads = rss_kb(pid), threads(pid)

    drippers = []
    for _ in range(DRIPPERS):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Drip: ".encode())
        drippers.append(writer)
    streams = []
    for i in range(STREAMS):
        status, writer = await open_stream(port, token)
        if status != 200:
            fail(f"stream {i}: {status}")
        streams.append(writer)
    status, _, _ = await request(port, "GET", f"/api/events?token={token}")
    if status != 503:
        fail(f"stream beyond the cap: {status}")

    stop = asyncio.Event()

    async def drip():
        while not stop.is_set():
            for writer in drippers:
                writer.write(b"a")
            await asyncio.sleep(DRIP_EVERY)

    dripping = asyncio.create_task(drip())
    cpu_before, held_since = cpu_seconds(pid), time.monotonic()
    await asyncio.sleep(HOLD)
    cpu_share = (cpu_seconds(pid) - cpu_before) / (time.monotonic() - held_since)

    held = len(os.listdir(f"/proc/{pid}/fd"))
    if held < DRIPPERS + STREAMS:
        fail(f"the server holds only {held} descriptors")
    took = await timed_call(port, signed_in, "under load")
    loaded_memory, loaded_threads = rss_kb(pid), threads(pid)
    stop.set()
    await dripping
    for writer in drippers + streams:
        writer.close()

    if loaded_memory - idle_memory > MEMORY_LIMIT_KB:
        fail(f"memory grew from {idle_memory} kB to {loaded_memory} kB")
    if loaded_threads - idle_threads > EXTRA_THREADS:
        fail(f"threads grew from {idle_threads} to {loaded_threads}")
    if cpu_share > CPU_SHARE:
        fail(f"the server used {cpu_share:.2f} CPU seconds per second while the clients waited")

    # Closed tabs give their slots back at once, and nothing stays stuck.
    deadline = time.monotonic() + FREED_WITHIN
    while True:
        status, writer = await open_stream(port, token)
        writer.close()
        if status == 200:
            break
        if time.monotonic() > deadline:
            fail(f"no stream slot came back within {FREED_WITHIN} s: {status}")
        await asyncio.sleep(0.1)
    after = await timed_call(port, signed_in, "after the clients left")

    print(f"answered in {took * 1000:.0f} ms under load, {after * 1000:.0f} ms after; "
          f"memory {idle_memory} kB idle, {loaded_memory} kB loaded; "
          f"threads {idle_threads} idle, {loaded_threads} loaded; CPU {cpu_share:.2f} s/s")


async def bounded(port, token, pid):
    try:
        await asyncio.wait_for(main(port, token, pid), TIME_LIMIT)
    except asyncio.TimeoutError:
        fail(f"the load test did not finish within {TIME_LIMIT} s")


if __name__ == "__main__":
    asyncio.run(bounded(int(sys.argv[1]), sys.argv[2], int(sys.argv[3])))
