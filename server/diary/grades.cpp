/*
 * Reads, adds and removes pupils' marks and builds the per-subject summary. Every read appends its
 * own WHERE to one shared SELECT prefix, and gradeJson and readGrades pick columns by position, so
 * the prefix and those indices must change together. forStudent is the only read that also
 * collects Mark values for summary, which averages numeric lesson marks and keeps the latest
 * quarter and year mark of each subject. add validates the body, checks that the pupil and subject
 * exist, and inserts the mark with the caller as its teacher.
 */
#include "diary/grades.h"

#include "diary/diary_validation.h"
#include "http/api_error.h"
#include "store/database.h"

#include <QMap>

namespace zelto::server::diary {

using http::ApiError;

namespace {

// Column positions: 0 id, 1 grade, 2 subject name, 3 pupil name, 4 period, 5 quarter, 6 date, 7
// teacher name, 8 subject id, 9 student id. Because the teacher join is a LEFT JOIN, a grade with
// no matching teacher row still appears, with a null teacher name.
const QString GradeColumns = QStringLiteral(
    "SELECT g.id, g.grade, s.name, p.full_name, g.period, g.quarter, g.grade_date, t.full_name,"
    " g.subject_id, g.student_id FROM diary_grades g"
    " JOIN diary_subjects s ON s.id = g.subject_id"
    " JOIN diary_users p ON p.id = g.student_id"
    " LEFT JOIN diary_users t ON t.id = g.teacher_id ");

QJsonObject gradeJson(const QSqlQuery &q)
{
    const QString period = q.value(4).toString();
    QJsonObject grade{{QStringLiteral("id"), q.value(0).toLongLong()},
                      {QStringLiteral("grade"), q.value(1).toString()},
                      {QStringLiteral("subject"), q.value(2).toString()},
                      {QStringLiteral("subject_id"), q.value(8).toLongLong()},
                      {QStringLiteral("student"), q.value(3).toString()},
                      {QStringLiteral("student_id"), q.value(9).toLongLong()},
                      {QStringLiteral("period"), period},
                      {QStringLiteral("grade_date"), q.value(6).toString()}};
    // quarter is sent only for quarter marks. Every other period gets JSON null, whatever the
    // column holds.
    grade.insert(QStringLiteral("quarter"), period == QLatin1String("quarter")
                                                ? QJsonValue(q.value(5).toInt())
                                                : QJsonValue());
    grade.insert(QStringLiteral("teacher"),
                 q.value(7).isNull() ? QJsonValue() : QJsonValue(q.value(7).toString()));
    return grade;
}

// When marks is given, it receives one Mark per row, in the same order as the JSON list.
QJsonArray readGrades(QSqlQuery &q, QList<Grades::Mark> *marks = nullptr)
{
    QJsonArray list;
    while (q.next()) {
        list.append(gradeJson(q));
        if (marks) {
            marks->append(Grades::Mark{q.value(2).toString(), q.value(1).toString(),
                                       q.value(4).toString(), q.value(5).toInt(),
                                       q.value(6).toString(), q.value(0).toLongLong()});
        }
    }
    q.finish();
    return list;
}

// Later marks replace earlier ones: by date, then by the order they were entered.
bool later(const Grades::Mark &a, const Grades::Mark *b)
{
    // A null b means no mark has been kept yet, so the first one wins. Dates are yyyy-MM-dd text
    // and compare correctly as strings. On the same date the higher id wins, so of ids 8 and 12,
    // id 12 is kept.
    return !b || a.date > b->date || (a.date == b->date && a.id > b->id);
}

} // namespace

QJsonArray Grades::summary(const QList<Mark> &marks)
{
    struct Subject
    {
        int sum = 0;
        int count = 0;
        // The stored pointers refer to elements of marks, which outlives this function.
        QMap<int, const Mark *> quarters;
        const Mark *year = nullptr;
    };
    QStringList order;
    QHash<QString, Subject> subjects;
    for (const Mark &mark : marks) {
        // order records each subject at its first mark, so the output follows input order;
        // forStudent sorts that input by subject name.
        if (!subjects.contains(mark.subject)) {
            order.append(mark.subject);
        }
        Subject &s = subjects[mark.subject];
        if (mark.period == QLatin1String("lesson")) {
            // Letter marks such as НВ are left out of the average, but they still give their
            // subject an entry.
            if (isNumericMark(mark.grade)) {
                s.sum += mark.grade.toInt();
                ++s.count;
            }
        } else if (mark.period == QLatin1String("quarter")) {
            if (later(mark, s.quarters.value(mark.quarter))) {
                s.quarters.insert(mark.quarter, &mark);
            }
        } else if (mark.period == QLatin1String("year") && later(mark, s.year)) {
            s.year = &mark;
        }
    }
    QJsonArray out;
    for (const QString &name : order) {
        const Subject &s = subjects[name];
        QJsonObject entry{{QStringLiteral("subject"), name}};
        if (s.count > 0) {
            // Exact to the hundredth: round half up on the integer ratio, not on a double.
            const qint64 hundredths = (qint64(s.sum) * 200 + s.count) / (2 * s.count);
            // The remainder is padded to two digits, so 405 hundredths prints as "4.05" and not
            // "4.5".
            entry.insert(QStringLiteral("average"), QStringLiteral("%1.%2")
                                                        .arg(hundredths / 100)
                                                        .arg(hundredths % 100, 2, 10,
                                                             QLatin1Char('0')));
        }
        // quarters is always present; it is an empty object for a subject without quarter marks,
        // and such a subject may also lack an average.
        QJsonObject quarters;
        for (auto it = s.quarters.cbegin(); it != s.quarters.cend(); ++it) {
            quarters.insert(QString::number(it.key()), it.value()->grade);
        }
        entry.insert(QStringLiteral("quarters"), quarters);
        if (s.year) {
            entry.insert(QStringLiteral("year"), s.year->grade);
        }
        out.append(entry);
    }
    return out;
}

QJsonObject Grades::forStudent(qint64 studentId)
{
    QList<Mark> marks;
    QSqlQuery &q = m_ctx.db.run(
        GradeColumns + QStringLiteral("WHERE g.student_id = ? ORDER BY s.name, g.grade_date, g.id"),
        {studentId});
    // readGrades fills marks while it builds the list, so the summary covers exactly the grades
    // returned.
    const QJsonArray grades = readGrades(q, &marks);
    return {{QStringLiteral("grades"), grades}, {QStringLiteral("summary"), summary(marks)}};
}

QJsonObject Grades::forClass(qint64 classId)
{
    QSqlQuery &q = m_ctx.db.run(GradeColumns + QStringLiteral("WHERE p.class_id = ?"
                                                              " ORDER BY s.name, p.full_name,"
                                                              " g.grade_date, g.id"),
                                {classId});
    // The class view returns an empty summary array, so every grades response has the same keys.
    return {{QStringLiteral("grades"), readGrades(q)}, {QStringLiteral("summary"), QJsonArray()}};
}

QJsonObject Grades::setBy(qint64 teacherId, int limit)
{
    QSqlQuery &q = m_ctx.db.run(
        GradeColumns + QStringLiteral("WHERE g.teacher_id = ? ORDER BY g.id DESC LIMIT ?"),
        {teacherId, limit});
    return {{QStringLiteral("grades"), readGrades(q)}, {QStringLiteral("summary"), QJsonArray()}};
}

QJsonArray Grades::recentOf(qint64 studentId, int limit)
{
    QSqlQuery &q = m_ctx.db.run(GradeColumns + QStringLiteral("WHERE g.student_id = ?"
                                                              " ORDER BY g.grade_date DESC,"
                                                              " g.id DESC LIMIT ?"),
                                {studentId, limit});
    return readGrades(q);
}

QJsonObject Grades::add(const DiaryUser &teacher, const http::JsonInput &body)
{
    const qint64 studentId = requiredId(body, QStringLiteral("student_id"));
    const qint64 subjectId = requiredId(body, QStringLiteral("subject_id"));
    const QString mark = validMark(body.requiredString(QStringLiteral("grade")));
    const QString period = validPeriod(body.requiredString(QStringLiteral("period")));
    const QString date =
        validDate(body.requiredString(QStringLiteral("grade_date")), QStringLiteral("grade_date"));
    QVariant quarter;
    if (period == QLatin1String("quarter")) {
        const auto q = optionalId(body, QStringLiteral("quarter"));
        // optionalId already refuses 0 and negative numbers, so only the upper bound is checked
        // here, and a missing quarter is refused too. For other periods, any quarter in the body
        // is ignored and NULL is stored.
        if (!q || *q > 4) {
            throw ApiError::badRequest(
                QStringLiteral("Для четвертной оценки укажите четверть от 1 до 4"));
        }
        quarter = *q;
    }
    // Only users whose role is pupil can receive a mark. A teacher's id gets the same not-found
    // error as an unknown id.
    if (!m_ctx.db
             .scalar(QStringLiteral("SELECT 1 FROM diary_users WHERE id = ? AND role = 'pupil'"),
                     {studentId})
             .isValid()) {
        throw ApiError::notFound(QStringLiteral("Ученик не найден"));
    }
    if (!m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_subjects WHERE id = ?"), {subjectId})
             .isValid()) {
        throw ApiError::notFound(QStringLiteral("Предмет не найден"));
    }
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("INSERT INTO diary_grades (student_id, subject_id, teacher_id, grade,"
                       " period, quarter, grade_date, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
                       " RETURNING id"),
        {studentId, subjectId, teacher.id, mark, period, quarter, date, m_ctx.now()});
    return {{QStringLiteral("id"), m_ctx.db.lastInsertId(q)}};
}

QJsonObject Grades::remove(qint64 id)
{
    // Checked first so an unknown id yields 404 instead of deleting nothing and reporting success.
    if (!m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_grades WHERE id = ?"), {id})
             .isValid()) {
        throw ApiError::notFound(QStringLiteral("Оценка не найдена"));
    }
    m_ctx.db.run(QStringLiteral("DELETE FROM diary_grades WHERE id = ?"), {id});
    return {};
}

} // namespace zelto::server::diary
