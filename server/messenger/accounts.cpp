/*
 * Handles sign-in, registration, sign-out and profile edits against the users table, answering
 * with JSON objects and throwing ApiError for every refusal. A password check runs in a fixed
 * order: the throttle's wait is consulted, the optional SignInGuard hands out a permit,
 * waitForTurn suspends until that permit may hash, and the hasher then verifies or hashes. Each
 * coroutine copies the shared alive flag before its first suspension and checks it after every
 * resumption, so a stopped server is answered with 503 instead of being touched. The m_signingIn
 * set, held through AttemptMark, allows one attempt per login and address at a time.
 */
#include "messenger/accounts.h"

#include "http/api_error.h"
#include "messenger/event_hub.h"
#include "messenger/message_cache.h"
#include "messenger/records.h"
#include "messenger/validation.h"
#include "store/database.h"

#include <QCoro/QCoroFuture>
#include <QSqlError>

namespace zelto::server::messenger {

using http::ApiError;
using http::JsonInput;

namespace {

// Case-folded login and nick joined by a character no search text can contain, so that one
// instr() finds partial matches in either, whatever the letters' case (Cyrillic included).
QString searchText(const QString &login, const QString &nick)
{
    // Stored as search_text by both createAccount and updateProfile, so both must build it through
    // this one function or a renamed account stops matching searches.
    return login.toCaseFolded() + QChar(0x1) + nick.toCaseFolded();
}

// Reads the flag through the caller's own copy of the shared_ptr, which keeps the bool itself
// alive even after the Context that handed it out is gone.
void requireAlive(const std::shared_ptr<bool> &alive)
{
    if (!*alive) {
        throw ApiError(503, QStringLiteral("Сервер останавливается"));
    }
}

ApiError throttled(qint64 waitMs)
{
    // Rounds the wait up to whole seconds, so a client told to wait never retries early: 1 ms
    // becomes 1 s, 1000 ms stays 1 s, and 1001 ms becomes 2 s.
    return ApiError(429, QStringLiteral("Слишком много неудачных попыток входа. "
                                        "Повторите через %1 с")
                             .arg((waitMs + 999) / 1000));
}

bool isUniqueViolation(const store::DbError &e)
{
    return e.isUniqueViolation();
}

ApiError serverBusy()
{
    // Told at once rather than queued behind everyone else's hashing.
    return ApiError(503, QStringLiteral("Сервер перегружен, повторите попытку позже"));
}

// Marks a sign-in attempt (login and address) as under way for as long as it lives; not
// touched once the server has stopped.
class AttemptMark
{
public:
    // login checks contains() before constructing a mark, so the set holds each key at most once.
    AttemptMark(QSet<QString> &attempts, QString key, std::shared_ptr<bool> alive)
        : m_attempts(attempts), m_key(std::move(key)), m_alive(std::move(alive))
    {
        m_attempts.insert(m_key);
    }
    AttemptMark(const AttemptMark &) = delete;
    AttemptMark &operator=(const AttemptMark &) = delete;
    // Runs when the login coroutine's frame ends, whether it returns or throws; once the server
    // has stopped, the referenced set may already be destroyed, so it is left alone.
    ~AttemptMark()
    {
        if (*m_alive) {
            m_attempts.remove(m_key);
        }
    }

private:
    QSet<QString> &m_attempts;
    QString m_key;
    std::shared_ptr<bool> m_alive;
};

} // namespace

Accounts::Accounts(Context &ctx, PasswordHasher &hasher, LoginThrottle &throttle,
                   SignInGuard *guard)
    : m_ctx(ctx), m_hasher(hasher), m_throttle(throttle), m_guard(guard)
{}

// With no guard there is no permit, and waitForTurn treats that as an immediate turn. Otherwise
// the guard's refusal reason picks between a per-address 429 and a server-wide 503, and with no
// refusal the permit itself is returned.
std::optional<SignInGuard::Permit> Accounts::admit(const QHostAddress &from)
{
    if (!m_guard) {
        return std::nullopt;
    }
    SignInGuard::Refusal why = SignInGuard::Refusal::None;
    auto permit = m_guard->admit(from, &why);
    if (why == SignInGuard::Refusal::AddressBusy) {
        throw ApiError(429, QStringLiteral("Слишком много одновременных попыток входа, подождите"));
    }
    if (why == SignInGuard::Refusal::ServerBusy) {
        throw serverBusy();
    }
    return permit;
}

QCoro::Task<> Accounts::waitForTurn(const std::optional<SignInGuard::Permit> &permit)
{
    if (!permit) {
        co_return;
    }
    // Copied before the co_await so the flag can still be read if this object is destroyed while
    // the coroutine waits.
    const auto alive = m_ctx.alive;
    QFuture<void> turn = permit->turn();
    co_await turn;
    requireAlive(alive);
    if (!permit->running()) {
        // Its place went to a caller from an address with less in the queue.
        throw serverBusy();
    }
}

// A missing row gives 401 rather than 404: a session whose account is gone no longer signs anyone
// in. The online state comes from the event hub.
QJsonObject Accounts::userData(qint64 userId)
{
    const auto user = loadUser(m_ctx.db, userId);
    if (!user) {
        throw ApiError::unauthorized();
    }
    QJsonObject data;
    data.insert(QStringLiteral("user"), user->toJson(m_ctx.events.isOnline(userId)));
    return data;
}

QCoro::Task<QJsonObject> Accounts::login(JsonInput body, QHostAddress from)
{
    const QString login = body.requiredString(QStringLiteral("login")).trimmed();
    const QString password = body.requiredString(QStringLiteral("password"));
    if (login.isEmpty() || password.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Введите логин и пароль"));
    }
    // Oversized values get the same answer as a wrong password, before any throttle check,
    // database read or hash.
    if (login.size() > 64 || password.size() > 1024) {
        throw ApiError(401, QStringLiteral("Неверный логин или пароль"));
    }
    // One attempt per login and address at a time, or parallel guesses would all pass the
    // throttle's check; per address, so that a guesser cannot keep the owner's attempts out.
    const QString key = login.toLower() + QLatin1Char('\n') + from.toString();
    // Checked before the mark and the guard, so a throttled caller neither queues nor holds a
    // place.
    if (const qint64 wait = m_throttle.waitFor(login, from); wait > 0) {
        throw throttled(wait);
    }
    if (m_signingIn.contains(key)) {
        throw ApiError(429, QStringLiteral("Вход уже выполняется, подождите"));
    }
    const auto permit = admit(from);
    const auto alive = m_ctx.alive;
    // Marked while it waits for its turn too, or a second attempt could queue up beside it.
    const AttemptMark mark(m_signingIn, key, alive);
    {
        QCoro::Task<> turn = waitForTurn(permit);
        co_await turn;
    }

    qint64 userId = 0;
    // An unknown login keeps this hash and userId 0, so it still goes through the same verify call
    // as a known one and is refused only afterwards.
    QByteArray hash = m_hasher.decoyHash();
    {
        QSqlQuery &q = m_ctx.db.run(
            QStringLiteral("SELECT id, password_hash FROM users WHERE login = ?"), {login});
        if (q.next()) {
            userId = q.value(0).toLongLong();
            hash = q.value(1).toByteArray();
        }
        // Releases the result set before the coroutine suspends in verify.
        q.finish();
    }

    const bool ok = co_await m_hasher.verify(hash, password);
    requireAlive(alive);

    // An unknown login and a wrong password both count as a failure and get the same message.
    if (userId == 0 || !ok) {
        m_throttle.recordFailure(login, from);
        throw ApiError(401, QStringLiteral("Неверный логин или пароль"));
    }
    m_throttle.recordSuccess(login, from);
    // Upgrades the stored hash while the plain password is at hand. A stop during that hash throws
    // before the UPDATE, so the old hash stays in place, though the throttle has already recorded
    // the success.
    if (m_hasher.needsRehash(hash)) {
        const QByteArray fresh = co_await m_hasher.hash(password);
        requireAlive(alive);
        m_ctx.db.run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
                     {fresh, userId});
    }
    // The token is issued only after every check has passed and any rehash is written.
    const QByteArray token = m_ctx.sessions.create(userId);
    QJsonObject data = userData(userId);
    data.insert(QStringLiteral("token"), QString::fromLatin1(token));
    co_return data;
}

