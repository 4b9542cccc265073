"""Drives the real program from outside through the accessibility tree: starts a zelto-server
and zelto clients, finds controls by their accessible names and operates them.

Used by the GUI tests in this folder; they run through run_gui.sh, which provides the virtual
display, the session bus with the accessibility bus and an unlocked keyring.
"""
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

import pyatspi
from gi.repository import GLib


def log(text):
    print(text, flush=True)


_STARTED = time.time()


def step(text):
    log(f"• {time.time() - _STARTED:5.1f} s  {text}")


class Session:
    """One test's processes and scratch folder; everything is stopped and removed at the end."""

    def __init__(self, zelto, server):
        self.zelto = zelto
        self.server = server
        self.work = tempfile.mkdtemp(prefix="zelto-gui-")
        self.procs = []
        self.logs = []
        self.port = None
        self.ca_file = None
        self._clients = 0

    def start_server(self):
        data = os.path.join(self.work, "server")
        out = os.path.join(self.work, "server.log")
        proc = subprocess.Popen(
            [self.server, "--listen", "127.0.0.1:0", "--data", data, "--seed-demo",
             "--password-cost", "minimal"],
            stdout=open(out, "w"), stderr=subprocess.STDOUT)
        self.procs.append(proc)
        self.logs.append(("server", out))
        deadline = time.time() + 30
        while time.time() < deadline:
            if proc.poll() is not None:
                break
            match = re.search(r"listening on https://127\.0\.0\.1:(\d+)", open(out).read())
            if match:
                self.port = int(match.group(1))
                self.ca_file = os.path.join(data, "tls", "ca.pem")
                return
            time.sleep(0.1)
        raise RuntimeError("zelto-server did not start:\n" + open(out).read())

    def api(self, method, query, body=None, token=None):
        """One call of the server's JSON protocol, straight to the server; returns `data`."""
        context = ssl.create_default_context(cafile=self.ca_file)
        request = urllib.request.Request(
            f"https://localhost:{self.port}/zelto/api/v2.php?{query}", method=method,
            data=json.dumps(body).encode() if body is not None else None,
            headers={"Content-Type": "application/json", "Accept": "application/json"})
        if token:
            request.add_header("Authorization", "Bearer " + token)
        with urllib.request.urlopen(request, context=context, timeout=10) as answer:
            envelope = json.load(answer)
        if not envelope.get("success"):
            raise RuntimeError(f"{query}: {envelope}")
        return envelope.get("data") or {}

    def sign_in_api(self, login, password):
        return self.api("POST", "action=auth&sub=login",
                        {"login": login, "password": password})["token"]

    def start_slow_link(self, delay):
        """A TCP relay in front of the server that holds every chunk the client sends for
        `delay` seconds, as a slow link does; returns the port clients use instead."""
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        target = self.port

        def pump(src, dst, hold):
            try:
                while True:
                    chunk = src.recv(65536)
                    if not chunk:
                        break
                    if hold:
                        time.sleep(hold)
                    dst.sendall(chunk)
            except OSError:
                pass
            for end in (src, dst):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        def serve():
            while True:
                try:
                    client, _ = listener.accept()
                except OSError:
                    return
                upstream = socket.create_connection(("127.0.0.1", target))
                threading.Thread(target=pump, args=(client, upstream, delay), daemon=True).start()
                threading.Thread(target=pump, args=(upstream, client, 0), daemon=True).start()

        threading.Thread(target=serve, daemon=True).start()
        self._relays = getattr(self, "_relays", []) + [listener]
        return listener.getsockname()[1]

    def start_client(self, profile, port=None):
        """A client with its own profile (its own stored sign-in) in a window of its own place
        on the screen, so two clients never cover each other; `port` reaches the server through
        a relay instead of directly."""
        home = os.path.join(self.work, profile)
        os.makedirs(home)
        conf = os.path.join(home, "zelto.conf")
        with open(conf, "w") as f:
            f.write(f"[server]\nhost=localhost:{port or self.port}\nca_file={self.ca_file}\n")
        env = dict(os.environ, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        out = os.path.join(home, "log.txt")
        x = 20 + 620 * self._clients
        self._clients += 1
        proc = subprocess.Popen(
            [self.zelto, "--config", conf, "--profile", profile,
             "-geometry", f"600x760+{x}+20"],
            env=env, stdout=open(out, "w"), stderr=subprocess.STDOUT)
        self.procs.append(proc)
        self.logs.append((profile, out))
        return Client(proc, profile)

    def start_again(self, profile, *arguments, timeout=20):
        """A second start of a client's profile with more arguments (a zelto:// link): it
        should hand them to the running client and end at once. Returns its exit code."""
        home = os.path.join(self.work, profile)
        conf = os.path.join(home, "zelto.conf")
        env = dict(os.environ, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home)
        out = os.path.join(home, "second-start.txt")
        self.logs.append((profile + " (second start)", out))
        done = subprocess.run([self.zelto, "--config", conf, "--profile", profile, *arguments],
                              env=env, stdout=open(out, "w"), stderr=subprocess.STDOUT,
                              timeout=timeout)
        return done.returncode

    def close(self):
        for relay in getattr(self, "_relays", []):
            relay.close()
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def dump_logs(self):
        for name, path in self.logs:
            if os.path.exists(path):
                log(f"--- {name} log (tail) ---")
                log("".join(open(path, errors="replace").readlines()[-30:]))


def walk(node, depth=0, only_showing=False):
    """The node and everything below it; with `only_showing`, hidden branches (pages under
    the current one, closed popups) are skipped whole, which keeps the many bus calls down."""
    if node is None or depth > 80:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if only_showing and not showing(child):
            continue
        yield from walk(child, depth + 1, only_showing)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


class Client:
    def __init__(self, proc, name):
        self.proc = proc
        self.name = name
        self._app = None
        self._queries = {}  # id(node) -> (node, how it was found), for press

    @property
    def app(self):
        if self._app is None:
            self._app = self._find_app()
        return self._app

    def _find_app(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"client {self.name} exited with {self.proc.returncode}")
            for app in pyatspi.Registry.getDesktop(0):
                try:
                    if app is not None and app.get_process_id() == self.proc.pid:
                        return app
                except Exception:
                    pass
            time.sleep(0.2)
        raise RuntimeError(f"client {self.name} did not appear on the accessibility bus")

    def find(self, name=None, role=None, contains=None, description=None, timeout=10,
             within=None):
        """The first showing node with that exact name / name part / role / description,
        or None."""
        deadline = time.time() + timeout
        while True:
            for node in walk(within or self.app, only_showing=True):
                try:
                    n = node.name or ""
                    if name is not None and n != name:
                        continue
                    if contains is not None and contains not in n:
                        continue
                    if role is not None and node.getRole() != role:
                        continue
                    if description is not None and node.description != description:
                        continue
                    return node
                except Exception:
                    continue
            if time.time() > deadline:
                return None
            time.sleep(0.15)

    def must(self, what, **kw):
        t0 = time.time()
        node = self.find(**kw)
        if os.environ.get("ZELTO_GUI_TRACE"):
            log(f"    {what}: {time.time() - t0:.2f} s")
        if node is None:
            names = sorted({f"{n.name}/{n.getRoleName()}/{int(showing(n))}" for n in walk(self.app)
                            if n.name})
            raise AssertionError(f"{self.name}: {what} not found; showing: {names}")
        self._queries[id(node)] = (node, kw)
        return node

    def gone(self, what, timeout=10, **kw):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.find(timeout=0, **kw) is None:
                return
            time.sleep(0.15)
        raise AssertionError(f"{self.name}: {what} still shown")

    def press(self, node, _again=3):
        try:
            action = node.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
        except GLib.GError as error:
            # The view was rebuilt between finding the node and pressing it (a list refreshed
            # by a live update): find it again by what it was found with.
            found = self._queries.get(id(node))
            if "No such object" not in str(error) or found is None or _again == 0:
                raise
            log(f"    (found {found[1]} again: the view was rebuilt)")
            time.sleep(0.2)
            return self.press(self.must("node again", **found[1]), _again - 1)
        index = None
        for wanted in ("press", "Press", "click", "activate", "toggle", "showMenu"):
            if wanted in names:
                index = names.index(wanted)
                break
        if index is None:
            if not names:
                raise AssertionError(f"{self.name}: {node.name!r} has no action")
            index = 0
        try:
            action.doAction(index)
        except GLib.GError as error:
            # The program runs the action before it answers; an action that opens a screen can
            # take longer than the accessibility client waits for the answer (under 1 s) on a
            # busy machine. The action was delivered all the same: what it did is checked by
            # the next step; a program that died fails there.
            if "Did not receive a reply" not in str(error):
                raise
            log(f"    (late answer to pressing {node.name!r})")

    @staticmethod
    def frame_of(node):
        frame = node
        while frame is not None and frame.getRole() != pyatspi.ROLE_FRAME:
            frame = frame.parent
        return frame

    def wait_focused(self, node, focused, timeout=10):
        """Waits until the node has (or no longer has) the keyboard. A window that is left
        takes the keyboard from its focused item and gives it back when it is active again."""
        deadline = time.time() + timeout
        while node.getState().contains(pyatspi.STATE_FOCUSED) != focused:
            if time.time() > deadline:
                raise AssertionError(f"{self.name}: {node.name!r} "
                                     f"{'did not get' if focused else 'kept'} the keyboard")
            time.sleep(0.05)

    def focus(self, node):
        """Gives the node the keyboard: the pointer goes into its window (without a window
        manager the keyboard follows the pointer), then the node takes the focus."""
        frame = self.frame_of(node)
        ext = (frame or node).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # (no --sync: it waits for a motion that never comes when the pointer is there already)
        subprocess.run(["xdotool", "mousemove", str(ext.x + 8), str(ext.y + 8)], check=True)
        # A window that brought itself to the front (a handed-over link) holds the X focus
        # outright, and the keyboard no longer follows the pointer: give it to this window.
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                  str(self.proc.pid)], capture_output=True, text=True).stdout
        for window in windows.split():
            subprocess.run(["xdotool", "windowfocus", window], stderr=subprocess.DEVNULL)
        node.queryComponent().grabFocus()
        deadline = time.time() + 5
        while not node.getState().contains(pyatspi.STATE_FOCUSED):
            if time.time() > deadline:
                raise AssertionError(f"{self.name}: {node.name!r} does not take the focus")
            time.sleep(0.05)

    def count(self, name, within=None):
        """How many showing nodes carry exactly this name."""
        total = 0
        for node in walk(within or self.app, only_showing=True):
            try:
                if node.name == name:
                    total += 1
            except Exception:
                continue
        return total

    @staticmethod
    def extents(node):
        return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)

    def on_screen(self, node, view):
        """The node lies (at least half) inside the view's visible rectangle."""
        a, b = self.extents(node), self.extents(view)
        middle = a.y + a.height / 2
        return b.y <= middle <= b.y + b.height and a.height > 0

    def wheel(self, node, clicks, up=True):
        """Turns the mouse wheel over the middle of the node."""
        ext = self.extents(node)
        subprocess.run(["xdotool", "mousemove", str(ext.x + ext.width // 2),
                        str(ext.y + ext.height // 2)], check=True)
        subprocess.run(["xdotool", "click", "--repeat", str(clicks), "--delay", "30",
                        "4" if up else "5"], check=True)

    @staticmethod
    def text_of(node):
        return node.queryText().getText(0, -1)

    def set_text(self, node, text):
        """Replaces a field's text: a Latin text is typed with the keyboard, as a user would;
        any other goes in through the clipboard (see paste)."""
        if not text.isascii():
            self.paste(node, text)
            return
        # On a busy machine a key can still be lost: then the field is cleared and typed again,
        # slower.
        # A password field shows (and reports) one bullet per character.
        hidden = node.getRole() == pyatspi.ROLE_PASSWORD_TEXT
        for delay in (15, 60, 150):
            self.focus(node)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"],
                           check=True)
            subprocess.run(["xdotool", "type", "--delay", str(delay), text], check=True)
            if self._holds(node, text, hidden):
                return
            log(f"    (typed into {node.name!r} again: it held {self.text_of(node)!r})")
        raise AssertionError(f"{self.name}: field {node.name!r} holds {self.text_of(node)!r}, "
                             f"not {text!r}")

    def paste(self, node, text):
        """Replaces a field's text with Ctrl+V from the clipboard. Typing a non-Latin text with
        xdotool maps each character onto a spare key first, and a busy program can read the key
        before the new mapping has reached it: characters got lost. Ctrl+V needs no remapping."""
        hidden = node.getRole() == pyatspi.ROLE_PASSWORD_TEXT
        for _ in range(3):
            self.focus(node)
            # xclip keeps serving the clipboard from the background until another program
            # takes it over (the next paste) or the display ends.
            subprocess.run(["xclip", "-selection", "clipboard", "-in"], input=text.encode(),
                           check=True)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+v"],
                           check=True)
            if self._holds(node, text, hidden):
                return
            log(f"    (pasted into {node.name!r} again: it held {self.text_of(node)!r})")
        raise AssertionError(f"{self.name}: field {node.name!r} holds {self.text_of(node)!r}, "
                             f"not {text!r}")

    def _holds(self, node, text, hidden, timeout=5):
        """Waits until the field holds the text (a password field: as many bullets)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            now = self.text_of(node)
            if now == text or (hidden and len(now) == len(text)):
                return True
            time.sleep(0.05)
        return False

    def sign_in(self, login, password, timeout=30):
        """Waits for the sign-in form and signs in with the given account."""
        self.must("sign-in form", name="Создать аккаунт", role=pyatspi.ROLE_PUSH_BUTTON,
                  timeout=timeout)
        self.fill("Логин", login)
        self.fill("Введите пароль", password)
        self.press(self.must("sign-in button", name="Войти", role=pyatspi.ROLE_PUSH_BUTTON))

    def fill(self, field_name, text, within=None):
        """Types into the field with that accessible name; a password field reports no name
        (only its hint as the description), so `field_name` may also be that hint."""
        field = self.find(name=field_name, role=pyatspi.ROLE_TEXT, within=within, timeout=0)
        if field is None:
            field = self.find(description=field_name, role=pyatspi.ROLE_PASSWORD_TEXT,
                              within=within, timeout=0)
        if field is None:
            field = self.find(name=field_name, role=pyatspi.ROLE_PASSWORD_TEXT, within=within,
                              timeout=0)
        if field is None:
            field = self.must(f"field {field_name}", name=field_name, role=pyatspi.ROLE_TEXT,
                              within=within)
        self.set_text(field, text)


def run(main):
    """Runs `main(session)` with the binaries from the command line; prints the outcome and exits
    with 0 when it passed."""
    zelto, server = sys.argv[1], sys.argv[2]
    session = Session(zelto, server)
    started = time.time()
    try:
        main(session)
        log(f"passed in {time.time() - started:.1f} s")
        code = 0
    except Exception:
        log("FAILED:\n" + traceback.format_exc())
        shot = os.path.join(tempfile.gettempdir(),
                            os.path.basename(sys.argv[0]).replace(".py", "-failure.png"))
        if subprocess.run(["import", "-window", "root", shot],
                          stderr=subprocess.DEVNULL).returncode == 0:
            log(f"screen at the failure: {shot}")
        session.dump_logs()
        code = 1
    finally:
        session.close()
    sys.exit(code)
