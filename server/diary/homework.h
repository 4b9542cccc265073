#pragma once

#include "diary/diary_context.h"
#include "http/json_input.h"

#include <QJsonArray>

namespace zelto::server::diary {

// Homework set for a class in a subject, due on a date.
class Homework
{
public:
    explicit Homework(DiaryContext &ctx) : m_ctx(ctx) {}

    // Every entry of one class (a pupil) or of all classes (a teacher, classId 0), newest due
    // date first.
    QJsonObject list(qint64 classId);
    // Entries due today or later, soonest first (the home page); classId 0: all classes.
    QJsonArray open(qint64 classId, const QString &today, int limit);

    QJsonObject add(const DiaryUser &teacher, const http::JsonInput &body);
    QJsonObject remove(qint64 id);

private:
    DiaryContext &m_ctx;
};

} // namespace zelto::server::diary
