/*
 * Holds the registration form and runs one registration at a time. The setters store the raw text
 * and notify only on a real change. submit trims the login and the name, requires all three
 * fields, raises the loading flag and starts runRegistration. That coroutine awaits the sign-in
 * holder, then pops to the home view on success or shows the holder's reason (or a default text)
 * as a notice. While loading, both submit and openSignIn do nothing.
 */
#include "features/auth/screens/register_screen.h"

#include "app/app_context.h"
#include "app/navigator.h"
#include "app/notices.h"
#include "config/palette.h"
#include "core/providers/auth_notifier.h"
#include "core/providers/error_text.h"

namespace zelto::auth {

RegisterScreenController::RegisterScreenController(QObject *parent) : QObject(parent)
{
    if (auto *context = app::AppContext::instance())
        m_auth = context->providers()->auth();
}

void RegisterScreenController::setLogin(const QString &login)
{
    if (login == m_login)
        return;
    m_login = login;
    emit fieldsChanged();
}

void RegisterScreenController::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit fieldsChanged();
}

void RegisterScreenController::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit fieldsChanged();
}

// Emits only on a real change, so the view sees one loadingChanged per start and one per end.
void RegisterScreenController::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void RegisterScreenController::openSignIn()
{
    if (m_loading)
        return;
    // Replaces this page rather than pushing the sign-in page on top of it.
    app::Navigator::instance()->replace(QStringLiteral("/login"));
}

void RegisterScreenController::submit()
{
    if (m_loading)
        return;
    // Only the login and the name are trimmed: a login of "  ann " is sent as "ann", while a
    // password of spaces counts as filled and is sent as typed.
    const QString login = m_login.trimmed();
    const QString name = m_name.trimmed();
    if (login.isEmpty() || name.isEmpty() || m_password.isEmpty()) {
        showError(QStringLiteral("Заполни все поля"));
        return;
    }
    // With no sign-in holder the request is dropped silently and loading stays false.
    if (!m_auth)
        return;
    setLoading(true);
    runRegistration(login, name, m_password);
}

QCoro::Task<> RegisterScreenController::runRegistration(QString login, QString name,
                                                        QString password)
{
    QPointer self(this);
    try {
        const bool ok = co_await m_auth->registerAccount(login, name, password);
        // The screen may be destroyed during the request; then nothing here is touched again.
        if (!self)
            co_return;
        if (ok) {
            // Signed in: the gate's home view below is the rooms screen now.
            app::Navigator::instance()->popToHome();
        } else {
            const QString reason = m_auth ? m_auth->state().errorOrEmpty() : QString();
            showError(reason.isEmpty() ? QStringLiteral("Ошибка регистрации") : reason);
        }
    } catch (const std::exception &error) {
        // The holder reports failures as false; anything raised is unexpected.
        if (self)
            showError(QStringLiteral("Ошибка регистрации: ") + providers::errorText(error));
    }
    // Loading is cleared after success, refusal and exception alike, but only while the controller
    // still exists.
    if (self)
        setLoading(false);
}

void RegisterScreenController::showError(const QString &message)
{
    app::Notices *notices = app::Notices::instance();
    notices->hideCurrent();
    notices->show(message, QColor::fromRgba(theme::Error));
}

} // namespace zelto::auth
