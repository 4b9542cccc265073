#!/usr/bin/python3
"""The school diary through the real program against a real zelto-server with its demo school:
a messenger user signs in, a second start of the program with the link zelto://ombrel hands the
link to the running window, which opens the diary; the demo pupil signs in to the diary, sees
the pupil's tabs, signs out of the diary, closes it and is back on the rooms screen.  Run
through run_gui.sh."""
import pyatspi

from zelto_gui import run, step

BUTTON = pyatspi.ROLE_PUSH_BUTTON


def main(session):
    session.start_server()
    client = session.start_client("pupil")

    client.fill("Логин", "alice")
    client.fill("Введите пароль", "alice-demo-1")
    client.press(client.must("sign-in button", name="Войти", role=BUTTON, timeout=30))
    client.must("rooms screen", name="Профиль", role=BUTTON, timeout=20)
    step("signed in to the messenger")

    code = session.start_again("pupil", "zelto://ombrel")
    assert code == 0, f"the second start ended with {code} instead of handing over the link"
    client.must("diary sign-in", name="Школьный дневник", timeout=20)
    step("a second start with zelto://ombrel opened the diary in the running window")

    client.fill("Логин", "  petya  ")
    client.fill("Пароль", "petya-demo-1")
    client.press(client.must("diary sign-in button", name="Войти", role=BUTTON))
    bar = client.must("the diary's tabs", name="Разделы дневника", timeout=20)
    for tab in ("Главная", "Расписание", "Оценки", "Домашка", "Веб"):
        client.must(f"tab {tab}", name=tab, within=bar)
    assert client.find(name="Управление", within=bar, timeout=1) is None, \
        "a pupil's bar shows the administration tab"
    step("signed in to the diary as the demo pupil: five items, no administration")

    shell = client.must("diary shell", name="Ombrel")
    client.press(client.must("diary profile", name="Профиль", role=BUTTON, within=shell))
    client.must("diary profile menu", name="Профиль дневника", timeout=5)
    client.press(client.must("diary sign-out", name="Выйти из аккаунта", timeout=5))
    client.must("diary sign-in again", name="Логин", role=pyatspi.ROLE_TEXT, timeout=15)
    step("signed out of the diary")

    client.press(client.must("back from the diary", name="Назад", role=BUTTON))
    client.must("rooms screen again", name="Профиль", role=BUTTON, timeout=15)
    step("closed the diary and back on the rooms screen")


if __name__ == "__main__":
    run(main)
