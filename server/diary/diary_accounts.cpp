/*
 * Signs diary users in and creates diary accounts. checkPassword is the shared core: it bounds the
 * input, consults the login throttle under a diary-prefixed key and allows one attempt per login
 * and address at a time. It accepts a linked account's derived password when the server allows
 * those, and otherwise verifies the stored hash through the bounded hashing queue. login wraps it
 * to issue an API session token. After each co_await, requireAlive(alive) runs before members are
 * used again.
 */
#include "diary/diary_accounts.h"

#include "diary/derived_password.h"
#include "diary/diary_sessions.h"
#include "diary/diary_validation.h"
#include "http/api_error.h"
#include "messenger/login_throttle.h"
#include "messenger/password_hasher.h"
#include "messenger/sign_in_guard.h"
#include "store/database.h"

#include <QCoro/QCoroFuture>

namespace zelto::server::diary {

using http::ApiError;

namespace {

// Unknown logins and wrong passwords get the same message and status.
ApiError wrongCredentials()
{
    return ApiError(401, QStringLiteral("Неверный логин или пароль"));
}

ApiError serverBusy()
{
    return ApiError(503, QStringLiteral("Сервер перегружен, повторите попытку позже"));
}

// A place in the bounded hashing queue for a caller at `from`; refused at once (429 for a busy
// address, 503 for a busy server) rather than queued. No guard: no bound.
std::optional<messenger::SignInGuard::Permit> admitHash(messenger::SignInGuard *guard,
                                                        const QHostAddress &from)
{
    // With no guard there is no permit, and checkPassword then verifies without waiting for a
    // turn.
    if (!guard) {
        return std::nullopt;
    }
    messenger::SignInGuard::Refusal why = messenger::SignInGuard::Refusal::None;
    // admit reports a refusal through why. With Refusal::None, whatever admit returned is passed
    // on.
    auto permit = guard->admit(from, &why);
    if (why == messenger::SignInGuard::Refusal::AddressBusy) {
        throw ApiError(429,
                       QStringLiteral("Слишком много одновременных попыток входа, подождите"));
    }
    if (why == messenger::SignInGuard::Refusal::ServerBusy) {
        throw serverBusy();
    }
    return permit;
}

} // namespace

DiaryAccounts::DiaryAccounts(DiaryContext &ctx) : m_ctx(ctx) {}

QCoro::Task<std::optional<DiaryUser>> DiaryAccounts::checkPassword(QString login, QString password,
                                                                   QHostAddress from,
                                                                   QString derivedFromSeed)
{
    login = login.trimmed();
    // Empty or oversized input fails at once, with no throttle failure recorded and no hash
    // computed.
    if (login.isEmpty() || password.isEmpty() || login.size() > 64 || password.size() > 4096) {
        co_return std::nullopt;
    }
    // The throttle keys the diary's logins apart from the messenger's.
    const QString key = QStringLiteral("diary:") + login.toLower();
    // The wait is in milliseconds and is rounded up to whole seconds: 1500 gives 2, and 1 gives 1.
    if (const qint64 wait = m_ctx.throttle.waitFor(key, from); wait > 0) {
        throw ApiError(429, QStringLiteral("Слишком много неудачных попыток входа. "
                                           "Повторите через %1 с")
                                .arg((wait + 999) / 1000));
    }
    // One attempt per login and address at a time, or parallel guesses would all pass the
    // check above; per address, so that a guesser cannot keep the owner's attempts out.
    const QString attempt = key + QLatin1Char('\n') + from.toString();
    if (m_signingIn.contains(attempt)) {
        throw ApiError(429, QStringLiteral("Вход уже выполняется, подождите"));
    }

    qint64 userId = 0;
    qint64 linkedZeltoId = 0;
    // An unknown login is checked against the decoy hash, so it costs the same verify as a real
    // one. userId stays 0, so it still fails below.
    QByteArray hash = m_ctx.hasher.decoyHash();
    {
        QSqlQuery &q = m_ctx.db.run(
            QStringLiteral("SELECT u.id, u.password_hash, l.zelto_user_id FROM diary_users u"
                           " LEFT JOIN diary_links l ON l.diary_user_id = u.id"
                           " WHERE u.login = ?"),
            {login});
        // With no link row, the LEFT JOIN yields NULL, which reads as 0, and the derived check is
        // skipped.
        if (q.next()) {
            userId = q.value(0).toLongLong();
            hash = q.value(1).toByteArray();
            linkedZeltoId = q.value(2).toLongLong();
        }
        q.finish();
    }

    bool ok = false;
    // The derived password of the linked messenger account, when the server accepts those.
    if (userId != 0 && linkedZeltoId > 0 && m_ctx.options.diaryAcceptDerivedPasswords &&
        !derivedFromSeed.isEmpty() && !m_ctx.options.diaryPasswordPrefix.isEmpty()) {
        ok = sameSecret(password, derivedPassword(m_ctx.options.diaryPasswordPrefix,
                                                  derivedFromSeed, linkedZeltoId));
    }
    if (!ok) {
        const auto permit = admitHash(m_ctx.guard, from);
        const auto alive = m_ctx.alive;
        // Marked while it waits for its turn too, or a second attempt could queue beside it.
        m_signingIn.insert(attempt);
        try {
            if (permit) {
                QFuture<void> turn = permit->turn();
                co_await turn;
                requireAlive(alive);
                if (!permit->running()) {
                    // Its place went to a caller from an address with less in the queue.
                    throw serverBusy();
                }
            }
            // Only this path marks the attempt. The marker is removed on success and on any
            // exception, but only while the object is alive, because a destroyed one has no set to
            // touch.
            ok = co_await m_ctx.hasher.verify(hash, password);
        } catch (...) {
            if (*alive) {
                m_signingIn.remove(attempt);
            }
            throw;
        }
        requireAlive(alive);
        m_signingIn.remove(attempt);
    }
    // userId 0 fails even if verify returned true. Each failure counts against both the login key
    // and the address.
    if (userId == 0 || !ok) {
        m_ctx.throttle.recordFailure(key, from);
        co_return std::nullopt;
    }
    m_ctx.throttle.recordSuccess(key, from);
    co_return loadDiaryUser(m_ctx.db, userId);
}

QCoro::Task<QJsonObject> DiaryAccounts::login(http::JsonInput body, QHostAddress from)
{
    // Blank input after trimming is a 400 request error, distinct from the 401 for wrong
    // credentials.
    const QString login = body.requiredString(QStringLiteral("login")).trimmed();
    const QString password = body.requiredString(QStringLiteral("password"));
    if (login.isEmpty() || password.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Введите логин и пароль"));
    }
    const auto alive = m_ctx.alive;
    const auto user = co_await checkPassword(login, password, from);
    requireAlive(alive);
    if (!user) {
        throw wrongCredentials();
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("token"),
                  QString::fromLatin1(m_ctx.sessions.create(user->id, DiarySessions::Kind::Api)));
    answer.insert(QStringLiteral("user"), user->toJson());
    co_return answer;
}

QJsonObject DiaryAccounts::me(const DiaryUser &caller)
{
    QJsonObject answer;
    answer.insert(QStringLiteral("user"), caller.toJson());
    return answer;
}

void DiaryAccounts::logout(const QByteArray &token)
{
    m_ctx.sessions.revoke(token);
}

QCoro::Task<qint64> DiaryAccounts::createAccount(QString login, QString fullName, QString role,
                                                 qint64 classId, QString password)
{
    // The validated forms returned here are what gets stored.
    login = validDiaryLogin(login);
    fullName = validFullName(fullName);
    checkDiaryPassword(password);
    const auto taken = [this, &login] {
        return m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_users WHERE login = ?"), {login})
            .isValid();
    };
    // The first check avoids hashing for a taken login. The second is needed because another
    // request may insert the same login while this one awaits the hash.
    if (taken()) {
        throw ApiError::conflict(QStringLiteral("Этот логин уже занят"));
    }
    const auto alive = m_ctx.alive;
    const QByteArray hash = co_await m_ctx.hasher.hash(password);
    requireAlive(alive);
    if (taken()) {
        throw ApiError::conflict(QStringLiteral("Этот логин уже занят"));
    }
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("INSERT INTO diary_users (login, full_name, role, class_id, password_hash,"
                       " created_at) VALUES (?, ?, ?, ?, ?, ?) RETURNING id"),
        {login, fullName, role, classId > 0 ? QVariant(classId) : QVariant(), hash, m_ctx.now()});
    co_return m_ctx.db.lastInsertId(q);
}

} // namespace zelto::server::diary
