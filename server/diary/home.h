#pragma once

#include "diary/diary_context.h"
#include "diary/grades.h"
#include "diary/homework.h"
#include "diary/schedule.h"

namespace zelto::server::diary {

// The overview of the day: a date line, today's lessons, open homework and the latest grades
// (for a teacher: the grades they set lately, with the pupil's name).
class Home
{
public:
    Home(DiaryContext &ctx, Schedule &schedule, Homework &homework, Grades &grades)
        : m_ctx(ctx), m_schedule(schedule), m_homework(homework), m_grades(grades)
    {}

    QJsonObject overview(const DiaryUser &caller);

    // "Понедельник, 15 декабря"
    static QString dateLine(const QDate &date);

private:
    DiaryContext &m_ctx;
    Schedule &m_schedule;
    Homework &m_homework;
    Grades &m_grades;
};

} // namespace zelto::server::diary
