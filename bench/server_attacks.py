#!/usr/bin/env python3
"""The attacks an outsider can make on zelto-server, measured on one or more server binaries.

Usage: bench/server_attacks.py [--cores 10,11] [--only NAME ...] [LABEL=]SERVER_BIN ...
       (bench/server_attacks.sh runs it with the worktree's build; see there)

Each scenario starts every binary afresh (scratch data folder, --seed-demo, --no-request-log),
one binary after the other, the server and this tool pinned to the given cores, and prints one
table at the end with a column per binary:

  pipelining  one unauthenticated TLS connection (from 127.0.0.2) sends 4 MB of small GETs and
              never reads an answer; server RSS (/proc/PID/status VmRSS, sampled every 50 ms)
              before, peak, 15 s later with the connection still open, and 3 s after it closed;
              whether a newcomer (127.0.0.3) is answered meanwhile.
  pings       the same with 64 MB of WebSocket pings on a signed-in WebSocket (alice).
  trickle     a POST announcing 1 MB of body, sent one byte every TRICKLE_S (20) seconds: how
              long the server keeps it (given up after 120 s: "> 120 s").
  lockout     the server under a 128-descriptor limit; 130 connections trickling bodies (one
              byte every 20 s, each reopened 1 s after the server drops it), from one address
              (127.0.0.2) and then spread over ten (127.0.0.2-11); a newcomer from 127.0.0.200
              tries a request every 2 s for 40 s (3 s time-out each).
  guessing    real password cost; one wrong password per second for alice from 127.0.0.2 for
              60 s; alice signs in with the right one every 5 s from 127.0.0.3.
  flood       real password cost; alice's sign-in time (fresh connection each, 20 tries) alone,
              then while 48 connections from 24 addresses (127.0.1.x) send sign-ins for unknown
              logins and registrations back to back, each sending again as soon as it has its
              answer (the user tries every second, 20 times, then another user from
              127.0.0.4 every 5 s, 6 times); then the same from 4 addresses.

Every loop is bounded in count and time; all traffic goes to 127.0.0.1 from loopback addresses.
"""

import argparse
import json
import os
import random
import resource
import select
import shutil
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PROBE = b"GET /zelto/api/v2.php HTTP/1.1\r\nHost: x\r\n\r\n"
LOGIN_PATH = "/zelto/api/v2.php?action=auth&sub=login"
REGISTER_PATH = "/zelto/api/v2.php?action=auth&sub=register"
OWNER, OWNER_PASSWORD = "alice", "alice-demo-1"


# --- the server ---------------------------------------------------------------------------------

