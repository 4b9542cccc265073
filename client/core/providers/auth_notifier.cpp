/*
 * Holds the sign-in state as an AuthState, and publish replaces it and emits stateChanged around
 * every call to the owned ApiClient. Each operation first publishes a loading state with the error
 * cleared, awaits the API, and then publishes the result or a formatted error. A QPointer is
 * checked after each await, so the coroutine ends quietly if the notifier was destroyed meanwhile.
 * checkAuth runs from the constructor and restores a stored session. No token gives a signed-out
 * state, a token leads to a getMe call, and only an unauthorized answer deletes the token.
 */
#include "core/providers/auth_notifier.h"

#include "core/api/api_client.h"
#include "core/app_error.h"
#include "core/log.h"
#include "core/models/json_read.h"
#include "core/providers/error_text.h"

#include <QCoro/QCoroTimer>
#include <QJsonObject>
#include <QPointer>

namespace zelto::providers {

using models::User;

AuthNotifier::AuthNotifier(api::ServerSettings settings, platform::SecureStore *store,
                           QObject *parent)
    : QObject(parent), m_settings(settings),
      m_api(std::make_unique<api::ApiClient>(std::move(settings), store))
{
    // QCoro tasks start at once, so the loading state is published before the constructor returns;
    // the task is not awaited, and the check goes on after the constructor returns.
    checkAuth();
}

AuthNotifier::~AuthNotifier() = default;

void AuthNotifier::publish(AuthState next)
{
    m_state = std::move(next);
    emit stateChanged();
}

void AuthNotifier::retrySession()
{
    // Only a session left unconfirmed by a failed check is retried, and never while a check is
    // running.
    if (m_state.checkingSession() || !m_state.sessionUnconfirmed())
        return;
    checkAuth();
}

QCoro::Task<> AuthNotifier::checkAuth()
{
    QPointer self(this);
    publish(m_state.copyWith(true, {.clearError = true, .checkingSession = true}));
    // The token read starts at once (a program starting up builds its window meanwhile), and
    // its answer is taken in as soon as it comes; but whoever created the holder sees the
    // loading state first, even when the store answers at once.
    traceStep("token-read-start");
    auto reading = m_api->getToken();
    if (reading.isReady()) {
        // A zero-length sleep resumes on a later pass of the event loop, by which time the
        // notifier may already be gone.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
    }

    QString failure;
    bool refused = false;
    try {
        const std::optional<QString> token = co_await std::move(reading);
        if (!self)
            co_return;
        traceStep("token-read");
        // A missing token and an empty token both mean signed out, with no error shown.
        if (!token || token->isEmpty()) {
            publish(m_state.copyWith(false, {.clearUser = true}));
            co_return;
        }
        // The signal goes out before getMe, and a slot could destroy the notifier, hence the check
        // right after it.
        emit storedSessionFound();
        if (!self)
            co_return;
        const QJsonObject data = co_await m_api->getMe();
        if (!self)
            co_return;
        const QJsonValue userJson = data.value(QStringLiteral("user"));
        // A reply without a user object is handled like any other failure below.
        if (!userJson.isObject())
            throw AppError(QStringLiteral("Сервер не вернул данные пользователя"));
        const User user = User::fromJson(userJson.toObject());
        traceStep("session-confirmed");
        publish(m_state.copyWith(false, {.user = user, .clearError = true}));
        zlog(QStringLiteral("✅ Сессия восстановлена: @") + user.login);
        co_return;
    } catch (const AppError &error) {
        // Only an AppError can carry the server's refusal; any other exception leaves refused
        // false, which keeps the token.
        failure = error.toString();
        refused = error.isUnauthorized();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;

    zlog(QStringLiteral("❌ Ошибка проверки авторизации: ") + failure);
    if (!refused) {
        // Only the server's refusal of the token ends the session. Without an answer (no
        // network, server down) or with a broken one, the token stays and the check can be
        // repeated.
        publish(m_state.copyWith(
            false, {.error = failure, .clearUser = true, .sessionUnconfirmed = true}));
        co_return;
    }
    // This is reached only when the server refused the token.
    try {
        co_await m_api->deleteToken();
    } catch (const std::exception &error) {
        // The session is dropped either way; a store that cannot delete is only worth a line.
        zlog(QStringLiteral("⚠️ Could not delete the stored token: ") + errorText(error));
    }
    if (!self)
        co_return;
    publish(m_state.copyWith(false, {.error = failure, .clearUser = true}));
}

QCoro::Task<bool> AuthNotifier::login(QString login, QString password)
{
    QPointer self(this);
    publish(m_state.copyWith(true, {.clearError = true}));

    QString failure;
    try {
        const QJsonObject data = co_await m_api->login(login, password);
        if (!self)
            co_return false;
        const QJsonValue userJson = data.value(QStringLiteral("user"));
        if (!userJson.isObject())
            throw AppError(QStringLiteral("Сервер не вернул данные пользователя"));
        const User user = User::fromJson(userJson.toObject());
        publish(m_state.copyWith(false, {.user = user, .clearError = true}));
        zlog(QStringLiteral("✅ Вход выполнен: @") + user.login);
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return false;
    zlog(QStringLiteral("❌ Ошибка входа: ") + failure);
    // Failures here pass through formatError before being shown, whereas checkAuth publishes the
    // raw text.
    publish(m_state.copyWith(false, {.error = formatError(failure)}));
    co_return false;
}

QCoro::Task<bool> AuthNotifier::registerAccount(QString login, QString nick, QString password)
{
    QPointer self(this);
    publish(m_state.copyWith(true, {.clearError = true}));

    QString failure;
    try {
        co_await m_api->registerAccount(login, nick, password);
        if (!self)
            co_return false;
        zlog(QStringLiteral("✅ Регистрация выполнена: @") + login);
        // The sign-in goes through login, which publishes its own loading, user or error states. A
        // failed sign-in is turned into an error, so this method publishes failure over login's
        // state and answers false.
        const bool signedIn = co_await this->login(login, password);
        if (!self)
            co_return false;
        if (signedIn) {
            zlog(QStringLiteral("✅ Автоматический вход выполнен: @") + login);
            co_return true;
        }
        throw AppError(QStringLiteral("Регистрация выполнена, но автоматический вход не удался"));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return false;
    zlog(QStringLiteral("❌ Ошибка регистрации: ") + failure);
    publish(m_state.copyWith(false, {.error = formatError(failure)}));
    co_return false;
}

QCoro::Task<> AuthNotifier::logout()
{
    QPointer self(this);
    publish(m_state.copyWith(true, {.clearError = true}));

    std::optional<QString> failure;
    try {
        co_await m_api->logout();
        if (!self)
            co_return;
        zlog(QStringLiteral("✅ Выход выполнен"));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // The token is deleted here only when the logout call failed. Whatever happens, the state ends
    // as a fresh AuthState, so the user is signed out even when the server could not be reached.
    if (failure) {
        zlog(QStringLiteral("⚠️ Ошибка logout API: ") + *failure);
        try {
            co_await m_api->deleteToken();
        } catch (const std::exception &error) {
            zlog(QStringLiteral("⚠️ Could not delete the stored token: ") + errorText(error));
        }
        if (!self)
            co_return;
    }
    publish(AuthState());
}

QCoro::Task<bool> AuthNotifier::updateProfile(std::optional<QString> login,
                                              std::optional<QString> nick,
                                              std::optional<QString> password,
                                              std::optional<QString> currentPassword)
{
    QPointer self(this);
    publish(m_state.copyWith(true, {.clearError = true}));

    QString failure;
    try {
        // No avatar is passed, and the other fields are forwarded as the caller gave them.
        const User user =
            co_await m_api->updateProfile(std::nullopt, login, nick, password, currentPassword);
        if (!self)
            co_return false;
        publish(m_state.copyWith(false, {.user = user, .clearError = true}));
        zlog(QStringLiteral("✅ Профиль обновлён: @") + user.login);
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return false;
    zlog(QStringLiteral("❌ Ошибка обновления профиля: ") + failure);
    publish(m_state.copyWith(false, {.error = formatError(failure)}));
    co_return false;
}

QCoro::Task<bool> AuthNotifier::uploadAvatar(QString filePath)
{
    QPointer self(this);
    publish(m_state.copyWith(true, {.clearError = true}));

    QString failure;
    try {
        const QJsonObject data = co_await m_api->uploadFile(filePath);
        if (!self)
            co_return false;
        QString url = models::json::textForm(data.value(QStringLiteral("url"))).value_or(QString());
        if (url.isEmpty())
            throw AppError(QStringLiteral("Сервер не вернул URL загруженного файла"));
        if (url.startsWith(QLatin1Char('/')))
            url = QStringLiteral("https://") + m_settings.host + url;
        zlog(QStringLiteral("🖼️ AVATAR URL: ") + url);

        // The user is read after the upload, because the current login and nick are sent back
        // unchanged along with the new URL.
        const std::optional<User> current = m_state.user();
        if (!current)
            throw AppError(QStringLiteral("Пользователь не авторизован"));
        const User user = co_await m_api->updateProfile(url, current->login, current->nick,
                                                        std::nullopt, std::nullopt);
        if (!self)
            co_return false;
        publish(m_state.copyWith(false, {.user = user, .clearError = true}));
        zlog(QStringLiteral("✅ Аватар обновлён: ") + user.avatar.value_or(QStringLiteral("null")));
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return false;
    zlog(QStringLiteral("❌ Ошибка загрузки аватара: ") + failure);
    publish(m_state.copyWith(false, {.error = formatError(failure)}));
    co_return false;
}

} // namespace zelto::providers
