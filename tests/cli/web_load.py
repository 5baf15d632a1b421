#!/usr/bin/env python3
"""Holds many slow clients against a running lorevane-web and checks that a
signed-in call is still answered at once and that memory stays bounded.

usage: web_load.py PORT TOKEN PID (tests/cli/web.sh runs it)
Loopback only; every client is closed before the script ends (a few seconds).
"""
import asyncio
import os
import sys
import time

DRIPPERS = 256  # connections that send their header one byte at a time
STREAMS = 64  # event streams, as many as the server takes
DRIP_EVERY = 0.2  # seconds between bytes: inside any per-read timeout
ANSWER_WITHIN = 1.0  # seconds
MEMORY_LIMIT_KB = 100 * 1024


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    fail("no VmRSS")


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


def cookie(headers, name):
    for c in headers.get("set-cookie", []):
        if c.startswith(name + "="):
            return c.split(";", 1)[0].split("=", 1)[1]
    return None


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
    status, _, _ = await request(port, "POST", "/api/get_system_info", signed_in, b"{}")
    if status != 200:
        fail(f"idle call: {status}")
    idle = rss_kb(pid)

    drippers = []
    for _ in range(DRIPPERS):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Drip: ".encode())
        drippers.append((reader, writer))
    streams = []
    for i in range(STREAMS):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(f"GET /api/events?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        status, _ = await read_head(reader)
        if status != 200:
            fail(f"stream {i}: {status}")
        streams.append((reader, writer))

    stop = asyncio.Event()

    async def drip():
        while not stop.is_set():
            for _, writer in drippers:
                writer.write(b"a")
            await asyncio.sleep(DRIP_EVERY)

    dripping = asyncio.create_task(drip())
    await asyncio.sleep(1.0)

    held = len(os.listdir(f"/proc/{pid}/fd"))
    if held < DRIPPERS + STREAMS:
        fail(f"the server holds only {held} descriptors")
    status, _, _ = await request(port, "GET", f"/api/events?token={token}")
    if status != 503:
        fail(f"stream beyond the cap: {status}")

    began = time.monotonic()
    status, _, body = await request(port, "POST", "/api/get_system_info", signed_in, b"{}")
    took = time.monotonic() - began
    loaded = rss_kb(pid)
    stop.set()
    await dripping
    for _, writer in drippers + streams:
        writer.close()

    if status != 200 or b"app_version" not in body:
        fail(f"call under load: {status} {body[:200]!r}")
    if took > ANSWER_WITHIN:
        fail(f"call under load took {took:.2f} s")
    if loaded - idle > MEMORY_LIMIT_KB:
        fail(f"memory grew from {idle} kB to {loaded} kB")
    print(f"answered in {took * 1000:.0f} ms; memory {idle} kB idle, {loaded} kB loaded")


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), sys.argv[2], int(sys.argv[3])))