class Server:
    def __init__(self, binary, cores, cheap=True, nofile=None, extra=()):
        self.binary, self.cores, self.nofile = binary, cores, nofile
        self.dir = tempfile.mkdtemp(prefix="zelto-attack-")
        args = [binary, "--listen", "127.0.0.1:0", "--data", os.path.join(self.dir, "data"),
                "--seed-demo", "--no-request-log"]
        if cheap:
            args += ["--password-cost", "minimal"]
        args += list(extra)
        self.log_path = os.path.join(self.dir, "server.log")
        log = open(self.log_path, "wb")

        def child():
            os.sched_setaffinity(0, cores)
            if nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

        self.proc = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT,
                                     preexec_fn=child)
        log.close()
        self.port, self.ca = None, None
        deadline = time.time() + 60
        while time.time() < deadline and self.proc.poll() is None:
            text = open(self.log_path, encoding="utf-8", errors="replace").read()
            for line in text.splitlines():
                if "CA file: " in line:
                    self.ca = line.split("CA file: ", 1)[1].split()[0]
                if "listening on https://127.0.0.1:" in line:
                    self.port = int(line.split("https://127.0.0.1:", 1)[1].split()[0])
            if self.port:
                break
            time.sleep(0.05)
        if not self.port:
            self.stop()
            raise RuntimeError("server did not start:\n" + open(self.log_path).read())
        self.ctx = ssl.create_default_context(cafile=self.ca) if self.ca else \
            ssl.create_default_context()
        self.ctx.check_hostname = False
        if not self.ca:
            self.ctx.verify_mode = ssl.CERT_NONE

    def pid(self):
        return self.proc.pid

    def rss_kb(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def fds(self):
        try:
            return len(os.listdir(f"/proc/{self.proc.pid}/fd"))
        except OSError:
            return -1

    def connect(self, source, timeout=5.0):
        raw = socket.create_connection(("127.0.0.1", self.port), timeout=timeout,
                                       source_address=(source, 0))
        try:
            return self.ctx.wrap_socket(raw)
        except BaseException:
            raw.close()
            raise

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class RssSampler(threading.Thread):
    def __init__(self, server, interval=0.05):
        super().__init__(daemon=True)
        self.server, self.interval = server, interval
        self.peak, self.last = 0, 0
        self.running = True
        self.start()

    def run(self):
        while self.running:
            self.last = self.server.rss_kb()
            self.peak = max(self.peak, self.last)
            time.sleep(self.interval)

    def reset_peak(self):
        self.peak = self.server.rss_kb()

    def stop(self):
        self.running = False
        self.join()


# --- HTTP and WebSocket on a TLS socket ---------------------------------------------------------

def read_response(sock):
    """One HTTP/1.1 answer with a Content-Length: (status, body)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed before an answer")
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed inside an answer")
        rest += chunk
    return status, rest[:length]


def post_request(path, body):
    payload = json.dumps(body).encode()
    return (f"POST {path} HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(payload)}\r\n\r\n").encode() + payload


def probe(server, source, timeout=3.0):
    """A newcomer's request on a fresh connection: seconds to the answer, or None."""
    start = time.monotonic()
    try:
        with server.connect(source, timeout) as s:
            s.sendall(PROBE)
            status, _ = read_response(s)
            return time.monotonic() - start if status == 200 else None
    except (OSError, ValueError, IndexError):
        return None


def sign_in(server, source, login, password, timeout=30.0):
    """A sign-in on a fresh connection: (status, seconds, data)."""
    start = time.monotonic()
    try:
        with server.connect(source, timeout) as s:
            s.sendall(post_request(LOGIN_PATH, {"login": login, "password": password}))
            status, body = read_response(s)
    except (OSError, ValueError, IndexError) as e:
        return f"error {type(e).__name__}", time.monotonic() - start, None
    data = None
    if status == 200:
        data = json.loads(body).get("data")
    return status, time.monotonic() - start, data


def ws_frame(opcode, payload, mask=b"\x11\x22\x33\x44"):
    n = len(payload)
    head = bytes([0x80 | opcode])
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + n.to_bytes(2, "big")
    else:
        head += bytes([0x80 | 127]) + n.to_bytes(8, "big")
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return head + mask + masked


def read_ws_frame(sock, buffer):
    """(opcode, payload, rest of buffer) of the next server frame."""
    def need(n):
        nonlocal buffer
        while len(buffer) < n:
            chunk = sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            buffer += chunk
    need(2)
    opcode, n = buffer[0] & 0x0F, buffer[1] & 0x7F
    at = 2
    if n == 126:
        need(4)
        n, at = int.from_bytes(buffer[2:4], "big"), 4
    elif n == 127:
        need(10)
        n, at = int.from_bytes(buffer[2:10], "big"), 10
    need(at + n)
    return opcode, buffer[at:at + n], buffer[at + n:]


# --- the floods that are never read -------------------------------------------------------------

def flood_unread(server, sock, block, total, limit_s=30.0):
    """Sends `block` until `total` bytes went or the server stops taking them."""
    sock.settimeout(2.0)
    sent, stop = 0, "all sent"
    start = time.monotonic()
    while sent < total:
        if time.monotonic() - start > limit_s:
            stop = f"time limit {limit_s:.0f} s"
            break
        try:
            sent += sock.send(block)
        except TimeoutError:
            stop = "server stopped reading"
            break
        except (OSError, ssl.SSLError) as e:
            stop = f"closed by server ({type(e).__name__})"
            break
    return sent, time.monotonic() - start, stop


def measure_unread(server, sock, block, total, hold_s=15.0):
    rss = RssSampler(server)
    time.sleep(1.0)
    before = server.rss_kb()
    rss.reset_peak()
    sent, took, stop = flood_unread(server, sock, block, total)
    time.sleep(hold_s / 2)
    newcomer = probe(server, "127.0.0.3")
    time.sleep(hold_s / 2)
    held = server.rss_kb()
    peak_open = rss.peak
    sock.close()
    time.sleep(3.0)
    after = server.rss_kb()
    rss.stop()
    return {
        "sent": f"{sent / 1048576:.1f} MB in {took:.1f} s ({stop})",
        "RSS before": f"{before / 1024:.0f} MB",
        "RSS peak": f"{max(peak_open, rss.peak) / 1024:.0f} MB",
        f"RSS {hold_s:.0f} s after, still open": f"{held / 1024:.0f} MB",
        "RSS 3 s after close": f"{after / 1024:.0f} MB",
        "newcomer meanwhile": "answered in %.0f ms" % (newcomer * 1000) if newcomer is not None
        else "not answered in 3 s",
    }


def scenario_pipelining(binary, cores):
    server = Server(binary, cores)
    try:
        probe(server, "127.0.0.3")
        sock = server.connect("127.0.0.2")
        block = PROBE * (16384 // len(PROBE))
        return measure_unread(server, sock, block, 4 * 1048576)
    finally:
        server.stop()


def scenario_pings(binary, cores):
    server = Server(binary, cores)
    try:
        status, _, data = sign_in(server, "127.0.0.3", OWNER, OWNER_PASSWORD)
        if status != 200:
            return {"error": f"sign-in {status}"}
        token, user_id = data["token"], data["user"]["id"]
        sock = server.connect("127.0.0.2")
        sock.sendall(("GET /zelto/ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      f"Authorization: Bearer {token}\r\n\r\n").encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                return {"error": "upgrade refused"}
            data += chunk
        head, buffer = data.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            return {"error": head.split(b"\r\n")[0].decode()}
        sock.sendall(ws_frame(0x1, json.dumps({"type": "auth", "user_id": user_id}).encode()))
        deadline = time.monotonic() + 5
        authed = False
        while time.monotonic() < deadline and not authed:
            opcode, payload, buffer = read_ws_frame(sock, buffer)
            authed = opcode == 0x1 and b"auth_ok" in payload
        if not authed:
            return {"error": "no auth_ok"}
        ping = ws_frame(0x9, b"p" * 125)
        block = ping * (16384 // len(ping))
        return measure_unread(server, sock, block, 64 * 1048576)
    finally:
        server.stop()


# --- slow bodies --------------------------------------------------------------------------------

TRICKLE_HEAD = (b"POST /zelto/api/v2.php?action=auth&sub=login HTTP/1.1\r\nHost: x\r\n"
                b"Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n")


def closed_within(sock, seconds):
    """Waits up to `seconds`; True when the server closed the connection meanwhile."""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0 and not sock.pending():
            return False
        if sock.pending() or select.select([sock], [], [], max(left, 0))[0]:
            try:
                sock.setblocking(False)
                if not sock.recv(65536):
                    return True
            except (ssl.SSLWantReadError, BlockingIOError):
                pass
            except (OSError, ssl.SSLError):
                return True
            finally:
                sock.setblocking(True)
        elif left <= 0:
            return False


def scenario_trickle(binary, cores, interval, limit):
    server = Server(binary, cores)
    try:
        sock = server.connect("127.0.0.2")
        sock.sendall(TRICKLE_HEAD + b"{")
        start = time.monotonic()
        survived = None
        while time.monotonic() - start < limit:
            if closed_within(sock, min(interval, limit - (time.monotonic() - start))):
                survived = time.monotonic() - start
                break
            try:
                sock.sendall(b" ")
            except (OSError, ssl.SSLError):
                survived = time.monotonic() - start
                break
        sock.close()
        return {f"trickling body (1 B every {interval:.0f} s) kept":
                f"> {limit:.0f} s" if survived is None else f"{survived:.1f} s"}
    finally:
        server.stop()


class TrickleSlot(threading.Thread):
    """One attacking connection: trickles a body; reopened 1 s after the server drops it."""

    def __init__(self, server, source, interval, end):
        super().__init__(daemon=True)
        self.server, self.source, self.interval, self.end = server, source, interval, end
        self.state, self.opened, self.dropped, self.failed = "new", 0, 0, 0
        self.start()

    def run(self):
        while time.monotonic() < self.end:
            self.state = "connecting"
            try:
                sock = self.server.connect(self.source, timeout=3.0)
                sock.sendall(TRICKLE_HEAD + b"{")
            except (OSError, ssl.SSLError):
                self.state = "refused"
                self.failed += 1
                time.sleep(1.0)
                continue
            self.state = "open"
            self.opened += 1
            with sock:
                while time.monotonic() < self.end:
                    if closed_within(sock, min(self.interval, self.end - time.monotonic())):
                        break
                    try:
                        sock.sendall(b" ")
                    except (OSError, ssl.SSLError):
                        break
                else:
                    return
            self.state = "dropped"
            self.dropped += 1
            time.sleep(1.0)


def scenario_lockout(binary, cores, interval, addresses):
    server = Server(binary, cores, nofile=128)
    try:
        warmup, duration = 8.0, 40.0
        end = time.monotonic() + warmup + duration + 2
        slots = [TrickleSlot(server, f"127.0.0.{2 + i % addresses}", interval, end)
                 for i in range(130)]
        time.sleep(warmup)
        results, open_counts, fds = [], [], []
        probe_start = time.monotonic()
        while time.monotonic() - probe_start < duration:
            t = time.monotonic()
            open_counts.append(sum(s.state == "open" for s in slots))
            fds.append(server.fds())
            results.append((t - probe_start, probe(server, "127.0.0.200", 3.0)))
            time.sleep(max(0.0, 2.0 - (time.monotonic() - t)))
        for s in slots:
            s.join(timeout=5)
        ok = [r for _, r in results if r is not None]
        longest, run_start = 0.0, None
        for t, r in results + [(duration, 0.0)]:
            if r is None and run_start is None:
                run_start = t
            elif r is not None and run_start is not None:
                longest, run_start = max(longest, t - run_start), None
        where = "1 address" if addresses == 1 else f"{addresses} addresses"
        return {
            f"{where}: attacker connections open":
                f"{min(open_counts)}-{max(open_counts)} of 130 "
                f"(server descriptors {min(fds)}-{max(fds)} of 128)",
            f"{where}: attacker reopenings after a drop":
                str(sum(s.dropped for s in slots)),
            f"{where}: newcomer answered": f"{len(ok)} / {len(results)}" + (
                f", median {statistics.median(ok) * 1000:.0f} ms" if ok else ""),
            f"{where}: newcomer's longest lock-out": f"{longest:.0f} s",
        }
    finally:
        server.stop()


# --- sign-ins -----------------------------------------------------------------------------------

def summary(times):
    if not times:
        return "none"
    times = sorted(times)
    p95 = times[min(len(times) - 1, int(round(0.95 * (len(times) - 1))))]
    return (f"median {statistics.median(times) * 1000:.0f} ms, p95 {p95 * 1000:.0f} ms, "
            f"max {times[-1] * 1000:.0f} ms")


def count(statuses):
    out = {}
    for s in statuses:
        out[s] = out.get(s, 0) + 1
    return ", ".join(f"{k}: {v}" for k, v in sorted(out.items(), key=lambda kv: str(kv[0])))


def scenario_guessing(binary, cores):
    server = Server(binary, cores, cheap=False)
    try:
        attacker = []
        end = time.monotonic() + 60.0

        def guess():
            i = 0
            while time.monotonic() < end and i < 60:
                t = time.monotonic()
                status, _, _ = sign_in(server, "127.0.0.2", OWNER, f"wrong-guess-{i}", 10.0)
                attacker.append(status)
                i += 1
                time.sleep(max(0.0, 1.0 - (time.monotonic() - t)))

        guesser = threading.Thread(target=guess, daemon=True)
        guesser.start()
        time.sleep(2.0)
        owner = []
        for _ in range(12):
            if time.monotonic() >= end:
                break
            t = time.monotonic()
            owner.append(sign_in(server, "127.0.0.3", OWNER, OWNER_PASSWORD, 10.0)[:2])
            time.sleep(max(0.0, 5.0 - (time.monotonic() - t)))
        guesser.join(timeout=15)
        ok = [s for st, s in owner if st == 200]
        return {
            "owner's sign-ins that succeeded":
                f"{len(ok)} / {len(owner)} ({count(st for st, _ in owner)})",
            "owner's sign-in time (successes)": summary(ok),
            "owner's sign-in time (all answers)": summary([s for _, s in owner]),
            "owner's tries (ms)": " ".join(f"{s * 1000:.0f}" for _, s in owner),
            "attacker's answers": count(attacker),
        }
    finally:
        server.stop()


def owner_sign_ins(server, n, spacing, source="127.0.0.3"):
    out = []
    for _ in range(n):
        t = time.monotonic()
        out.append(sign_in(server, source, OWNER, OWNER_PASSWORD, 30.0)[:2])
        time.sleep(max(0.0, spacing - (time.monotonic() - t)))
    return out


def scenario_flood(binary, cores, addresses=24):
    server = Server(binary, cores, cheap=False)
    try:
        calm = owner_sign_ins(server, 20, 0.5)
        stop_at = [time.monotonic() + 90.0]
        flood = []
        lock = threading.Lock()

        def flooder(k):
            source = f"127.0.1.{1 + k % addresses}"
            rng = random.Random(k)
            sock, n = None, 0
            while time.monotonic() < stop_at[0] and n < 20000:
                n += 1
                if rng.random() < 0.5:
                    request = post_request(LOGIN_PATH, {
                        "login": f"nobody{rng.randrange(10**9)}", "password": "guess-123456"})
                else:
                    request = post_request(REGISTER_PATH, {
                        "login": f"f{k}x{n}r{rng.randrange(10**6)}", "nick": "Flood",
                        "password": "flood-pass-123456"})
                try:
                    if sock is None:
                        sock = server.connect(source, 30.0)
                    sock.sendall(request)
                    status, _ = read_response(sock)
                except (OSError, ValueError, IndexError, ssl.SSLError) as e:
                    status = f"error {type(e).__name__}"
                    if sock:
                        sock.close()
                    sock = None
                    time.sleep(0.05)
                with lock:
                    flood.append(status)
            if sock:
                sock.close()

        threads = [threading.Thread(target=flooder, args=(k,), daemon=True) for k in range(48)]
        for t in threads:
            t.start()
        time.sleep(3.0)
        flood_start, before = time.monotonic(), len(flood)
        loaded = owner_sign_ins(server, 20, 1.0)
        # A person signing in now and then rather than every second, from an address of its own.
        paced = owner_sign_ins(server, 6, 5.0, "127.0.0.4")
        flood_took, flood_n = time.monotonic() - flood_start, len(flood) - before
        stop_at[0] = 0
        for t in threads:
            t.join(timeout=35)
        ok_calm = [s for st, s in calm if st == 200]
        ok_loaded = [s for st, s in loaded if st == 200]
        under = f"under a flood from {addresses} addresses"
        return {
            f"user's sign-in, no flood (before the {addresses}-address flood)":
                summary(ok_calm) + f" ({len(ok_calm)} / {len(calm)} ok)",
            f"user's sign-in {under}": summary(ok_loaded) +
                f" ({len(ok_loaded)} / {len(loaded)} ok)",
            f"user's answers {under}": count(st for st, _ in loaded) +
                "; all answers " + summary([s for _, s in loaded]),
            f"user's tries {under} (status:ms)":
                " ".join(f"{st}:{s * 1000:.0f}" for st, s in loaded),
            f"user signing in every 5 s {under}":
                f"{sum(st == 200 for st, _ in paced)} / {len(paced)} ok; " +
                " ".join(f"{st}:{s * 1000:.0f}" for st, s in paced),
            f"flood from {addresses} addresses answered":
                f"{flood_n / flood_took:.0f} requests/s ({count(flood)})",
        }
    finally:
        server.stop()


SCENARIOS = ["pipelining", "pings", "trickle", "lockout", "guessing", "flood"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("servers", nargs="+", help="[LABEL=]path to zelto-server")
    parser.add_argument("--cores", default="10,11")
    parser.add_argument("--only", nargs="*", choices=SCENARIOS, default=SCENARIOS)
    parser.add_argument("--trickle-interval", type=float, default=20.0)
    parser.add_argument("--trickle-limit", type=float, default=120.0)
    args = parser.parse_args()
    cores = {int(c) for c in args.cores.split(",")}
    os.sched_setaffinity(0, cores)
    servers = []
    for item in args.servers:
        label, _, path = item.rpartition("=")
        servers.append((label or path, path))

    rows, order = {}, []

    def record(scenario, label, result):
        for key, value in result.items():
            name = f"{scenario}: {key}"
            if name not in rows:
                rows[name] = {}
                order.append(name)
            rows[name][label] = value

    print(f"load average at start: {open('/proc/loadavg').read().split()[:3]}", flush=True)
    for scenario in args.only:
        for label, path in servers:
            t = time.monotonic()
            if scenario == "pipelining":
                result = scenario_pipelining(path, cores)
            elif scenario == "pings":
                result = scenario_pings(path, cores)
            elif scenario == "trickle":
                result = scenario_trickle(path, cores, args.trickle_interval, args.trickle_limit)
            elif scenario == "lockout":
                result = scenario_lockout(path, cores, args.trickle_interval, 1)
                result.update(scenario_lockout(path, cores, args.trickle_interval, 10))
            elif scenario == "guessing":
                result = scenario_guessing(path, cores)
            else:
                result = scenario_flood(path, cores, 24)
                result.update(scenario_flood(path, cores, 4))
            result["load average after"] = " ".join(open("/proc/loadavg").read().split()[:3])
            record(scenario, label, result)
            print(f"== {scenario} [{label}] ({time.monotonic() - t:.0f} s)", flush=True)
            for key, value in result.items():
                print(f"   {key}: {value}", flush=True)

    labels = [label for label, _ in servers]
    print()
    print("| figure | " + " | ".join(labels) + " |")
    print("|---|" + "---|" * len(labels))
    for name in order:
        print(f"| {name} | " + " | ".join(rows[name].get(l, "") for l in labels) + " |")


if __name__ == "__main__":
    sys.exit(main())