QCoro::Task<QJsonObject> Accounts::registerAccount(JsonInput body, QHostAddress from)
{
    // Validation and the password rules run before the guard is asked, so a malformed request
    // never reaches allowRegistration or the hashing queue.
    const QString login = validLogin(body.requiredString(QStringLiteral("login")));
    const QString nick = validNick(body.requiredString(QStringLiteral("nick")));
    const QString password = body.requiredString(QStringLiteral("password"));
    checkPassword(password);
    if (m_guard && !m_guard->allowRegistration(from)) {
        throw ApiError(429, QStringLiteral("Слишком много регистраций с этого адреса, "
                                           "повторите позже"));
    }
    const auto permit = admit(from);
    {
        QCoro::Task<> turn = waitForTurn(permit);
        co_await turn;
    }
    // Answers with the user record only; no session token is issued, so the client signs in as a
    // separate step.
    const qint64 id = co_await createAccount(login, nick, password);
    co_return userData(id);
}

// The SELECT refuses a taken login without spending a hash. The INSERT's unique violation still
// catches an account that another request created while this one was hashing, and gives it the
// same 409.
QCoro::Task<qint64> Accounts::createAccount(QString login, QString nick, QString password)
{
    const auto taken = [this, &login] {
        return m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM users WHERE login = ?"), {login})
            .isValid();
    };
    if (taken()) {
        throw ApiError::conflict(QStringLiteral("Этот логин уже занят"));
    }
    const auto alive = m_ctx.alive;
    const QByteArray hash = co_await m_hasher.hash(password);
    requireAlive(alive);
    try {
        QSqlQuery &q = m_ctx.db.run(
            QStringLiteral("INSERT INTO users (login, nick, search_text, password_hash, created_at)"
                           " VALUES (?, ?, ?, ?, ?) RETURNING id"),
            {login, nick, searchText(login, nick), hash, m_ctx.now()});
        co_return m_ctx.db.lastInsertId(q);
    } catch (const store::DbError &e) {
        if (isUniqueViolation(e)) {
            throw ApiError::conflict(QStringLiteral("Этот логин уже занят"));
        }
        throw;
    }
}

