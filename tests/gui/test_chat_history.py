#!/usr/bin/python3
"""Older history through the real program: a room holds more than one page of messages; the
newest page shows on opening, and scrolling up to the top brings the older ones, the view
staying where it was while they arrive.  Run through run_gui.sh."""
import time

import pyatspi

from zelto_gui import run, step, walk

BUTTON = pyatspi.ROLE_PUSH_BUTTON


def main(session):
    session.start_server()
    # 60 messages from Bob on top of the demo room's own: more than the 50 of a page
    token = session.sign_in_api("bob", "bob-demo-1")
    for i in range(1, 61):
        session.api("POST", "action=messages",
                    {"code": "zelto-demo", "type": "text", "content": f"старое {i:03}"}, token)
    step("60 messages written")

    a = session.start_client("alice")
    a.sign_in("alice", "alice-demo-1")
    a.press(a.must("room zelto-demo", name="zelto-demo", timeout=20))
    a.must("composer", name="Сообщение", timeout=15)
    messages = a.must("message list", name="Сообщения", role=pyatspi.ROLE_LIST)
    newest = a.must("newest message", contains=": старое 060", timeout=10)
    assert a.on_screen(newest, messages), "the room did not open at its newest message"
    assert a.find(contains=": старое 010", timeout=0) is None, "more than one page on opening"
    step("opened at the newest message, one page loaded")

    # Up to the top of the loaded page, a few lines at a time: reaching the top asks for the
    # page before, and the rows shown stay in place while it arrives.
    # One wheel click at a time: a burst of clicks flings the list, which can carry it past
    # the rows this looks for before it looks again.
    older_names = {f"Боб: старое {i:03}" for i in range(1, 11)}

    def older_row():
        for node in walk(messages):
            try:
                if node.name in older_names:
                    return node
            except Exception:
                continue
        return None

    deadline = time.time() + 90
    while older_row() is None:
        assert time.time() < deadline, "the older page never arrived"
        a.wheel(messages, 1)
        time.sleep(0.2)
    older = older_row()
    step("the older page arrived")
    kept = a.must("the former first row", contains=": старое 011")
    assert a.on_screen(kept, messages), "the view jumped when the older page arrived"

    # and further up, the very first of them
    deadline = time.time() + 60
    while a.find(contains=": старое 001", timeout=0) is None or \
            not a.on_screen(a.find(contains=": старое 001", timeout=0), messages):
        assert time.time() < deadline, "the oldest message never came on screen"
        a.wheel(messages, 10)
    step("the oldest message is on screen")
    # every row the list holds now is a different message: none of the older page twice
    rows = [node.name for node in walk(messages)
            if node.getRole() == pyatspi.ROLE_LIST_ITEM and ": старое " in node.name]
    twice = sorted({name for name in rows if rows.count(name) > 1})
    assert not twice, f"rows shown twice: {twice}"
    assert older.name in rows, f"{older.name!r} is gone from the list"


if __name__ == "__main__":
    run(main)
