#!/usr/bin/env python3
"""http_repeat.py PORT TOKEN COMMAND ARGS_JSON [ROUNDS]: the repeat of one
command through a running lorevane-web over one kept-alive connection.

Takes the CSRF cookie from the page, calls the command once untimed (the
server fills its caches), then ROUNDS (20) more times, each answer read to
its end, and prints the times in milliseconds:
"first=... repeat_median=... repeat_max=... bytes=...". Any answer but 200,
or a connection the server closed, fails the run.
"""
import http.client
import statistics
import sys
import time


def main():
    if len(sys.argv) not in (5, 6):
        sys.stderr.write("usage: http_repeat.py PORT TOKEN COMMAND ARGS_JSON [ROUNDS]\n")
        return 2
    port, token, command, body = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4].encode()
    rounds = max(1, int(sys.argv[5])) if len(sys.argv) == 6 else 20
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    conn.request("GET", "/")
    page = conn.getresponse()
    page.read()
    csrf = None
    for name, value in page.getheaders():
        if name.lower() == "set-cookie" and value.startswith("lrvn_csrf="):
            csrf = value.split(";", 1)[0].split("=", 1)[1]
    if not csrf:
        sys.stderr.write("no CSRF cookie from the page\n")
        return 1
    headers = {
        "Authorization": "Bearer " + token,
        "X-CSRF-Token": csrf,
        "Cookie": "lrvn_csrf=" + csrf,
        "Content-Type": "application/json",
    }
    size = 0

    def call():
        nonlocal size
        t0 = time.perf_counter()
        conn.request("POST", "/api/" + command, body=body, headers=headers)
        res = conn.getresponse()
        data = res.read()
        ms = (time.perf_counter() - t0) * 1000.0
        if res.status != 200:
            raise SystemExit("%s answered %d: %s" % (command, res.status, data[:200].decode(errors="replace")))
        if res.will_close:
            raise SystemExit("the server closed the connection")
        size = len(data)
        return ms

    first = call()
    times = sorted(call() for _ in range(rounds))
    print("first=%.1f repeat_median=%.2f repeat_max=%.2f bytes=%d" % (first, statistics.median(times), times[-1], size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
