/*
 * Backs the edit-profile screen: it seeds the fields once from the signed-in user, validates them,
 * saves through AuthNotifier, replaces the avatar and shows notices. saveProfile and changeAvatar
 * raise a busy flag, emit stateChanged and start a coroutine. Each coroutine holds a QPointer so
 * it touches no member after the controller is destroyed, and it clears its flag when done. Calls
 * that check busy() return early while work is running.
 */
#include "features/profile/screens/edit_profile_screen.h"

#include "app/app_context.h"
#include "app/navigator.h"
#include "app/notices.h"
#include "config/palette.h"
#include "core/providers/auth_notifier.h"
#include "core/providers/error_text.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace zelto::profile {

namespace {
constexpr int ErrorNoticeRadius = 14;
constexpr int ErrorNoticeMs = 3000;
} // namespace

EditProfileScreenController::EditProfileScreenController(QObject *parent) : QObject(parent)
{
    if (auto *context = app::AppContext::instance())
        setAuth(context->providers()->auth());
}

void EditProfileScreenController::setAuth(providers::AuthNotifier *auth)
{
    // The previous notifier is disconnected, so switching to another one does not deliver its
    // signals twice.
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = auth;
    if (!m_auth)
        return;
    connect(m_auth, &providers::AuthNotifier::stateChanged, this,
            &EditProfileScreenController::userChanged);
    // The fields start from the user of the moment the screen opens; later changes of the
    // signed-in user do not overwrite what is being edited.
    if (!m_filled) {
        m_filled = true;
        if (const auto &user = m_auth->state().user()) {
            m_nickname = user->nick;
            m_login = user->login;
        }
        emit fieldsChanged();
    }
    emit userChanged();
}

std::optional<QString> EditProfileScreenController::validate(const QString &nickname,
                                                             const QString &login)
{
    static const QRegularExpression loginPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_.-]+")));
    // The first failing check wins. Lengths are QString sizes in UTF-16 units, unlike
    // characterCount's graphemes, so one emoji can count as two.
    if (nickname.isEmpty())
        return QStringLiteral("Введите имя пользователя");
    if (nickname.size() > MaxLength)
        return QStringLiteral("Имя не должно быть длиннее 32 символов");
    if (login.isEmpty())
        return QStringLiteral("Введите логин");
    if (login.size() > MaxLength)
        return QStringLiteral("Логин не должен быть длиннее 32 символов");
    // The anchored pattern must match the whole login, so "user.name" passes and "user name"
    // fails.
    if (!loginPattern.match(login).hasMatch())
        return QStringLiteral("Логин может содержать только латинские буквы, цифры, ., _ и -");
    return std::nullopt;
}

int EditProfileScreenController::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each boundary after position 0 ends one grapheme, and toNextBoundary returns -1 at the end.
    // For example, "e" followed by a combining accent counts as 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString EditProfileScreenController::limitCharacters(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    // Returns the prefix that ends at the limit-th grapheme boundary. A text with fewer graphemes
    // comes back whole; so does any text when limit is 0 or below, since the count never equals
    // it.
    while ((end = finder.toNextBoundary()) > 0) {
        if (++count == limit)
            return text.left(end);
    }
    return text;
}

void EditProfileScreenController::setNickname(const QString &value)
{
    if (value == m_nickname)
        return;
    m_nickname = value;
    emit fieldsChanged();
}

void EditProfileScreenController::setLogin(const QString &value)
{
    if (value == m_login)
        return;
    m_login = value;
    emit fieldsChanged();
}

QString EditProfileScreenController::avatarUrl() const
{
    if (!m_auth || !m_auth->state().user())
        return {};
    return m_auth->state().user()->avatar.value_or(QString());
}

QString EditProfileScreenController::displayName() const
{
    if (!m_auth || !m_auth->state().user())
        return {};
    return m_auth->state().user()->displayName();
}

void EditProfileScreenController::openPasswordScreen()
{
    if (busy())
        return;
    app::Navigator::instance()->push(QStringLiteral("/password"));
}

void EditProfileScreenController::close()
{
    if (busy())
        return;
    app::Navigator::instance()->pop();
}

