/*
 * Serves teachers' management of pupil accounts: reads pupils with their class, creates them
 * through DiaryAccounts, changes name, class and password, and deletes them. All reads share one
 * SELECT restricted to role 'pupil', so an id of a teacher or of nobody gets the same 404 from
 * student(). Each change method ends by calling student() again, so callers get the stored record
 * in the list's shape. Changing a password or deleting an account revokes every diary session of
 * that user.
 */
#include "diary/students.h"

#include "diary/diary_sessions.h"
#include "diary/diary_validation.h"
#include "http/api_error.h"
#include "messenger/password_hasher.h"
#include "store/database.h"

#include <QJsonArray>

namespace zelto::server::diary {

using http::ApiError;

namespace {

// The base query already ends in a WHERE on role, so every caller appends its filters with AND;
// the LEFT JOIN keeps pupils who have no class.
const QString StudentColumns = QStringLiteral(
    "SELECT u.id, u.full_name, u.login, u.class_id, c.name FROM diary_users u"
    " LEFT JOIN diary_classes c ON c.id = u.class_id WHERE u.role = 'pupil'");

QJsonObject studentJson(const QSqlQuery &q)
{
    // A NULL class_id reads as 0, so any value of 0 or below is sent as JSON null for both class
    // fields.
    const qint64 classId = q.value(3).toLongLong();
    return {{QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("full_name"), q.value(1).toString()},
            {QStringLiteral("login"), q.value(2).toString()},
            {QStringLiteral("class_id"), classId > 0 ? QJsonValue(classId) : QJsonValue()},
            {QStringLiteral("class_name"),
             classId > 0 ? QJsonValue(q.value(4).toString()) : QJsonValue()}};
}

} // namespace

QJsonObject Students::list(std::optional<qint64> classId)
{
    QJsonArray list;
    // With a class given, sorts by name inside that class; without one, the IS NULL term sorts
    // false before true, so pupils with no class come after all classed pupils.
    QSqlQuery &q =
        classId ? m_ctx.db.run(StudentColumns + QStringLiteral(" AND u.class_id = ?"
                                                               " ORDER BY u.full_name, u.id"),
                               {*classId})
                : m_ctx.db.run(StudentColumns +
                               QStringLiteral(" ORDER BY c.name IS NULL, c.name, u.full_name, u.id"));
    while (q.next()) {
        list.append(studentJson(q));
    }
    q.finish();
    return {{QStringLiteral("students"), list}};
}

QJsonObject Students::student(qint64 id)
{
    QSqlQuery &q = m_ctx.db.run(StudentColumns + QStringLiteral(" AND u.id = ?"), {id});
    if (!q.next()) {
        throw ApiError::notFound(QStringLiteral("Ученик не найден"));
    }
    QJsonObject record = studentJson(q);
    q.finish();
    return record;
}

std::optional<qint64> Students::classOf(const http::JsonInput &body)
{
    // A given class id must exist, or the whole request fails with 404 before anything is written.
    const auto classId = optionalId(body, QStringLiteral("class_id"));
    if (classId && !m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_classes WHERE id = ?"),
                                    {*classId})
                        .isValid()) {
        throw ApiError::notFound(QStringLiteral("Класс не найден"));
    }
    return classId;
}

QCoro::Task<QJsonObject> Students::add(http::JsonInput body)
{
    const QString fullName = validFullName(body.requiredString(QStringLiteral("full_name")));
    const QString login = validDiaryLogin(body.requiredString(QStringLiteral("login")));
    const QString password = body.requiredString(QStringLiteral("password"));
    checkDiaryPassword(password);
    const auto classId = classOf(body);
    // A pupil without a class is passed to the account creation as class id 0.
    const qint64 id = co_await m_accounts.createAccount(login, fullName, QStringLiteral("pupil"),
                                                        classId.value_or(0), password);
    QJsonObject answer;
    answer.insert(QStringLiteral("id"), id);
    answer.insert(QStringLiteral("student"), student(id));
    co_return answer;
}

QCoro::Task<QJsonObject> Students::update(qint64 id, http::JsonInput body)
{
    student(id); // 404 for anyone but a pupil
    const QString fullName = validFullName(body.requiredString(QStringLiteral("full_name")));
    // The key must be present, so a client that leaves it out cannot clear a pupil's class by
    // accident; when classOf returns no id, the row's class_id is written as NULL.
    if (!body.object().contains(QStringLiteral("class_id"))) {
        throw ApiError::badRequest(QStringLiteral("Не указано поле «class_id»"));
    }
    const auto classId = classOf(body);
    const auto password = body.optionalString(QStringLiteral("password"));
    QByteArray hash;
    // An absent or empty password leaves the stored hash as it is.
    if (password && !password->isEmpty()) {
        checkDiaryPassword(*password);
        // The hash is awaited before the transaction opens; the alive handle is taken before the
        // await and handed to requireAlive after it.
        const auto alive = m_ctx.alive;
        hash = co_await m_ctx.hasher.hash(*password);
        requireAlive(alive);
    }
    // Name, class and new hash are written in one transaction, so either both updates are stored
    // or neither.
    store::Transaction tx(m_ctx.db);
    m_ctx.db.run(QStringLiteral("UPDATE diary_users SET full_name = ?, class_id = ? WHERE id = ?"
                                " AND role = 'pupil'"),
                 {fullName, classId ? QVariant(*classId) : QVariant(), id});
    if (!hash.isEmpty()) {
        m_ctx.db.run(QStringLiteral("UPDATE diary_users SET password_hash = ? WHERE id = ?"),
                     {hash, id});
    }
    tx.commit();
    if (!hash.isEmpty()) {
        // The old password's sign-ins end with it.
        m_ctx.sessions.revokeAll(id);
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("student"), student(id));
    co_return answer;
}

QJsonObject Students::remove(qint64 id)
{
    student(id);
    // Sessions are revoked before the row is deleted, while the id still names a pupil.
    m_ctx.sessions.revokeAll(id);
    m_ctx.db.run(QStringLiteral("DELETE FROM diary_users WHERE id = ? AND role = 'pupil'"), {id});
    return {};
}

} // namespace zelto::server::diary
