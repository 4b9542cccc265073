/*
 * Reads lessons for one weekday, for one class or for the whole school, and replaces timetables
 * from a CSV upload. importCsv first parses and checks every line, collecting errors that name the
 * line. Only when no line failed and at least one lesson remains does it open a transaction,
 * create missing classes and subjects through SchoolCatalog, delete each named class's old lessons
 * and insert the new ones. Classes the file does not mention keep their lessons. The shared
 * context cache is cleared after the commit.
 */
#include "diary/schedule.h"

#include "diary/diary_validation.h"
#include "diary/school_catalog.h"
#include "store/database.h"

#include <QSet>

namespace zelto::server::diary {

QJsonArray Schedule::lessons(qint64 classId, int day)
{
    const QString columns = QStringLiteral(
        "SELECT l.lesson_num, s.name, l.time_start, l.time_end, l.cabinet, c.name, l.class_id"
        " FROM diary_lessons l JOIN diary_subjects s ON s.id = l.subject_id"
        " JOIN diary_classes c ON c.id = l.class_id ");
    QSqlQuery &q =
        classId > 0
            ? m_ctx.db.run(columns + QStringLiteral("WHERE l.class_id = ? AND l.day = ?"
                                                    " ORDER BY l.lesson_num"),
                           {classId, day})
            : m_ctx.db.run(columns + QStringLiteral("WHERE l.day = ?"
                                                    " ORDER BY l.lesson_num, c.name"),
                           {day});
    QJsonArray list;
    while (q.next()) {
        const QString subject = q.value(1).toString();
        list.append(QJsonObject{
            {QStringLiteral("lesson_num"), q.value(0).toInt()},
            {QStringLiteral("subject"),
             classId > 0 ? subject : subject + QStringLiteral(" · ") + q.value(5).toString()},
            {QStringLiteral("time_start"), q.value(2).toString()},
            {QStringLiteral("time_end"), q.value(3).toString()},
            {QStringLiteral("cabinet"), q.value(4).toString()},
            {QStringLiteral("class_id"), q.value(6).toLongLong()},
            {QStringLiteral("class_name"), q.value(5).toString()}});
    }
    q.finish();
    return list;
}

// Splits a line on commas outside double quotes. Inside quotes, "" stands for one quote. Unquoted
// fields are trimmed and quoted ones are kept as written. Returns none when a quote is left open.
// Example: a,"b ""c""", d gives a, b "c" and d.
std::optional<QStringList> Schedule::splitCsvLine(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
        } else if (c == QLatin1Char(',')) {
            fields.append(wasQuoted ? field : field.trimmed());
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('"') && field.trimmed().isEmpty()) {
            field.clear();
            quoted = true;
            wasQuoted = true;
        } else {
            field.append(c);
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    fields.append(wasQuoted ? field : field.trimmed());
    return fields;
}

Schedule::ImportReport Schedule::importCsv(const QByteArray &csv)
{
    ImportReport report;
    QList<Row> rows;
    QSet<QString> seen;
    // The file is decoded as UTF-8 and split on LF. A trailing CR is chopped below, so CRLF files
    // parse the same way.
    const QStringList lines = QString::fromUtf8(csv).split(QLatin1Char('\n'));
    int lineNumber = 0;
    for (QString line : lines) {
        ++lineNumber;
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        // A byte order mark decodes to U+FEFF at the start of the first line. It is dropped so the
        // first class name does not carry it.
        if (lineNumber == 1 && line.startsWith(QChar(0xFEFF))) {
            line.remove(0, 1);
        }
        if (line.trimmed().isEmpty()) {
            continue;
        }
        // Error texts carry the 1-based line number in the file; blank lines are counted too.
        const auto bad = [&](const QString &why) {
            report.errors.append(QStringLiteral("строка %1: %2").arg(lineNumber).arg(why));
        };
        const auto fields = splitCsvLine(line);
        if (!fields) {
            bad(QStringLiteral("незакрытые кавычки"));
            continue;
        }
        // Exactly seven fields are needed: class, day, lesson number, subject, start, end and
        // room.
        if (fields->size() != 7) {
            bad(QStringLiteral("нужно 7 полей (класс, день, номер урока, предмет, начало, "
                               "конец, кабинет), а их %1")
                    .arg(fields->size()));
            continue;
        }
        Row row;
        bool dayOk = false;
        bool numOk = false;
        row.className = fields->at(0).simplified();
        row.day = fields->at(1).toInt(&dayOk);
        row.lessonNum = fields->at(2).toInt(&numOk);
        row.subject = fields->at(3).simplified();
        row.start = fields->at(4);
        row.end = fields->at(5);
        row.room = fields->at(6).simplified();
        // A first line that names the columns is a header, not a lesson.
        if (lineNumber == 1 && !dayOk && !numOk) {
            continue;
        }
        QStringList problems;
        if (row.className.isEmpty() || row.className.size() > 32) {
            problems.append(QStringLiteral("класс пуст или длиннее 32 символов"));
        }
        if (!dayOk || row.day < 1 || row.day > 6) {
            problems.append(QStringLiteral("день должен быть числом от 1 до 6"));
        }
        if (!numOk || row.lessonNum < 1 || row.lessonNum > 12) {
            problems.append(QStringLiteral("номер урока должен быть числом от 1 до 12"));
        }
        if (row.subject.isEmpty() || row.subject.size() > 64) {
            problems.append(QStringLiteral("предмет пуст или длиннее 64 символов"));
        }
        if (!isClockTime(row.start) || !isClockTime(row.end)) {
            problems.append(QStringLiteral("время начала и конца пишется как ЧЧ:ММ"));
        } else if (row.start >= row.end) {
            problems.append(QStringLiteral("урок должен кончаться позже, чем начинается"));
        }
        if (row.room.size() > 32) {
            problems.append(QStringLiteral("кабинет длиннее 32 символов"));
        }
        if (problems.isEmpty()) {
            // The class part of the key is case-folded, so "7а" and "7А" with the same day and
            // lesson number collide. Only rows with no other problem get a key.
            const QString slot = QStringLiteral("%1|%2|%3")
                                     .arg(row.className.toCaseFolded(), QString::number(row.day),
                                          QString::number(row.lessonNum));
            if (seen.contains(slot)) {
                problems.append(QStringLiteral("урок %1 класса %2 в день %3 уже указан выше")
                                    .arg(QString::number(row.lessonNum), row.className,
                                         QString::number(row.day)));
            }
            seen.insert(slot);
        }
        if (!problems.isEmpty()) {
            bad(problems.join(QStringLiteral("; ")));
            continue;
        }
        rows.append(row);
    }
    // One bad line stops the whole import before the database is touched, so a partly wrong file
    // changes nothing.
    if (!report.errors.isEmpty()) {
        return report;
    }
    if (rows.isEmpty()) {
        report.errors.append(QStringLiteral("в файле нет ни одного урока"));
        return report;
    }

    SchoolCatalog catalog(m_ctx);
    // All writes below happen inside this one transaction, which is committed after the last
    // insert.
    store::Transaction tx(m_ctx.db);
    QHash<QString, qint64> classIds;
    QHash<QString, qint64> subjectIds;
    for (const Row &row : rows) {
        const QString classKey = row.className.toCaseFolded();
        // classIds is keyed by the case-folded name, so spellings that differ only in case share
        // one id and one deletion.
        if (!classIds.contains(classKey)) {
            // Existence is checked under the exact name before ensureClass runs, so the report can
            // tell new classes from existing ones.
            const bool existed =
                m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_classes WHERE name = ?"),
                                {row.className})
                    .isValid();
            const qint64 id = catalog.ensureClass(row.className);
            if (!existed) {
                report.createdClasses.append(row.className);
            }
            classIds.insert(classKey, id);
            report.classes.append(row.className);
            // A class's old lessons are deleted the first time the file names it, before its first
            // new row is inserted, so the file replaces that timetable instead of adding to it.
            m_ctx.db.run(QStringLiteral("DELETE FROM diary_lessons WHERE class_id = ?"), {id});
        }
        const QString subjectKey = row.subject.toCaseFolded();
        if (!subjectIds.contains(subjectKey)) {
            const bool existed =
                m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_subjects WHERE name = ?"),
                                {row.subject})
                    .isValid();
            subjectIds.insert(subjectKey, catalog.ensureSubject(row.subject));
            if (!existed) {
                report.createdSubjects.append(row.subject);
            }
        }
        m_ctx.db.run(QStringLiteral("INSERT INTO diary_lessons (class_id, day, lesson_num,"
                                    " subject_id, time_start, time_end, cabinet)"
                                    " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {classIds.value(classKey), row.day, row.lessonNum,
                      subjectIds.value(subjectKey), row.start, row.end,
                      // an empty room is a text, not a NULL
                      row.room.isEmpty() ? QStringLiteral("") : row.room});
        ++report.lessons;
    }
    tx.commit();
    // Reached only after a successful commit; an import that returns errors leaves the cache as it
    // was.
    m_ctx.cache.clear();
    return report;
}

} // namespace zelto::server::diary
