/*
 * Lists, adds and removes homework entries. Both reads append to one shared SELECT prefix that
 * readHomework reads by column position. Both treat a classId of 0 or below as every class, and in
 * that case they also order by class name so entries of one date group by class. add validates the
 * body, confirms that the class and subject exist, and stores the caller as teacher. remove
 * confirms the row exists before deleting it.
 */
#include "diary/homework.h"

#include "diary/diary_validation.h"
#include "http/api_error.h"
#include "store/database.h"

namespace zelto::server::diary {

using http::ApiError;

namespace {

// Column positions: 0 id, 1 subject, 2 lesson date, 3 teacher name, 4 description, 5 class id, 6
// class name, 7 subject id. Because the teacher join is a LEFT JOIN, entries with no matching
// teacher row are still listed.
const QString HomeworkColumns = QStringLiteral(
    "SELECT h.id, s.name, h.lesson_date, t.full_name, h.description, h.class_id, c.name,"
    " h.subject_id FROM diary_homework h"
    " JOIN diary_subjects s ON s.id = h.subject_id"
    " JOIN diary_classes c ON c.id = h.class_id"
    " LEFT JOIN diary_users t ON t.id = h.teacher_id ");

QJsonArray readHomework(QSqlQuery &q)
{
    QJsonArray list;
    while (q.next()) {
        // files is sent as an empty array on every entry.
        QJsonObject entry{{QStringLiteral("id"), q.value(0).toLongLong()},
                          {QStringLiteral("subject"), q.value(1).toString()},
                          {QStringLiteral("subject_id"), q.value(7).toLongLong()},
                          {QStringLiteral("lesson_date"), q.value(2).toString()},
                          {QStringLiteral("description"), q.value(4).toString()},
                          {QStringLiteral("class_id"), q.value(5).toLongLong()},
                          {QStringLiteral("class_name"), q.value(6).toString()},
                          {QStringLiteral("files"), QJsonArray()}};
        // When no teacher row matches, teacher is left out entirely rather than sent as null,
        // unlike in grades.
        if (!q.value(3).isNull()) {
            entry.insert(QStringLiteral("teacher"), q.value(3).toString());
        }
        list.append(entry);
    }
    q.finish();
    return list;
}

} // namespace

QJsonObject Homework::list(qint64 classId)
{
    QSqlQuery &q =
        classId > 0
            ? m_ctx.db.run(HomeworkColumns + QStringLiteral("WHERE h.class_id = ?"
                                                            " ORDER BY h.lesson_date DESC, h.id DESC"),
                           {classId})
            : m_ctx.db.run(HomeworkColumns +
                           QStringLiteral("ORDER BY h.lesson_date DESC, c.name, h.id DESC"));
    return {{QStringLiteral("homework"), readHomework(q)}};
}

QJsonArray Homework::open(qint64 classId, const QString &today, int limit)
{
    QSqlQuery &q =
        classId > 0
            ? m_ctx.db.run(HomeworkColumns + QStringLiteral("WHERE h.class_id = ? AND"
                                                            " h.lesson_date >= ?"
                                                            " ORDER BY h.lesson_date, h.id LIMIT ?"),
                           {classId, today, limit})
            : m_ctx.db.run(HomeworkColumns +
                               QStringLiteral("WHERE h.lesson_date >= ?"
                                              " ORDER BY h.lesson_date, c.name, h.id LIMIT ?"),
                           {today, limit});
    return readHomework(q);
}

QJsonObject Homework::add(const DiaryUser &teacher, const http::JsonInput &body)
{
    const qint64 classId = requiredId(body, QStringLiteral("class_id"));
    const qint64 subjectId = requiredId(body, QStringLiteral("subject_id"));
    const QString date = validDate(body.requiredString(QStringLiteral("lesson_date")),
                                   QStringLiteral("lesson_date"));
    const QString description =
        validDescription(body.requiredString(QStringLiteral("description")));
    // These lookups come after all field checks, so a malformed body gets 400 before any query
    // runs.
    if (!m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_classes WHERE id = ?"), {classId})
             .isValid()) {
        throw ApiError::notFound(QStringLiteral("Класс не найден"));
    }
    if (!m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_subjects WHERE id = ?"), {subjectId})
             .isValid()) {
        throw ApiError::notFound(QStringLiteral("Предмет не найден"));
    }
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("INSERT INTO diary_homework (class_id, subject_id, teacher_id, lesson_date,"
                       " description, created_at) VALUES (?, ?, ?, ?, ?, ?) RETURNING id"),
        {classId, subjectId, teacher.id, date, description, m_ctx.now()});
    return {{QStringLiteral("id"), m_ctx.db.lastInsertId(q)}};
}

QJsonObject Homework::remove(qint64 id)
{
    // Checked first so an unknown id yields 404 instead of an empty success.
    if (!m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_homework WHERE id = ?"), {id})
             .isValid()) {
        throw ApiError::notFound(QStringLiteral("Домашнее задание не найдено"));
    }
    m_ctx.db.run(QStringLiteral("DELETE FROM diary_homework WHERE id = ?"), {id});
    return {};
}

} // namespace zelto::server::diary
