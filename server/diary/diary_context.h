#pragma once

#include "http/http_message.h"
#include "server_options.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace zelto::server::store {
class Database;
}
namespace zelto::server::messenger {
class PasswordHasher;
class LoginThrottle;
class SignInGuard;
} // namespace zelto::server::messenger

namespace zelto::server::diary {

class DiarySessions;

// A diary account as the routes see it: who asks, in which role, and the pupil's class.
struct DiaryUser
{
    qint64 id = 0;
    QString login;
    QString fullName;
    QString role; // "teacher" or "pupil"
    qint64 classId = 0; // 0: no class
    QString className;

    bool isTeacher() const { return role == QLatin1String("teacher"); }
    QJsonObject toJson() const;
};

// Serialised answers of the read routes, per caller and query, dropped as a whole whenever
// anything of the diary changes: a pupil's grades page is read far more often than written.
class AnswerCache
{
public:
    const QByteArray *find(const QString &key) const;
    void insert(const QString &key, QByteArray body);
    void clear() { m_answers.clear(); }

private:
    QHash<QString, QByteArray> m_answers;
};

// What every part of the diary shares. Owned by ZeltoServer.
struct DiaryContext
{
    store::Database &db;
    const ServerOptions &options;
    messenger::PasswordHasher &hasher;
    messenger::LoginThrottle &throttle;
    DiarySessions &sessions;
    AnswerCache &cache;
    std::shared_ptr<bool> alive;
    // Bounds the password hashes anonymous callers can start; none: unbounded (command line).
    messenger::SignInGuard *guard = nullptr;

    qint64 now() const { return options.clock(); }
    // Today's calendar date (yyyy-MM-dd) and weekday (1 = Monday … 7 = Sunday), local time.
    QDate today() const;
};

// {"ok": true, ...keys}
http::HttpResponse okAnswer(QJsonObject keys = {});
QByteArray okBytes(QJsonObject keys);
// {"ok": false, "error": message} with the status.
http::HttpResponse errorAnswer(int status, const QString &message);

// Loads a diary account with its class name; none when it does not exist.
std::optional<DiaryUser> loadDiaryUser(store::Database &db, qint64 id);

// Throws ApiError 503 when the server went away while a coroutine waited.
void requireAlive(const std::shared_ptr<bool> &alive);

} // namespace zelto::server::diary
