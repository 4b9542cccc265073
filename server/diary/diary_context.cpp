/*
 * Shared pieces every diary route uses: the JSON form of a diary account, a bounded answer cache,
 * the ok/error JSON envelopes, loading an account with its class name, and the stop check for
 * waiting coroutines. Everything here is stateless except AnswerCache, which the router fills on
 * reads and empties on each successful write.
 */
#include "diary/diary_context.h"

#include "http/api_error.h"
#include "store/database.h"

#include <QDateTime>
#include <QJsonDocument>

namespace zelto::server::diary {

namespace {
// Upper bound on cached answers; reaching it empties the whole cache instead of evicting single
// entries.
constexpr int MaxCachedAnswers = 20'000;
}

QJsonObject DiaryUser::toJson() const
{
    QJsonObject user;
    user.insert(QStringLiteral("id"), id);
    user.insert(QStringLiteral("login"), login);
    user.insert(QStringLiteral("full_name"), fullName);
    user.insert(QStringLiteral("role"), role);
    // Teachers get no class keys at all; a pupil with class 0 gets both keys as null rather than 0
    // and an empty name.
    if (!isTeacher()) {
        user.insert(QStringLiteral("class_id"), classId > 0 ? QJsonValue(classId) : QJsonValue());
        user.insert(QStringLiteral("class_name"),
                    classId > 0 ? QJsonValue(className) : QJsonValue());
    }
    return user;
}

const QByteArray *AnswerCache::find(const QString &key) const
{
    const auto it = m_answers.constFind(key);
    return it == m_answers.constEnd() ? nullptr : &it.value();
}

void AnswerCache::insert(const QString &key, QByteArray body)
{
    // Emptying everything keeps inserts cheap with no eviction order to track; reads then refill
    // the cache. Example: the 20,000th insert still fits, and the next one finds size 20,000 and
    // starts from an empty cache.
    if (m_answers.size() >= MaxCachedAnswers) {
        m_answers.clear();
    }
    m_answers.insert(key, std::move(body));
}

QDate DiaryContext::today() const
{
    // The clock gives milliseconds since the epoch, and fromMSecsSinceEpoch uses local time, so
    // the date changes at local midnight.
    return QDateTime::fromMSecsSinceEpoch(now()).date();
}

QByteArray okBytes(QJsonObject keys)
{
    // ok is inserted last, so it overwrites any ok key the caller passed in.
    keys.insert(QStringLiteral("ok"), true);
    return QJsonDocument(keys).toJson(QJsonDocument::Compact);
}

http::HttpResponse okAnswer(QJsonObject keys)
{
    return http::HttpResponse::json(200, okBytes(std::move(keys)));
}

http::HttpResponse errorAnswer(int status, const QString &message)
{
    QJsonObject root;
    root.insert(QStringLiteral("ok"), false);
    root.insert(QStringLiteral("error"), message);
    return http::HttpResponse::json(status, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

std::optional<DiaryUser> loadDiaryUser(store::Database &db, qint64 id)
{
    QSqlQuery &q = db.run(QStringLiteral("SELECT u.id, u.login, u.full_name, u.role,"
                                         " u.class_id, c.name FROM diary_users u"
                                         " LEFT JOIN diary_classes c ON c.id = u.class_id"
                                         " WHERE u.id = ?"),
                          {id});
    // The LEFT JOIN keeps a pupil with no class: c.name is then null and className comes out
    // empty.
    if (!q.next()) {
        return std::nullopt;
    }
    DiaryUser user{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                   q.value(3).toString(), q.value(4).toLongLong(), q.value(5).toString()};
    // The values were already read into user, so the query can be released before returning.
    q.finish();
    return user;
}

void requireAlive(const std::shared_ptr<bool> &alive)
{
    // alive must not be null; false means the server is stopping, and the waiting caller gets 503.
    if (!*alive) {
        throw http::ApiError(503, QStringLiteral("Сервер останавливается"));
    }
}

} // namespace zelto::server::diary
