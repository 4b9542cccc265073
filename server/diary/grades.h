#pragma once

#include "diary/diary_context.h"
#include "http/json_input.h"

#include <QJsonArray>

namespace zelto::server::diary {

// Marks: lesson marks, quarter marks and year marks of pupils, and the per-subject summary a
// pupil's grades page shows (average of the numeric lesson marks, quarter and year marks).
class Grades
{
public:
    explicit Grades(DiaryContext &ctx) : m_ctx(ctx) {}

    // One pupil's grades with the summary; or a class's grades (each with `student`) without
    // one; or, with neither, the latest grades the teacher set.
    QJsonObject forStudent(qint64 studentId);
    QJsonObject forClass(qint64 classId);
    QJsonObject setBy(qint64 teacherId, int limit);

    QJsonObject add(const DiaryUser &teacher, const http::JsonInput &body);
    QJsonObject remove(qint64 id);

    // A pupil's latest grades, newest first (the home page).
    QJsonArray recentOf(qint64 studentId, int limit);

    struct Mark
    {
        QString subject;
        QString grade;
        QString period;
        int quarter = 0;
        QString date;
        qint64 id = 0;
    };
    // The summary of one pupil's marks, one entry per subject in order of first appearance.
    static QJsonArray summary(const QList<Mark> &marks);

private:
    DiaryContext &m_ctx;
};

} // namespace zelto::server::diary
