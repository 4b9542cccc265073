#!/usr/bin/python3
"""A newcomer's first minutes through the real program against a real zelto-server: register
a new account, land on the rooms screen, create a room and see it listed, sign out, sign in
again and find the room still there.  Run through run_gui.sh."""
import pyatspi

from zelto_gui import run, step

BUTTON = pyatspi.ROLE_PUSH_BUTTON


def main(session):
    session.start_server()
    client = session.start_client("newcomer")

    client.press(client.must("link to registration", name="Создать аккаунт", role=BUTTON,
                             timeout=30))
    client.must("registration screen", name="Уже есть аккаунт? Войти")
    # the sign-in page stays under the new one: wait until its controls are hidden
    client.gone("sign-in page", name="Войти", role=BUTTON)
    client.fill("Логин", "newcomer")
    client.fill("Имя", "Новичок")
    client.fill("Введите пароль", "first-steps-1")
    client.press(client.must("register button", name="Создать аккаунт", role=BUTTON))
    client.must("rooms screen", name="Профиль", role=BUTTON, timeout=20)
    step("registered and on the rooms screen")

    client.press(client.must("create action", name="Создать", role=BUTTON))
    dialog_field = client.must("room code field", name="Код комнаты", role=pyatspi.ROLE_TEXT)
    client.set_text(dialog_field, "first-room")
    client.press(client.must("confirm create", name="Создать", role=BUTTON,
                             within=client.must("create dialog", name="Создать комнату",
                                                role=pyatspi.ROLE_DIALOG)))
    client.must("new room in the list", name="first-room", timeout=15)
    step("created a room and it is listed")

    client.press(client.must("profile button", name="Профиль", role=BUTTON))
    client.press(client.must("sign-out entry", name="Выйти", timeout=5))
    dialog = client.must("sign-out dialog", name="Выйти из аккаунта?", role=pyatspi.ROLE_DIALOG)
    client.press(client.must("confirm sign-out", name="Выйти", role=BUTTON, within=dialog))
    client.must("sign-in form", name="Создать аккаунт", role=BUTTON, timeout=15)
    step("signed out")

    client.fill("Логин", "newcomer")
    client.fill("Введите пароль", "first-steps-1")
    client.press(client.must("sign-in button", name="Войти", role=BUTTON))
    client.must("room after signing in again", name="first-room", timeout=20)
    step("signed in again and the room is there")


if __name__ == "__main__":
    run(main)
