/*
 * Three QML controllers for the school diary page. SchoolDiaryController settles one messenger
 * token and then clears its loading flag. It uses the handed service token, else the token kept in
 * storage, else the context's link token. SessionGateController owns the DiaryApi client built
 * from the context, restores the diary sign-in on start and maps its flags to one of four views.
 * signedIn and signOut move it between Login and Shell. DiaryLoginController checks the two
 * fields, calls the client's login and emits signedIn with the user as a map. Each coroutine holds
 * a QPointer to its object and drops its result if the object was deleted during an await.
 */
#include "core/services/ombrel/ui/school_diary.h"

#include "core/log.h"
#include "core/services/ombrel/diary_readers.h"
#include "core/services/ombrel/ui/diary_context.h"

namespace zelto::ombrel {

// --- SchoolDiaryController ---

SchoolDiaryController::SchoolDiaryController(QObject *parent)
    : QObject(parent), m_context(DiaryContext::current())
{}

void SchoolDiaryController::setUserId(qint64 id)
{
    // Setters emit only on a real change. Neither input reruns loadToken after start.
    if (m_userId == id)
        return;
    m_userId = id;
    emit inputChanged();
}

void SchoolDiaryController::setServiceToken(const QString &token)
{
    if (m_serviceToken == token)
        return;
    m_serviceToken = token;
    emit inputChanged();
}

void SchoolDiaryController::start()
{
    // Runs once: componentComplete calls it, so a later call from code does nothing.
    if (m_started)
        return;
    m_started = true;
    // The handed token is copied first, so a non-empty one skips the storage lookup in loadToken.
    m_zeltoToken = m_serviceToken;
    // Not awaited: the task runs until its first suspension and finishes later on the event loop.
    loadToken();
}

QCoro::Task<> SchoolDiaryController::loadToken()
{
    // With a handed token, loading ends right away and stateChanged is emitted inside start.
    if (!m_zeltoToken.isEmpty()) {
        m_loading = false;
        emit stateChanged();
        co_return;
    }
    QPointer self(this);
    std::optional<QString> stored;
    // Without a context or storage, stored stays empty and the link token is used.
    if (m_context && m_context->storage) {
        try {
            stored = co_await m_context->storage->getOmbrelServiceToken();
        } catch (const std::exception &) {
            // an unreadable store counts as nothing stored: the link token takes its place
        }
    }
    if (!self)
        co_return;
    QString token = stored.value_or(QString());
    // An empty stored string counts as none. If the link token is empty too, zeltoToken ends
    // empty, but loading still goes false.
    if (token.isEmpty())
        token = m_context ? m_context->linkToken : QString();
    m_zeltoToken = token;
    m_loading = false;
    emit stateChanged();
}

// --- SessionGateController ---

SessionGateController::SessionGateController(QObject *parent) : QObject(parent)
{
    setContext(DiaryContext::current());
}

void SessionGateController::setContext(const DiaryContext *context)
{
    m_context = context;
    // The previous client is destroyed, so a pointer got from api() before this call no longer
    // points to a live client.
    delete m_api;
    m_api = nullptr;
    if (!context)
        return;
    // Parented to this controller, so it is also freed with it.
    m_api = new DiaryApi(context->endpoint(), context->server.ssl, context->secureStore,
                         context->preferences, context->requestTimeout, this);
}

void SessionGateController::start()
{
    if (m_started)
        return;
    m_started = true;
    restore();
}

SessionGateController::View SessionGateController::view() const
{
    // Priority: restoring beats a user, a user beats an error. For example, restoring with a held
    // user still shows Loading.
    if (m_restoring)
        return Loading;
    if (m_user)
        return Shell;
    if (!m_restoreError.isEmpty())
        return Retry;
    return Login;
}

QCoro::Task<> SessionGateController::restore()
{
    QPointer self(this);
    // No context means no client: the restore ends with no user and no error, so the view is
    // Login.
    if (!m_api) {
        m_restoring = false;
        emit stateChanged();
        co_return;
    }
    std::optional<QJsonObject> user;
    QString error;
    try {
        const std::optional<QString> token = co_await m_api->token();
        // me is asked only when a token is stored. With no token, both user and error stay empty,
        // so the view is Login.
        if (self && token)
            user = co_await m_api->me();
    } catch (const ApiException &e) {
        // A 401 has cleared the token already: the sign-in screen follows. Any other failure
        // (no connection, a broken answer) says nothing about the token: it stays, and the
        // retry card offers another attempt.
        if (e.statusCode() != 401)
            error = e.message();
    } catch (...) {
        // Any other exception also becomes an error, so the view offers Retry.
        error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!error.isEmpty())
        zlog(QStringLiteral("⚠️ Diary sign-in not restored: ") + error);
    // On an error the user stays empty, which gives Retry. A user is set only when me succeeded,
    // so then the error is empty.
    m_user = user;
    m_restoreError = error;
    // The session grows only when a user was found, so each sign-in gets a new shell.
    if (m_user)
        ++m_session;
    m_restoring = false;
    emit stateChanged();
}

void SessionGateController::retry()
{
    // Refused while a restore runs, so two restores never overlap.
    if (m_restoring)
        return;
    // Set before emitting, so the view shows Loading until restore ends.
    m_restoring = true;
    m_restoreError.clear();
    emit stateChanged();
    restore();
}

void SessionGateController::signedIn(const QVariantMap &user)
{
    signedIn(QJsonObject::fromVariantMap(user));
}

void SessionGateController::signedIn(const QJsonObject &user)
{
    m_user = user;
    m_restoreError.clear();
    // Signing in clears any restore error, so a held user is never paired with an error.
    ++m_session;
    emit stateChanged();
}

void SessionGateController::signOut()
{
    // Not awaited; the task finishes on the event loop.
    signedOut();
}

QCoro::Task<> SessionGateController::signedOut()
{
    QPointer self(this);
    if (m_api) {
        try {
            co_await m_api->logout();
        } catch (...) {
            zlog(QStringLiteral("⚠️ Diary sign-out: the stored token could not be removed: ") +
                 errorText(std::current_exception()));
        }
    }
    if (!self)
        co_return;
    // The user is dropped even when logout failed. The error is already empty, so the view falls
    // to Login.
    m_user.reset();
    emit stateChanged();
    emit signOutFinished();
}

// --- DiaryLoginController ---

void DiaryLoginController::setApi(DiaryApi *api)
{
    // m_api is a QPointer, so a deleted client reads as null, and submit then reports the
    // connection error.
    if (m_api == api)
        return;
    m_api = api;
    emit apiChanged();
}

void DiaryLoginController::setLogin(const QString &login)
{
    if (m_login == login)
        return;
    m_login = login;
    emit fieldsChanged();
}

void DiaryLoginController::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit fieldsChanged();
}

