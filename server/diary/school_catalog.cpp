/*
 * Keeps the school's two name lists, classes and subjects, in the diary_classes and diary_subjects
 * tables, for teacher API calls and for code that fills the timetable. Listing reads rows sorted
 * by name, with id breaking ties, into a JSON array under one key. Adding validates the name,
 * answers 409 when that name already exists and otherwise inserts it and returns the new id.
 * Deleting answers 404 for an unknown id and 409 while other rows still refer to it. The ensure
 * methods look a name up and insert it when absent, without validation or conflict errors.
 */
#include "diary/school_catalog.h"

#include "diary/diary_validation.h"
#include "http/api_error.h"
#include "store/database.h"

#include <QJsonArray>

namespace zelto::server::diary {

using http::ApiError;

QJsonObject SchoolCatalog::classes()
{
    QJsonArray list;
    // The subquery counts every diary_users row pointing at the class, whatever its role, so
    // student_count is 0 for an empty class rather than a missing row.
    QSqlQuery &q = m_ctx.db.run(QStringLiteral(
        "SELECT c.id, c.name, (SELECT count(*) FROM diary_users u WHERE u.class_id = c.id)"
        " FROM diary_classes c ORDER BY c.name, c.id"));
    while (q.next()) {
        list.append(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                                {QStringLiteral("name"), q.value(1).toString()},
                                {QStringLiteral("student_count"), q.value(2).toLongLong()}});
    }
    // The reference from run() is released once all rows are read, before the object is built.
    q.finish();
    return {{QStringLiteral("classes"), list}};
}

QJsonObject SchoolCatalog::addClass(const http::JsonInput &body)
{
    const QString name = validClassName(body.requiredString(QStringLiteral("name")));
    // An invalid scalar result means no row came back, which is how every existence check in this
    // file is read.
    if (m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_classes WHERE name = ?"), {name})
            .isValid()) {
        throw ApiError::conflict(QStringLiteral("Класс «%1» уже есть").arg(name));
    }
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("INSERT INTO diary_classes (name) VALUES (?) RETURNING id"), {name});
    // The id comes from the RETURNING clause of the statement just run, through the same query
    // object.
    const qint64 id = m_ctx.db.lastInsertId(q);
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

QJsonObject SchoolCatalog::deleteClass(qint64 id)
{
    if (!m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_classes WHERE id = ?"), {id})
             .isValid()) {
        throw ApiError::notFound(QStringLiteral("Класс не найден"));
    }
    // Counts any user still assigned to the class; the deletion goes ahead only when that count is
    // zero, and the count is quoted in the refusal.
    const qint64 pupils =
        m_ctx.db.scalar(QStringLiteral("SELECT count(*) FROM diary_users WHERE class_id = ?"), {id})
            .toLongLong();
    if (pupils > 0) {
        throw ApiError::conflict(
            QStringLiteral("В классе есть ученики (%1): переведите или удалите их, затем "
                           "удалите класс")
                .arg(pupils));
    }
    m_ctx.db.run(QStringLiteral("DELETE FROM diary_classes WHERE id = ?"), {id});
    return {};
}

QJsonObject SchoolCatalog::subjects()
{
    QJsonArray list;
    QSqlQuery &q =
        m_ctx.db.run(QStringLiteral("SELECT id, name FROM diary_subjects ORDER BY name, id"));
    while (q.next()) {
        list.append(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                                {QStringLiteral("name"), q.value(1).toString()}});
    }
    q.finish();
    return {{QStringLiteral("subjects"), list}};
}

QJsonObject SchoolCatalog::addSubject(const http::JsonInput &body)
{
    const QString name = validSubjectName(body.requiredString(QStringLiteral("name")));
    if (m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_subjects WHERE name = ?"), {name})
            .isValid()) {
        throw ApiError::conflict(QStringLiteral("Предмет «%1» уже есть").arg(name));
    }
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("INSERT INTO diary_subjects (name) VALUES (?) RETURNING id"), {name});
    const qint64 id = m_ctx.db.lastInsertId(q);
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

QJsonObject SchoolCatalog::deleteSubject(qint64 id)
{
    if (!m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_subjects WHERE id = ?"), {id})
             .isValid()) {
        throw ApiError::notFound(QStringLiteral("Предмет не найден"));
    }
    // Each check stops at the first matching row because of LIMIT 1; the first table that names
    // the subject decides which refusal message is sent, in the order grades, lessons, homework.
    const auto uses = [&](const QString &sql) { return m_ctx.db.scalar(sql, {id}).isValid(); };
    if (uses(QStringLiteral("SELECT 1 FROM diary_grades WHERE subject_id = ? LIMIT 1"))) {
        throw ApiError::conflict(
            QStringLiteral("По предмету выставлены оценки: удалить его нельзя"));
    }
    if (uses(QStringLiteral("SELECT 1 FROM diary_lessons WHERE subject_id = ? LIMIT 1"))) {
        throw ApiError::conflict(QStringLiteral("Предмет стоит в расписании: удалить его нельзя"));
    }
    if (uses(QStringLiteral("SELECT 1 FROM diary_homework WHERE subject_id = ? LIMIT 1"))) {
        throw ApiError::conflict(
            QStringLiteral("По предмету заданы домашние задания: удалить его нельзя"));
    }
    m_ctx.db.run(QStringLiteral("DELETE FROM diary_subjects WHERE id = ?"), {id});
    return {};
}

// Unlike addClass, takes the name as given and never throws on an existing name: a second call
// with the same name returns the first id, so repeated imports reuse classes.
qint64 SchoolCatalog::ensureClass(const QString &name)
{
    const QVariant id =
        m_ctx.db.scalar(QStringLiteral("SELECT id FROM diary_classes WHERE name = ?"), {name});
    if (id.isValid()) {
        return id.toLongLong();
    }
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("INSERT INTO diary_classes (name) VALUES (?) RETURNING id"), {name});
    return m_ctx.db.lastInsertId(q);
}

// Same lookup-or-insert as ensureClass, for subjects.
qint64 SchoolCatalog::ensureSubject(const QString &name)
{
    const QVariant id =
        m_ctx.db.scalar(QStringLiteral("SELECT id FROM diary_subjects WHERE name = ?"), {name});
    if (id.isValid()) {
        return id.toLongLong();
    }
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("INSERT INTO diary_subjects (name) VALUES (?) RETURNING id"), {name});
    return m_ctx.db.lastInsertId(q);
}

} // namespace zelto::server::diary
