/*
 * Drives the signed-in diary screen. The role read from the user decides the tab list, and the
 * selected index and subtitle follow it. Opening the web diary is one coroutine. It derives the
 * password after a successful biometric check, or else asks the view through passwordRequested and
 * waits for passwordDialogClosed. It then emits webDiaryRequested and waits for webDiaryClosed.
 * While it runs, `opening` stays true and further presses are ignored.
 */
#include "core/services/ombrel/ui/diary_shell.h"

#include "core/services/ombrel/diary_readers.h"
#include "core/services/service_password.h"
#include "core/services/ombrel/ui/diary_context.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace zelto::ombrel {

// The context is taken once, from whatever is installed at construction; setContext can replace it
// later.
DiaryShellController::DiaryShellController(QObject *parent)
    : QObject(parent), m_context(DiaryContext::current())
{}

bool DiaryShellController::isTeacher(const QJsonObject &user)
{
    return user.value(QLatin1String("role")).toString() == QLatin1String("teacher");
}

QString DiaryShellController::nameOf(const QJsonObject &user)
{
    for (const char *key : {"full_name", "login"}) {
        const QString text = textOf(user.value(QLatin1String(key)));
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("Пользователь");
}

// The teacher list is the pupil list plus one admin tab at the end, so indexes 0–3 mean the same
// page for both roles.
QVariantList DiaryShellController::tabsFor(bool teacher)
{
    auto tab = [](const char *key, const char *label, const char *icon, const char *subtitle) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("label"), QString::fromUtf8(label)},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("subtitle"), QString::fromUtf8(subtitle)}};
    };
    QVariantList tabs{
        tab("HomeTab", "Главная", "home", "Главная"),
        tab("ScheduleTab", "Расписание", "calendar", "Расписание"),
        tab("GradesTab", "Оценки", "star", "Оценки"),
        tab("HomeworkTab", "Домашка", "book", "Домашние задания"),
    };
    if (teacher)
        tabs.append(tab("TeacherAdminTab", "Управление", "shield", "Управление"));
    return tabs;
}

// A role change can shrink the tab list from five to four. An index left at 4 would then point
// past the end, so it falls back to the first tab.
void DiaryShellController::setUser(const QVariantMap &user)
{
    m_user = QJsonObject::fromVariantMap(user);
    if (m_selectedIndex >= tabs().size()) {
        m_selectedIndex = 0;
        emit selectedIndexChanged();
    }
    emit userChanged();
}

void DiaryShellController::setZeltoUserId(qint64 id)
{
    m_zeltoUserId = id;
    emit inputChanged();
}

void DiaryShellController::setZeltoToken(const QString &token)
{
    m_zeltoToken = token;
    emit inputChanged();
}

QString DiaryShellController::roleText() const
{
    return teacher() ? QStringLiteral("Учитель") : QStringLiteral("Ученик");
}

// An index outside the tab list gives an empty subtitle instead of reading past the list.
QString DiaryShellController::subtitle() const
{
    const QVariantList all = tabs();
    if (m_selectedIndex < 0 || m_selectedIndex >= all.size())
        return {};
    return all.at(m_selectedIndex).toMap().value(QStringLiteral("subtitle")).toString();
}

QString DiaryShellController::webLabel() const
{
    return m_opening ? QStringLiteral("...") : QStringLiteral("Веб");
}

