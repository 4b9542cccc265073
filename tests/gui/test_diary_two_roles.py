#!/usr/bin/python3
"""The school diary with two people at once, through the real program against a real
zelto-server with its demo school: the demo teacher picks a pupil, gives a grade and sets
homework; a second client signed in to the diary as that pupil sees the new grade in the grades
tab and the homework in the homework tab; the teacher deletes the grade and the pupil's next
refresh no longer shows it.  Run through run_gui.sh."""
import datetime
import subprocess
import time

import pyatspi

from zelto_gui import run, step, walk

BUTTON = pyatspi.ROLE_PUSH_BUTTON


def open_diary(session, client, profile, login, password, diary_login, diary_password):
    client.fill("Логин", login)
    client.fill("Введите пароль", password)
    client.press(client.must("sign-in button", name="Войти", role=BUTTON, timeout=30))
    client.must("rooms screen", name="Профиль", role=BUTTON, timeout=20)
    code = session.start_again(profile, "zelto://ombrel")
    assert code == 0, f"the second start ended with {code} instead of handing over the link"
    client.must("diary sign-in", name="Школьный дневник", timeout=20)
    client.fill("Логин", diary_login)
    client.fill("Пароль", diary_password)
    client.press(client.must("diary sign-in button", name="Войти", role=BUTTON))
    return client.must("the diary's tabs", name="Разделы дневника", timeout=20)


def in_tab(client, page, name=None, contains=None, timeout=0):
    """The nodes of the shown tab page `page` with that name or name part, whether scrolled into
    view or not (a long list shows only its first cards)."""
    deadline = time.time() + timeout
    while True:
        tab = client.find(name=page, role=pyatspi.ROLE_PAGE_TAB, timeout=0)
        found = [n for n in walk(tab)
                 if (name is None or n.name == name)
                 and (contains is None or contains in (n.name or ""))] if tab else []
        if found or time.time() >= deadline:
            return found
        time.sleep(0.2)


def grade_chips(client, name, timeout=0):
    """The chips of grades with that name ("Оценка 5, 17.12.2026") in the grades tab."""
    return in_tab(client, "Оценки", name=name, timeout=timeout)


def refresh(client):
    """F5 in the client's window, which gets the keyboard first."""
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(client.proc.pid)],
                             capture_output=True, text=True).stdout.split()
    for window in windows:
        subprocess.run(["xdotool", "mousemove", "--window", window, "20", "20"], check=True)
        subprocess.run(["xdotool", "windowfocus", window], check=True)
    subprocess.run(["xdotool", "key", "F5"], check=True)


def right_click(node):
    ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(ext.x + ext.width // 2),
                    str(ext.y + ext.height // 2), "click", "3"], check=True)


def main(session):
    session.start_server()
    teacher = session.start_client("teacher")
    pupil = session.start_client("pupil")

    teacher_bar = open_diary(session, teacher, "teacher", "alice", "alice-demo-1",
                             "teacher", "teacher-demo-1")
    pupil_bar = open_diary(session, pupil, "pupil", "bob", "bob-demo-1",
                           "petya", "petya-demo-1")
    step("the teacher and the pupil are in the diary")

    today = datetime.date.today().strftime("%d.%m.%Y")
    chip = f"Оценка 5, {today}"

    # What the pupil has before: today's fives (the demo school may have some already).
    pupil.press(pupil.must("pupil's grades tab", name="Оценки", within=pupil_bar))
    pupil.must("pupil's grades", name="Успеваемость", timeout=20)
    before = len(grade_chips(pupil, chip, timeout=2))

    teacher.press(teacher.must("teacher's grades tab", name="Оценки", within=teacher_bar))
    teacher.press(teacher.must("pick a pupil", name="Выбрать ученика", role=BUTTON, timeout=15))
    teacher.must("pupil sheet", name="Выбери ученика", timeout=15)
    teacher.press(teacher.must("the demo pupil", contains="Пётр Соколов", role=BUTTON, timeout=15))
    teacher.press(teacher.must("give a grade", name="Выставить оценку", role=BUTTON, timeout=15))
    teacher.must("grade dialog", name="Новая оценка", timeout=15)
    teacher.press(teacher.must("save the grade", name="Сохранить", role=BUTTON))
    teacher.gone("grade dialog", name="Новая оценка", timeout=15)
    new_chip = None
    deadline = time.time() + 20
    while new_chip is None and time.time() < deadline:
        chips = grade_chips(teacher, chip, timeout=1)
        new_chip = chips[0] if len(chips) > before else None
    assert new_chip is not None, "the teacher's list does not show the new grade"
    step("the teacher gave Пётр Соколов a five today")

    teacher.press(teacher.must("teacher's homework tab", name="Домашка", within=teacher_bar))
    teacher.press(teacher.must("set homework", name="Задать домашнее задание", role=BUTTON,
                               timeout=15))
    description = f"Read pages {int(time.time()) % 1000} to 40"
    teacher.fill("Описание задания", description)
    teacher.press(teacher.must("create homework", name="Создать", role=BUTTON))
    assert in_tab(teacher, "Домашние задания", contains=description, timeout=20), \
        "the teacher's list does not show the new homework"
    step("the teacher set homework for 5А")

    # The pupil's refresh shows both.
    pupil.press(pupil.must("pupil's homework tab", name="Домашка", within=pupil_bar))
    pupil.press(pupil.must("refresh homework", name="Обновить", role=BUTTON, timeout=15))
    assert in_tab(pupil, "Домашние задания", contains=description, timeout=20), \
        "the pupil does not see the new homework"
    step("the pupil sees the homework")

    pupil.press(pupil.must("pupil's grades tab", name="Оценки", within=pupil_bar))
    pupil.must("pupil's grades", name="Успеваемость", timeout=20)
    deadline = time.time() + 30
    while len(grade_chips(pupil, chip, timeout=1)) <= before and time.time() < deadline:
        refresh(pupil)
        time.sleep(1)
    assert len(grade_chips(pupil, chip)) == before + 1, "the pupil does not see the new grade"
    step("the pupil sees the new grade")

    # The teacher deletes it (a right click on the chip, as on a desktop).
    teacher.press(teacher.must("teacher's grades tab", name="Оценки", within=teacher_bar))
    chips = grade_chips(teacher, chip, timeout=10)
    assert len(chips) == before + 1, f"the teacher's list shows {len(chips)} of today's fives"
    right_click(chips[-1])
    deadline = time.time() + 20
    while len(grade_chips(teacher, chip, timeout=1)) > before and time.time() < deadline:
        pass
    assert len(grade_chips(teacher, chip)) == before, "the grade is still at the teacher's"
    step("the teacher deleted the grade")

    pupil.must("pupil's grades", name="Успеваемость", timeout=20)
    deadline = time.time() + 30
    while len(grade_chips(pupil, chip, timeout=1)) > before and time.time() < deadline:
        refresh(pupil)
        time.sleep(1)
    assert len(grade_chips(pupil, chip)) == before, "the pupil still sees the deleted grade"
    step("the pupil's refresh no longer shows it")


if __name__ == "__main__":
    run(main)