void DiaryLoginController::togglePasswordShown()
{
    m_passwordShown = !m_passwordShown;
    emit stateChanged();
}

void DiaryLoginController::submit()
{
    // A second submit while one runs is ignored.
    if (m_busy)
        return;
    // The login is trimmed both for the check and for the request. The password is sent as typed,
    // so one made of spaces passes.
    const QString login = m_login.trimmed();
    if (login.isEmpty() || m_password.isEmpty()) {
        m_error = QStringLiteral("Введите логин и пароль.");
        emit stateChanged();
        return;
    }
    runSubmit(login, m_password);
}

QCoro::Task<> DiaryLoginController::runSubmit(QString login, QString password)
{
    QPointer self(this);
    // Busy is set before the await, so submit refuses repeats until the answer arrives.
    m_busy = true;
    m_error.clear();
    emit stateChanged();
    std::optional<QJsonObject> user;
    std::optional<QString> error;
    try {
        if (!m_api)
            throw ApiException(QStringLiteral("Не удалось подключиться к серверу. Проверь URL и соединение."));
        // The request task is held in a local and moved into co_await.
        QCoro::Task<QJsonObject> request = m_api->login(login, password);
        user = co_await std::move(request);
    } catch (const ApiException &e) {
        error = e.message();
    } catch (const std::exception &) {
        // not a diary answer: nothing to show
    }
    if (!self)
        co_return;
    if (error)
        m_error = *error;
    // Busy is cleared and stateChanged emitted before signedIn, so the screen is idle when the
    // user is handed on.
    m_busy = false;
    emit stateChanged();
    if (user)
        emit signedIn(user->toVariantMap());
}

} // namespace zelto::ombrel
