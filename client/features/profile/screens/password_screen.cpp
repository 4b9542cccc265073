/*
 * Drives the password change screen: the setters and visibility toggles feed properties the view
 * binds to, changePassword checks the entries with validate, and runChange sends them through the
 * sign-in holder as a coroutine. isSaving is the shared lock: while it is set, the toggles, close
 * and a second changePassword do nothing. On success a notice shows, the coroutine waits the close
 * delay, then clears isSaving and pops the page; on failure an error notice shows and isSaving is
 * cleared so the user can try again.
 */
#include "features/profile/screens/password_screen.h"

#include "app/app_context.h"
#include "app/navigator.h"
#include "app/notices.h"
#include "config/palette.h"
#include "core/providers/auth_notifier.h"
#include "core/providers/error_text.h"

#include <QCoro/QCoroTimer>

namespace zelto::profile {

namespace {
constexpr int NoticeRadius = 14;
constexpr int ErrorNoticeMs = 3000;
constexpr int SuccessNoticeMs = 2000;
} // namespace

PasswordScreenController::PasswordScreenController(QObject *parent) : QObject(parent)
{
    if (auto *context = app::AppContext::instance())
        m_auth = context->providers()->auth();
}

// The rules run in a fixed order and the first failure wins: current "abc", new "12345", confirm
// "x" reports the length rule, not the mismatch. The check against the current password comes
// last, so it is only reported for otherwise valid entries.
std::optional<QString> PasswordScreenController::validate(const QString &current,
                                                          const QString &next,
                                                          const QString &confirm)
{
    if (current.isEmpty())
        return QStringLiteral("Введите текущий пароль");
    if (next.isEmpty())
        return QStringLiteral("Введите новый пароль");
    if (next.size() < MinLength)
        return QStringLiteral("Новый пароль должен содержать минимум 6 символов");
    if (next.size() > MaxLength)
        return QStringLiteral("Новый пароль не должен быть длиннее 128 символов");
    if (confirm != next)
        return QStringLiteral("Пароли не совпадают");
    if (next == current)
        return QStringLiteral("Новый пароль должен отличаться от текущего");
    return std::nullopt;
}

void PasswordScreenController::setCurrentPassword(const QString &value)
{
    // An unchanged value emits nothing, so the view re-reads only on a real change.
    if (value == m_current)
        return;
    m_current = value;
    emit fieldsChanged();
}

void PasswordScreenController::setNewPassword(const QString &value)
{
    if (value == m_new)
        return;
    m_new = value;
    emit fieldsChanged();
}

void PasswordScreenController::setConfirmPassword(const QString &value)
{
    if (value == m_confirm)
        return;
    m_confirm = value;
    emit fieldsChanged();
}

void PasswordScreenController::toggleShowCurrentPassword()
{
    // The toggles are locked while a change is under way.
    if (m_isSaving)
        return;
    m_showCurrent = !m_showCurrent;
    emit stateChanged();
}

void PasswordScreenController::toggleShowNewPassword()
{
    if (m_isSaving)
        return;
    m_showNew = !m_showNew;
    emit stateChanged();
}

void PasswordScreenController::toggleShowConfirmPassword()
{
    if (m_isSaving)
        return;
    m_showConfirm = !m_showConfirm;
    emit stateChanged();
}

void PasswordScreenController::setSaving(bool saving)
{
    // Emits only on a real change of the flag.
    if (saving == m_isSaving)
        return;
    m_isSaving = saving;
    emit stateChanged();
}

void PasswordScreenController::close()
{
    // Ignored while saving; on success the flow pops the page itself after the notice.
    if (m_isSaving)
        return;
    app::Navigator::instance()->pop();
}

void PasswordScreenController::changePassword()
{
    if (m_isSaving)
        return;
    // Validation runs before the holder check, so a bad entry shows its notice even with no
    // holder; with no holder a valid press does nothing.
    if (const std::optional<QString> failure = validate(m_current, m_new, m_confirm)) {
        showError(*failure);
        return;
    }
    if (!m_auth)
        return;
    // Set before runChange starts, so a second press returns at the isSaving check even before the
    // first call reaches its first suspension.
    setSaving(true);
    // Not awaited: the task runs on its own and clears isSaving itself on every path that still
    // has the controller.
    runChange(m_current, m_new);
}

QCoro::Task<> PasswordScreenController::runChange(QString current, QString next)
{
    // The controller may be destroyed while a call is suspended; every resume checks self before
    // touching members.
    QPointer self(this);
    try {
        // The first two arguments are left empty and only the new password is sent, with the
        // current one alongside.
        const bool ok = co_await m_auth->updateProfile(std::nullopt, std::nullopt, next, current);
        if (!self)
            co_return;
        if (ok) {
            showSuccess();
            // isSaving stays set during the delay (700 ms by default), so the screen stays locked
            // while the success notice shows.
            co_await QCoro::sleepFor(m_closeDelay);
            if (!self)
                co_return;
            setSaving(false);
            app::Navigator::instance()->pop();
            co_return;
        }
        // The holder is read again because the QPointer may have been cleared while the call was
        // suspended; an empty reason falls back to the fixed text.
        const QString reason = m_auth ? m_auth->state().errorOrEmpty() : QString();
        showError(reason.isEmpty() ? QStringLiteral("Не удалось изменить пароль") : reason);
    } catch (const std::exception &error) {
        if (self)
            showError(providers::formatError(providers::errorText(error)));
    }
    // Reached only after a refusal or an exception; success returned earlier.
    if (self)
        setSaving(false);
}

void PasswordScreenController::showError(const QString &message)
{
    app::Notices *notices = app::Notices::instance();
    // Any notice on screen is hidden first so this one takes its place; errors stay 3000 ms,
    // success 2000 ms.
    notices->hideCurrent();
    notices->show(message, QColor::fromRgba(theme::Error), QStringLiteral("error"), ErrorNoticeMs,
                  QColor(Qt::white), NoticeRadius);
}

void PasswordScreenController::showSuccess()
{
    app::Notices *notices = app::Notices::instance();
    notices->hideCurrent();
    notices->show(QStringLiteral("Пароль успешно изменён"), QColor::fromRgba(theme::Accent),
                  QStringLiteral("check-circle"), SuccessNoticeMs, QColor(Qt::black), NoticeRadius);
}

} // namespace zelto::profile
