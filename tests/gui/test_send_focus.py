#!/usr/bin/python3
"""A send over a slow link while the window loses and regains the focus: the message arrives
once, no error notice appears and the text does not come back into the composer. Also two
sends in quick succession.  Run through run_gui.sh."""
import subprocess

import pyatspi

from zelto_gui import run, step

BUTTON = pyatspi.ROLE_PUSH_BUTTON


def other_window():
    """Another program's window beside the client's (a clock), for the keyboard to go to."""
    clock = subprocess.Popen(["xclock", "-geometry", "200x200+900+300"])
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--class", "xclock"],
                           capture_output=True, text=True, check=True, timeout=30).stdout.split()
    return clock, found[0]


def away_and_back(client, node, elsewhere):
    """The keyboard goes to the other window (as when the user switches to another program),
    so the client's window is deactivated and the field loses the keyboard; then the keyboard
    comes back and the field has it again."""
    own = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(client.proc.pid)],
                         capture_output=True, text=True, check=True).stdout.split()[0]
    subprocess.run(["xdotool", "mousemove", "1000", "400"], check=True)
    subprocess.run(["xdotool", "windowfocus", elsewhere], check=True)
    client.wait_focused(node, False)
    # (the program's own request for the keyboard would be older than the switch, which the
    # display then ignores: the switch back is made the same way)
    subprocess.run(["xdotool", "windowfocus", own], check=True)
    client.focus(node)


def settled(client):
    """Waits until no send is on its way any more (each has arrived or failed)."""
    client.gone("a send on its way", contains="Отправляется...", timeout=30)


def main(session):
    session.start_server()
    clock, elsewhere = other_window()
    session.procs.append(clock)
    port = session.start_slow_link(0.6)  # each request held 0.6 s on its way out
    a = session.start_client("alice", port=port)
    a.sign_in("alice", "alice-demo-1", timeout=60)
    a.press(a.must("room zelto-demo", name="zelto-demo", timeout=30))
    composer = a.must("composer", name="Сообщение", timeout=30)
    a.must("a demo message", contains=": ", role=pyatspi.ROLE_LIST_ITEM, timeout=30)
    step("room open over the slow link")

    first = "Sent across a focus change"
    a.fill("Сообщение", first)
    a.press(a.must("send button", name="Отправить", role=BUTTON))
    away_and_back(a, composer, elsewhere)  # while the send is on its way
    a.must("the message", name="Вы: " + first, timeout=20)
    step("delivered while the focus went away and back")

    # two sends one right after the other, with the focus leaving again in between
    second, third = "Second quick one", "Third quick one"
    a.fill("Сообщение", second)
    a.press(a.must("send button", name="Отправить", role=BUTTON))
    a.fill("Сообщение", third)
    a.press(a.must("send button", name="Отправить", role=BUTTON))
    away_and_back(a, composer, elsewhere)
    a.must("second", name="Вы: " + second, timeout=20)
    a.must("third", name="Вы: " + third, timeout=20)
    step("both quick sends delivered")

    settled(a)
    # (a failed send would show its notice within a frame of its result)
    assert a.find(contains="Произошла ошибка", timeout=1) is None, "an error notice appeared"
    assert a.text_of(composer) == "", f"the composer holds {a.text_of(composer)!r}"
    assert a.find(name="Повторить", role=BUTTON, timeout=0) is None, "a send shows as failed"
    for text in (first, second, third):
        assert a.count("Вы: " + text) == 1, f"{text!r} shows more than once"
    step("no error, no text given back, no duplicate")


if __name__ == "__main__":
    run(main)
