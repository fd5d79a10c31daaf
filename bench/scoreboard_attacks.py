#!/usr/bin/env python3
"""The scoreboard server under the attacks its HTTP front must hold against, on 127.0.0.1
and bounded in count and time, measured from outside the process:
  - memory: four 400 MB chunked posts at once; the server's peak resident memory;
  - slow and idle clients: /v1/health latency while 70 clients send a byte a second and
    500 connections say nothing (with the default caps, and with the cap per address
    raised past them, so all of them are attached);
  - stopping: how long SIGTERM takes with a slow client attached.
  bench/scoreboard_attacks.py [SERVER]   (default build/brickfall-server)
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SERVER = sys.argv[1] if len(sys.argv) > 1 else "build/brickfall-server"


def start(work, *flags):
    out = open(os.path.join(work, "server.out"), "w+")
    proc = subprocess.Popen([SERVER, "--listen", "127.0.0.1:0", "--db", os.path.join(work, "scores.sqlite3"),
                             *flags], stdout=out, stderr=subprocess.DEVNULL)
    for _ in range(300):
        out.seek(0)
        line = out.readline()
        if "listening" in line:
            return proc, int(line.split("127.0.0.1:")[1].split(" ")[0])
        time.sleep(0.05)
    proc.kill()
    raise SystemExit("the server did not start: " + SERVER)


def peak_mib(proc):
    with open(f"/proc/{proc.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def connect(port, source="127.0.0.1"):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(30)
    s.connect(("127.0.0.1", port))
    return s


def chunked_post(port, total, answers):
    s = connect(port)
    chunk = b"10000\r\n" + b"x" * 0x10000 + b"\r\n"
    s.sendall(b"POST /v1/scores HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n")
    sent = 0
    try:
        while sent < total:
            s.sendall(chunk)
            sent += 0x10000
        s.sendall(b"0\r\n\r\n")
        answers.append((s.recv(100).split(b"\r\n")[0].decode(), sent))
    except OSError:
        try:
            answers.append((s.recv(100).split(b"\r\n")[0].decode() or "closed", sent))
        except OSError as e:
            answers.append((type(e).__name__, sent))
    s.close()


def health_ms(port):
    start_time = time.monotonic()
    try:
        s = connect(port)
        s.settimeout(10)
        s.sendall(b"GET /v1/health HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")
        status = s.recv(100).split(b" ")[1].decode()
        s.close()
    except OSError:
        status = "none"
    return (time.monotonic() - start_time) * 1000, status


def memory(work):
    proc, port = start(work)
    before = peak_mib(proc)
    answers = []
    posts = [threading.Thread(target=chunked_post, args=(port, 400 << 20, answers)) for _ in range(4)]
    for p in posts:
        p.start()
    for p in posts:
        p.join()
    peak = peak_mib(proc)
    proc.terminate()
    proc.wait()
    shown = ", ".join(f"{a} after {s >> 20} MiB sent" for a, s in answers)
    print(f"four 400 MB chunked posts: peak resident {peak:.0f} MiB (idle {before:.0f} MiB); answers: {shown}")


def slow_and_idle(work, label, *flags):
    proc, port = start(work, *flags)
    stop = threading.Event()
    slow = []
    for _ in range(70):
        try:
            slow.append(connect(port, "127.0.0.2"))
        except OSError:
            pass
    idle = []
    for _ in range(500):
        try:
            idle.append(connect(port, "127.0.0.3"))
        except OSError:
            pass
    request = b"POST /v1/scores HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n"

    def trickle():
        for i in range(len(request)):
            if stop.wait(1.0):
                return
            for s in slow:
                try:
                    s.send(request[i:i + 1])
                except OSError:
                    pass

    trickler = threading.Thread(target=trickle)
    trickler.start()
    times, statuses = [], {}
    for _ in range(40):  # over 8 s, within the default idle timeout
        ms, status = health_ms(port)
        times.append(ms)
        statuses[status] = statuses.get(status, 0) + 1
        time.sleep(0.2)
    stop.set()
    trickler.join()
    refused = 0
    for s in slow + idle:
        s.setblocking(False)
        try:
            refused += s.recv(100).startswith(b"HTTP/1.1 503")
        except OSError:
            pass
        s.close()
    proc.terminate()
    proc.wait()
    times.sort()
    print(f"/v1/health with 70 slow and 500 idle clients attached ({label}): median {times[20]:.1f} ms, "
          f"slowest {times[-1]:.1f} ms, answers {statuses}; attackers refused 503 at once: {refused}")


def stopping(work):
    proc, port = start(work)
    slow = connect(port, "127.0.0.2")
    slow.send(b"POST /v1/scores HTTP/1.1\r\nHost: a\r\n")
    time.sleep(0.5)
    start_time = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=120)
        print(f"SIGTERM with a slow client attached: exited in {(time.monotonic() - start_time) * 1000:.0f} ms "
              f"(status {proc.returncode})")
    except subprocess.TimeoutExpired:
        proc.kill()
        print("SIGTERM with a slow client attached: still running after 120 s")
    slow.close()


with tempfile.TemporaryDirectory() as work:
    memory(work)
    slow_and_idle(work, "default caps")
    slow_and_idle(work, "cap per address raised to 1000", "--max-connections-per-address", "1000")
    stopping(work)