void EditProfileScreenController::saveProfile()
{
    if (busy())
        return;
    // Trimmed copies are validated and sent, while the fields keep the raw text as typed.
    const QString nickname = m_nickname.trimmed();
    const QString login = m_login.trimmed();
    if (const std::optional<QString> failure = validate(nickname, login)) {
        showError(*failure);
        return;
    }
    // Without a notifier, nothing is sent and the busy flag is never raised.
    if (!m_auth)
        return;
    m_isSaving = true;
    emit stateChanged();
    runSave(nickname, login);
}

QCoro::Task<> EditProfileScreenController::runSave(QString nickname, QString login)
{
    QPointer self(this);
    try {
        // Sent even when nothing changed: the server's copy of the user comes back either way.
        const bool ok = co_await m_auth->updateProfile(login, nickname);
        // The controller may have been destroyed during the await, so self is checked before any
        // member is used.
        if (!self)
            co_return;
        if (ok) {
            showConfirmation(QStringLiteral("Профиль успешно обновлён"));
            m_isSaving = false;
            emit stateChanged();
            // The flag is cleared and signalled before the pop, so the screen leaves in a not-busy
            // state.
            app::Navigator::instance()->pop();
            co_return;
        }
        // A false result means the notifier recorded its own error, and that text is preferred
        // over the generic one.
        const QString reason = m_auth ? m_auth->state().errorOrEmpty() : QString();
        showError(reason.isEmpty() ? QStringLiteral("Не удалось сохранить профиль") : reason);
    } catch (const std::exception &error) {
        // After an exception, control falls through to clear the flag below.
        if (self)
            showError(providers::formatError(providers::errorText(error)));
    }
    if (!self)
        co_return;
    m_isSaving = false;
    emit stateChanged();
}

void EditProfileScreenController::changeAvatar(const QUrl &picked)
{
    if (busy() || picked.isEmpty())
        return;
    QString prepared;
    try {
        // Only local files can be read, so a remote URL is reported the same way as an unreadable
        // picture.
        if (!picked.isLocalFile())
            throw AppError(QStringLiteral("Не удалось открыть изображение"));
        prepared = prepareAvatar(picked.toLocalFile(), m_limits);
    } catch (const std::exception &error) {
        showError(providers::formatError(providers::errorText(error)));
        return;
    }
    if (!m_auth) {
        // The prepared copy is removed here because no upload will take it over.
        QFile::remove(prepared);
        return;
    }
    m_isUploadingAvatar = true;
    emit stateChanged();
    runAvatarUpload(prepared);
}

QCoro::Task<> EditProfileScreenController::runAvatarUpload(QString path)
{
    QPointer self(this);
    // `ok` stays empty when uploadAvatar raised, which lets the branch below tell a raised error
    // apart from a false result.
    std::optional<bool> ok;
    QString raised;
    try {
        ok = co_await m_auth->uploadAvatar(path);
    } catch (const std::exception &error) {
        raised = providers::formatError(providers::errorText(error));
    }
    // The prepared copy is ours, whatever became of the upload or the screen.
    QFile::remove(path);
    if (!self)
        co_return;
    if (!ok) {
        showError(raised);
    } else if (*ok) {
        showConfirmation(QStringLiteral("Аватар успешно изменён"));
    } else {
        const QString reason = m_auth ? m_auth->state().errorOrEmpty() : QString();
        showError(reason.isEmpty() ? QStringLiteral("Не удалось изменить аватар") : reason);
    }
    m_isUploadingAvatar = false;
    emit stateChanged();
}

void EditProfileScreenController::showError(const QString &message)
{
    app::Notices *notices = app::Notices::instance();
    notices->hideCurrent();
    // Errors stay for ErrorNoticeMs with the error colour, white text and a rounded shape;
    // confirmations use the notice's defaults apart from the panel colour.
    notices->show(message, QColor::fromRgba(theme::Error), QStringLiteral("error"), ErrorNoticeMs,
                  QColor(Qt::white), ErrorNoticeRadius);
}

void EditProfileScreenController::showConfirmation(const QString &message)
{
    app::Notices *notices = app::Notices::instance();
    notices->hideCurrent();
    notices->show(message, QColor::fromRgba(theme::RaisedPanel));
}

} // namespace zelto::profile
