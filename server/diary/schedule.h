#pragma once

#include "diary/diary_context.h"

#include <QJsonArray>
#include <QStringList>

namespace zelto::server::diary {

// The weekly timetable: lessons by class, weekday (1 = Monday … 6 = Saturday) and number.
// Schools fill it with the command line's CSV import; the API only reads it.
class Schedule
{
public:
    explicit Schedule(DiaryContext &ctx) : m_ctx(ctx) {}

    // One class's lessons of a day in order; classId 0: every class's, each subject followed
    // by its class ("Математика · 5А").
    QJsonArray lessons(qint64 classId, int day);

    struct Row
    {
        QString className;
        int day = 0;
        int lessonNum = 0;
        QString subject;
        QString start;
        QString end;
        QString room;
    };
    struct ImportReport
    {
        QStringList errors; // "строка N: ..." for every bad line; nothing imported when any
        int lessons = 0;
        QStringList classes; // the classes whose timetable was replaced
        QStringList createdClasses;
        QStringList createdSubjects;
    };
    // Reads a CSV timetable (class, day, lesson number, subject, start, end, room; an optional
    // header line) and, when every row is good, replaces the timetable of each class named in
    // it in one transaction.
    ImportReport importCsv(const QByteArray &csv);

    // Splits one CSV line (commas, fields optionally in double quotes with "" for a quote).
    static std::optional<QStringList> splitCsvLine(const QString &line);

private:
    DiaryContext &m_ctx;
};

} // namespace zelto::server::diary
