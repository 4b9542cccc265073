#!/usr/bin/python3
"""Two people chat through the real program: a zelto-server and two zelto clients (two
processes, two accounts), driven from outside through the accessibility tree.

A sends a text; B sees it within 3 s; B reacts; A sees the reaction; A edits and deletes;
B sees both.

Run it through tests/gui/run_two_clients.sh, which provides the display, the session bus and
the accessibility bus.  Arguments: <zelto binary> <zelto-server binary>.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi

ZELTO, SERVER = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix="zelto-gui-")
PROCS = []
FAILED = False


def log(text):
    print(text, flush=True)


def start_server():
    data = os.path.join(WORK, "server")
    proc = subprocess.Popen(
        [SERVER, "--listen", "127.0.0.1:0", "--data", data, "--seed-demo",
         "--password-cost", "minimal", "--no-request-log"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    PROCS.append(proc)
    deadline = time.time() + 30
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        match = re.search(r"listening on https://127\.0\.0\.1:(\d+)", line)
        if match:
            return int(match.group(1)), os.path.join(data, "tls", "ca.pem")
    raise RuntimeError("zelto-server did not start")


def start_client(name, port, ca_file):
    home = os.path.join(WORK, name)
    os.makedirs(home)
    conf = os.path.join(home, "zelto.conf")
    with open(conf, "w") as f:
        f.write(f"[server]\nhost=127.0.0.1:{port}\nca_file={ca_file}\n")
    env = dict(os.environ, XDG_DATA_HOME=home, XDG_CONFIG_HOME=home,
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    # Each client has a session bus and keyring of its own (the token is stored under one key),
    # while both report to the one accessibility bus given in AT_SPI_BUS_ADDRESS.
    proc = subprocess.Popen(
        ["dbus-run-session", "--", "sh", "-c",
         '/usr/bin/python3 "$3" "$AT_SPI_BUS_ADDRESS" & sleep 0.5; '
         'printf %s pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; '
         'exec "$0" --config "$1" -name "$2"', ZELTO, conf, name,
         os.path.join(os.path.dirname(os.path.abspath(__file__)), "a11y_bus_proxy.py")],
        env=env, stdout=open(os.path.join(home, "log.txt"), "w"), stderr=subprocess.STDOUT)
    PROCS.append(proc)
    return proc


def find_app(pid_hint, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() in pid_hint():
                    return app
            except Exception:
                pass
        time.sleep(0.3)
    seen = []
    for app in pyatspi.Registry.getDesktop(0):
        try:
            seen.append(f"{app.name}:{app.get_process_id()}")
        except Exception as e:
            seen.append(str(e))
    raise RuntimeError(f"client {sorted(pid_hint())} did not appear on the accessibility bus "
                       f"(seen: {', '.join(seen)})")


def children_pids(proc):
    """The pids below a dbus-run-session wrapper (the client itself)."""
    out = subprocess.run(["ps", "-eo", "pid,ppid,comm"], capture_output=True, text=True).stdout
    tree = {}
    for line in out.splitlines()[1:]:
        pid, ppid, comm = line.split(None, 2)
        tree.setdefault(int(ppid), []).append((int(pid), comm))
    found, todo = set(), [proc.pid]
    while todo:
        p = todo.pop()
        for child, comm in tree.get(p, []):
            todo.append(child)
            if comm.startswith("zelto"):
                found.add(child)
    return found


def walk(node, depth=0):
    if node is None or depth > 60:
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
        yield from walk(child, depth + 1)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find(app, name=None, role=None, contains=None, timeout=10, need_showing=True):
    deadline = time.time() + timeout
    while True:
        for node in walk(app):
            try:
                n = node.name or ""
                if name is not None and n != name:
                    continue
                if contains is not None and contains not in n:
                    continue
                if role is not None and node.getRole() != role:
                    continue
                if need_showing and not showing(node):
                    continue
                return node
            except Exception:
                continue
        if time.time() > deadline:
            return None
        time.sleep(0.2)


def must(app, what, **kw):
    node = find(app, **kw)
    if node is None:
        raise AssertionError(f"{what}: not found")
    return node


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "Press", "click", "activate", "showMenu"):
            action.doAction(i)
            return
    action.doAction(0)


def focus_window(node):
    """Moves the pointer into the node's window: without a window manager the keyboard goes to
    the window under the pointer."""
    ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(ext.x + ext.width // 2, ext.y + ext.height // 2, "abs")
    time.sleep(0.2)


def type_text(node, text):
    focus_window(node)
    node.queryComponent().grabFocus()
    time.sleep(0.3)
    for ch in text:
        if ch == "\n":
            pyatspi.Registry.generateKeyboardEvent(0xff0d, None, pyatspi.KEY_SYM)
        else:
            pyatspi.Registry.generateKeyboardEvent(ord(ch) if ord(ch) < 256 else 0x1000000 + ord(ch),
                                                   None, pyatspi.KEY_SYM)
        time.sleep(0.03)
    time.sleep(0.3)


def select_all(node):
    focus_window(node)
    node.queryComponent().grabFocus()
    pyatspi.Registry.generateKeyboardEvent(0xffe3, None, pyatspi.KEY_PRESS)  # Control_L
    pyatspi.Registry.generateKeyboardEvent(ord("a"), None, pyatspi.KEY_SYM)
    pyatspi.Registry.generateKeyboardEvent(0xffe3, None, pyatspi.KEY_RELEASE)
    time.sleep(0.2)


def sign_in(app, login, password):
    type_text(must(app, "login field", name="Логин"), login)
    type_text(must(app, "password field", name="Пароль"), password)
    press(must(app, "sign-in button", name="Войти", role=pyatspi.ROLE_PUSH_BUTTON))


def open_room(app, title):
    press(must(app, f"room {title}", name=title, timeout=20))
    must(app, "composer", name="Сообщение", timeout=15)


def step(text):
    log("• " + text)


def main():
    port, ca = start_server()
    step(f"server on port {port}")
    a = start_client("alice", port, ca)
    b = start_client("bob", port, ca)
    app_a = find_app(lambda: children_pids(a))
    app_b = find_app(lambda: children_pids(b))
    step("both clients are on the accessibility bus")

    sign_in(app_a, "alice", "alice-demo-1")
    sign_in(app_b, "bob", "bob-demo-1")
    open_room(app_a, "zelto-demo")
    open_room(app_b, "zelto-demo")
    step("both opened the group room")

    text = "Привет из теста 42"
    type_text(must(app_a, "composer", name="Сообщение"), text)
    press(must(app_a, "send", name="Отправить"))
    sent_at = time.time()
    must(app_a, "own message", name="Вы: " + text, timeout=10)
    seen = find(app_b, contains=": " + text, timeout=10)
    assert seen is not None, "B did not see A's message"
    delay = time.time() - sent_at
    step(f"B sees the message after {delay:.1f} s")
    assert delay <= 3.5, f"B saw it only after {delay:.1f} s"

    press(seen)  # the bubble's press action opens the message menu
    press(must(app_b, "reaction 👍", name="👍", role=pyatspi.ROLE_PUSH_BUTTON))
    must(app_b, "B's chip", name="👍 1", timeout=10)
    must(app_a, "A sees the reaction", name="👍 1", timeout=10)
    step("A sees B's reaction")

    press(must(app_a, "own message", name="Вы: " + text))
    press(must(app_a, "edit entry", name="Редактировать"))
    field = must(app_a, "edit field", name="Текст сообщения")
    select_all(field)
    type_text(field, "Исправлено")
    press(must(app_a, "save", name="Сохранить"))
    must(app_b, "B sees the edit", name="Алиса: Исправлено", timeout=10)
    step("B sees the edit")

    press(must(app_a, "edited message", name="Вы: Исправлено", timeout=10))
    press(must(app_a, "delete entry", name="Удалить", role=pyatspi.ROLE_MENU_ITEM))
    dialog = must(app_a, "delete dialog", name="Удалить сообщение?")
    press(must(dialog, "confirm", name="Удалить", role=pyatspi.ROLE_PUSH_BUTTON))
    must(app_b, "B sees the deletion", name="Алиса: Сообщение удалено", timeout=10)
    step("B sees the deletion")


if __name__ == "__main__":
    try:
        main()
        log("two clients: 1 passed, 0 failed")
        code = 0
    except Exception as e:
        log(f"FAILED: {e}")
        for name in ("alice", "bob"):
            path = os.path.join(WORK, name, "log.txt")
            if os.path.exists(path):
                log(f"--- {name} log (tail) ---")
                log("".join(open(path).readlines()[-30:]))
        code = 1
    finally:
        for proc in PROCS:
            try:
                proc.send_signal(signal.SIGTERM)
                proc.wait(timeout=5)
            except Exception:
                proc.kill()
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(code)
