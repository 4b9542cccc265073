/*
 * Assembles the home page from Schedule, Homework and Grades. A teacher gets the lessons and open
 * homework of all classes (classId 0) plus the grades they set recently. A pupil gets their own
 * class's lessons and homework plus their own latest grades, and empty lists when they have no
 * class.
 */
#include "diary/home.h"

namespace zelto::server::diary {

namespace {
constexpr int OpenHomework = 10;
constexpr int RecentGrades = 10;
} // namespace

QString Home::dateLine(const QDate &date)
{
    static const QStringList days = {
        QStringLiteral("Понедельник"), QStringLiteral("Вторник"), QStringLiteral("Среда"),
        QStringLiteral("Четверг"),     QStringLiteral("Пятница"), QStringLiteral("Суббота"),
        QStringLiteral("Воскресенье")};
    static const QStringList months = {
        QStringLiteral("января"), QStringLiteral("февраля"), QStringLiteral("марта"),
        QStringLiteral("апреля"), QStringLiteral("мая"),     QStringLiteral("июня"),
        QStringLiteral("июля"),   QStringLiteral("августа"), QStringLiteral("сентября"),
        QStringLiteral("октября"), QStringLiteral("ноября"), QStringLiteral("декабря")};
    // dayOfWeek runs from 1 (Monday) to 7 and month from 1 to 12, so subtracting one indexes the
    // lists.
    return QStringLiteral("%1, %2 %3")
        .arg(days.at(date.dayOfWeek() - 1))
        .arg(date.day())
        .arg(months.at(date.month() - 1));
}

QJsonObject Home::overview(const DiaryUser &caller)
{
    const QDate today = m_ctx.today();
    const int day = today.dayOfWeek();
    const QString iso = today.toString(Qt::ISODate);
    QJsonObject answer{{QStringLiteral("today"), dateLine(today)}};
    if (caller.isTeacher()) {
        // Lessons exist only for days 1 to 6, so on Sunday (7) an empty list is sent without a
        // query.
        answer.insert(QStringLiteral("lessons"), day <= 6 ? m_schedule.lessons(0, day) : QJsonArray());
        answer.insert(QStringLiteral("homework"), m_homework.open(0, iso, OpenHomework));
        answer.insert(QStringLiteral("recent_grades"),
                      m_grades.setBy(caller.id, RecentGrades).value(QStringLiteral("grades")));
        return answer;
    }
    // A classId of 0 or below means no class. Passed on, it would select every class, so empty
    // lists are used instead.
    const bool hasClass = caller.classId > 0;
    answer.insert(QStringLiteral("lessons"),
                  hasClass && day <= 6 ? m_schedule.lessons(caller.classId, day) : QJsonArray());
    answer.insert(QStringLiteral("homework"),
                  hasClass ? m_homework.open(caller.classId, iso, OpenHomework) : QJsonArray());
    answer.insert(QStringLiteral("recent_grades"), m_grades.recentOf(caller.id, RecentGrades));
    return answer;
}

} // namespace zelto::server::diary