// Revokes the session, then closes its WebSocket connections through the hub, which also publishes
// the closure when a relay is set; answers an empty data object.
QJsonObject Accounts::logout(const Session &caller)
{
    m_ctx.sessions.revoke(caller.id);
    m_ctx.events.closeSessions({caller.id});
    return {};
}

QJsonObject Accounts::me(const Session &caller)
{
    return userData(caller.userId);
}

QCoro::Task<QJsonObject> Accounts::updateProfile(Session caller, JsonInput body,
                                                  QHostAddress from)
{
    // Fields missing from the body keep their stored values; the copy in user is edited, and
    // current keeps the old values for the comparisons below.
    auto current = loadUser(m_ctx.db, caller.userId);
    if (!current) {
        throw ApiError::unauthorized();
    }
    UserRecord user = *current;
    if (const auto login = body.optionalString(QStringLiteral("login"))) {
        user.login = validLogin(*login);
    }
    if (const auto nick = body.optionalString(QStringLiteral("nick"))) {
        user.nick = validNick(*nick);
    }
    if (const auto avatar = body.optionalString(QStringLiteral("avatar"))) {
        user.avatar = validAvatar(*avatar);
    }
    const auto password = body.optionalString(QStringLiteral("password"));
    const auto currentPassword = body.optionalString(QStringLiteral("current_password"));
    // A change only in letter case of the caller's own login ('Ann' to 'ann') skips the lookup.
    // Any other new login that another row already holds is refused with 409 before any hashing.
    if (user.login.compare(current->login, Qt::CaseInsensitive) != 0 &&
        m_ctx.db
            .scalar(QStringLiteral("SELECT 1 FROM users WHERE login = ? AND id <> ?"),
                    {user.login, user.id})
            .isValid()) {
        throw ApiError::conflict(QStringLiteral("Этот логин уже занят"));
    }

    QByteArray newHash;
    if (password) {
        // A password change needs the current password even though the caller already holds a
        // valid session.
        if (!currentPassword || currentPassword->isEmpty()) {
            throw ApiError::badRequest(QStringLiteral("Введите текущий пароль"));
        }
        checkPassword(*password, true);
        // The two plain passwords are compared directly, before any hashing is spent.
        if (*password == *currentPassword) {
            throw ApiError::badRequest(
                QStringLiteral("Новый пароль должен отличаться от текущего"));
        }
        // A stolen token must not become a way to guess the password at full speed.
        if (const qint64 wait = m_throttle.waitFor(current->login, from); wait > 0) {
            throw throttled(wait);
        }
        const QByteArray stored =
            m_ctx.db
                .scalar(QStringLiteral("SELECT password_hash FROM users WHERE id = ?"), {user.id})
                .toByteArray();
        const auto alive = m_ctx.alive;
        const bool ok = co_await m_hasher.verify(stored, *currentPassword);
        requireAlive(alive);
        if (!ok) {
            m_throttle.recordFailure(current->login, from);
            throw ApiError::forbidden(QStringLiteral("Неверный текущий пароль"));
        }
        m_throttle.recordSuccess(current->login, from);
        newHash = co_await m_hasher.hash(*password);
        requireAlive(alive);
    }

    try {
        // Both UPDATEs take effect together through tx.commit(); an exception before it skips the
        // commit and goes to the catch below.
        store::Transaction tx(m_ctx.db);
        m_ctx.db.run(QStringLiteral("UPDATE users SET login = ?, nick = ?, avatar = ?,"
                                    " search_text = ? WHERE id = ?"),
                     {user.login, user.nick, user.avatar.isEmpty() ? QVariant() : user.avatar,
                      searchText(user.login, user.nick), user.id});
        if (!newHash.isEmpty()) {
            m_ctx.db.run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
                         {newHash, user.id});
        }
        tx.commit();
    } catch (const store::DbError &e) {
        if (isUniqueViolation(e)) {
            throw ApiError::conflict(QStringLiteral("Этот логин уже занят"));
        }
        throw;
    }

    if (!newHash.isEmpty()) {
        // Other sign-ins of the account end with the old password.
        m_ctx.events.closeSessions(m_ctx.sessions.revokeOthers(user.id, caller.id));
    }
    if (user.nick != current->nick || user.avatar != current->avatar ||
        user.login != current->login) {
        // Authors' nick and avatar are part of every cached message list, here and on every
        // other instance: the rooms the account wrote in or belongs to change revision.
        m_ctx.db.run(QStringLiteral("UPDATE rooms SET revision = revision + 1 WHERE id IN"
                                    " (SELECT room_id FROM memberships WHERE user_id = ?"
                                    " UNION SELECT room_id FROM messages WHERE user_id = ?)"),
                     {user.id, user.id});
        // The whole local answer cache is dropped, not only the rooms whose revision was raised.
        m_ctx.cache.clear();
        // Only the users that directPartners returns get a rooms_changed event; the raised
        // revisions cover everyone else.
        m_ctx.events.notifyRoomsChanged(directPartners(m_ctx.db, user.id));
    }
    co_return userData(user.id);
}

} // namespace zelto::server::messenger
