#!/usr/bin/python3
"""Two people chat through the real program: a zelto-server and two zelto clients (two
processes, two accounts, each with its own profile), driven from outside through the
accessibility tree.

A sends a text; B sees it within 3 s; B reacts; A sees the reaction; A edits and deletes;
B sees both.  Run through run_gui.sh."""
import time

import pyatspi

from zelto_gui import run, step

BUTTON = pyatspi.ROLE_PUSH_BUTTON


def open_room(client, title):
    client.press(client.must(f"room {title}", name=title, timeout=20))
    client.must("composer", name="Сообщение", timeout=15)


def main(session):
    session.start_server()
    a = session.start_client("alice")
    b = session.start_client("bob")
    a.sign_in("alice", "alice-demo-1")
    b.sign_in("bob", "bob-demo-1")
    open_room(a, "zelto-demo")
    open_room(b, "zelto-demo")
    step("both opened the group room")

    text = "Привет из теста 42"
    a.fill("Сообщение", text)
    a.press(a.must("send button", name="Отправить", role=BUTTON))
    a.must("own message", name="Вы: " + text, timeout=10)
    # A shows it once the server has it: from then on B's poll (every 3 s) must bring it. What
    # the clock also counts is looking: one search of B's accessibility tree (slow on a busy
    # machine) and the pause between searches, so the bound adds the longest search seen.
    stored_at = time.time()
    seen, longest_search = None, 0.0
    while seen is None and time.time() - stored_at < 10:
        started = time.time()
        seen = b.find(contains=": " + text, timeout=0)
        longest_search = max(longest_search, time.time() - started)
        if seen is None:
            time.sleep(0.15)
    delay = time.time() - stored_at
    assert seen is not None, "B never showed A's message"
    step(f"B sees the message after {delay:.1f} s (longest search {longest_search:.1f} s)")
    assert delay <= 3.0 + 0.15 + longest_search, f"B saw it only after {delay:.1f} s"

    b.press(seen)  # a bubble's press action opens its menu
    b.press(b.must("reaction 👍", name="👍", role=BUTTON))
    # the demo room has chips of its own: look for this one inside the new message
    b.must("B's chip", name="👍 1", role=BUTTON, timeout=10, within=seen)
    a.must("the reaction at A", name="👍 1", role=BUTTON, timeout=10,
           within=a.must("own message", name="Вы: " + text))
    step("A sees B's reaction")

    a.press(a.must("own message", name="Вы: " + text))
    a.press(a.must("edit entry", name="Редактировать"))
    a.fill("Текст сообщения", "Исправлено")
    a.press(a.must("save", name="Сохранить", role=BUTTON))
    b.must("the edit at B", contains=": Исправлено", timeout=10)
    step("B sees the edit")

    a.press(a.must("edited message", name="Вы: Исправлено", timeout=10))
    a.press(a.must("delete entry", name="Удалить", role=pyatspi.ROLE_LIST_ITEM))
    dialog = a.must("delete dialog", name="Удалить сообщение?", role=pyatspi.ROLE_DIALOG)
    a.press(a.must("confirm", name="Удалить", role=BUTTON, within=dialog))
    b.must("the deletion at B", contains=": Сообщение удалено", timeout=10)
    b.gone("the text at B", contains="Исправлено", timeout=5)
    step("B sees the deletion")


if __name__ == "__main__":
    run(main)