// Out-of-range indexes and reselecting the current tab are ignored, so selectedIndexChanged fires
// only on a real change.
void DiaryShellController::selectTab(int index)
{
    if (index < 0 || index >= tabs().size() || index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    emit selectedIndexChanged();
}

void DiaryShellController::setOpening(bool opening)
{
    if (m_opening == opening)
        return;
    m_opening = opening;
    emit openingChanged();
}

void DiaryShellController::openWebDiary()
{
    if (m_opening)
        return; // a second press while opening is ignored
    runOpenWebDiary();
}

// QML null and undefined both mean the dialog was dismissed. Any other value, including an empty
// string, counts as a typed password.
void DiaryShellController::passwordDialogClosed(const QVariant &password)
{
    if (password.isNull() || !password.isValid())
        emit passwordAnswered(std::nullopt);
    else
        emit passwordAnswered(password.toString());
}

void DiaryShellController::webDiaryClosed()
{
    emit webDiaryFinished();
}

// Any missing authenticator, an unavailable or unsupported device, or a thrown exception counts as
// a failed check. The caller then falls back to asking for the password. The device-support query
// is made only when canCheckBiometrics says yes.
QCoro::Task<bool> DiaryShellController::authenticateBiometrics()
{
    platform::BiometricAuthenticator *biometrics = m_context ? m_context->biometrics : nullptr;
    if (!biometrics)
        co_return false;
    try {
        const bool can = co_await biometrics->canCheckBiometrics();
        const bool supported = can ? co_await biometrics->isDeviceSupported() : false;
        if (!can || !supported)
            co_return false;
        const QString reason = QString::fromUtf8(BiometricReason);
        const platform::BiometricOptions options;
        co_return co_await biometrics->authenticate(reason, options);
    } catch (...) {
        co_return false;
    }
}

// The request is deferred to the event loop so that the coroutine is already waiting on
// passwordAnswered when the view answers. Otherwise a view that answers synchronously inside
// passwordRequested would emit the answer before anything listens, and the wait would never end.
QCoro::Task<std::optional<QString>> DiaryShellController::askPassword()
{
    // the view shows the dialog and answers through passwordDialogClosed
    QTimer::singleShot(0, this, [this] { emit passwordRequested(); });
    const auto answer = co_await qCoro(this, &DiaryShellController::passwordAnswered);
    co_return answer;
}

// The seed prefers the Zelto token and falls back to the configured link token.
QCoro::Task<> DiaryShellController::runOpenWebDiary()
{
    QPointer self(this);
    const QString linkToken = m_context ? m_context->linkToken : QString();
    const QString seed = m_zeltoToken.isEmpty() ? linkToken : m_zeltoToken;
    // Without a positive Zelto user id the attempt stops before `opening` is set, so the button
    // stays usable.
    if (m_zeltoUserId <= 0) {
        emit snack(QStringLiteral("Не найден ID пользователя Zelto."));
        co_return;
    }
    setOpening(true);
    // The id is copied before any suspension, so the derived password uses the id from the moment
    // of the press even if the property changes while waiting.
    const qint64 userId = m_zeltoUserId;
    QString password;
    // After each co_await the controller may have been destroyed; the QPointer check stops the
    // coroutine before it touches members.
    if (co_await authenticateBiometrics()) {
        if (!self)
            co_return;
        // The derived password depends on the configured prefix, the seed and the user id. With no
        // context, an empty prefix is used.
        password = services::generateServicePassword(
            m_context ? m_context->passwordPrefix : QString(), seed, userId);
    } else {
        if (!self)
            co_return;
        const std::optional<QString> typed = co_await askPassword();
        if (!self)
            co_return;
        // A dismissed dialog ends the attempt and clears `opening`, so the user can press again.
        if (!typed) {
            setOpening(false);
            co_return;
        }
        password = *typed;
    }
    const QString username = textOf(m_user.value(QLatin1String("login")));
    // With no context the URL is empty, but the view is still asked to open it and the flow still
    // waits for it to close.
    const QString url = m_context ? m_context->webDiaryUrl(username, password) : QString();
    // Deferred for the same reason as passwordRequested: the wait on webDiaryFinished must be in
    // place before the view can report the page closed.
    QTimer::singleShot(0, this, [this, url] { emit webDiaryRequested(url); });
    co_await qCoro(this, &DiaryShellController::webDiaryFinished);
    if (!self)
        co_return;
    // `opening` is cleared only after the view reports the page closed, so the label shows "..."
    // for as long as the web diary is open.
    setOpening(false);
}

} // namespace zelto::ombrel
