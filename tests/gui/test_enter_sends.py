#!/usr/bin/python3
"""Enter sends and Shift+Enter starts a new line, in the real program against a real
zelto-server, driven from outside through the accessibility tree and the keyboard.

A types a first line, Shift+Enter, a second line, Enter: one message with both lines appears,
the field is empty and still has the keyboard, so what is typed next lands in it. (A click
on "Отправить" keeps the keyboard in the field too; the view test covers that.)
Run through run_gui.sh."""
import subprocess
import time

import pyatspi

from zelto_gui import run, step

BUTTON = pyatspi.ROLE_PUSH_BUTTON


def keys(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "15" if text.isascii() else "120", text],
                   check=True)


def plain(text):
    """A field's text with the paragraph and line separators a text edit reports as new lines."""
    return text.replace("\u2029", "\n").replace("\u2028", "\n")


def wait_for(what, test, timeout=10):
    deadline = time.time() + timeout
    while not test():
        if time.time() > deadline:
            raise AssertionError(f"not seen: {what}")
        time.sleep(0.05)


def main(session):
    session.start_server()
    a = session.start_client("alice")
    a.sign_in("alice", "alice-demo-1")
    a.press(a.must("room zelto-demo", name="zelto-demo", timeout=20))
    field = a.must("composer", name="Сообщение", role=pyatspi.ROLE_TEXT, timeout=15)
    step("alice opened the group room")

    a.set_text(field, "first line")
    keys("shift+Return")
    type_text("second line")
    wait_for("two lines in the field", lambda: plain(a.text_of(field)) == "first line\nsecond line")
    # (a send would have emptied the field)
    step("Shift+Enter started a new line without sending")

    keys("Return")
    sent = a.must("the two-line message", contains="second line", role=pyatspi.ROLE_LIST_ITEM,
                  timeout=10)
    assert sent.name.startswith("Вы: first line") and sent.name.count("line") == 2, sent.name
    wait_for("the field emptied", lambda: a.text_of(field) == "")
    step("Enter sent the message and emptied the field")

    # the keyboard stayed in the field
    assert field.getState().contains(pyatspi.STATE_FOCUSED), "the field lost the focus"
    type_text("next")
    wait_for("typing goes on in the field", lambda: a.text_of(field) == "next")

    step("after Enter the typing goes on in the field")


if __name__ == "__main__":
    run(main)
