/*
 * Builds the home tab's display values from the current home answer. Each list getter reads one
 * array of that answer, keeps at most its Max count of records and turns each record into a view.
 * refresh asks the client for a new answer and passes it to show.
 */
#include "core/services/ombrel/ui/home_tab.h"

#include "core/services/ombrel/diary_readers.h"
#include "core/services/ombrel/ui/diary_records.h"

namespace zelto::ombrel {

namespace {

// Takes the first `count` records of the array under `key`. If the list is shorter, mid(0, count)
// keeps all of it: 3 lessons with count 5 stay 3.
QList<QJsonObject> firstOf(const QJsonObject &answer, const char *key, int count)
{
    return toList(answer.value(QLatin1String(key))).mid(0, count);
}

} // namespace

QString HomeTabController::greeting() const
{
    return greetingFor(user());
}

QString HomeTabController::today() const
{
    return dateLabel(now().date());
}

QString HomeTabController::todaySubtitle() const
{
    const QJsonValue today = answer().value(QLatin1String("today"));
    return today.isUndefined() || today.isNull() ? QStringLiteral("Твои уроки") : textOf(today);
}

QVariantList HomeTabController::lessons() const
{
    QVariantList views;
    for (const QJsonObject &lesson : firstOf(answer(), "lessons", MaxLessons))
        views << lessonView(lesson, false);
    return views;
}

QVariantList HomeTabController::homework() const
{
    QVariantList views;
    for (const QJsonObject &entry : firstOf(answer(), "homework", MaxHomework))
        views << homeworkView(entry);
    return views;
}

QVariantList HomeTabController::grades() const
{
    QVariantList views;
    for (const QJsonObject &grade : firstOf(answer(), "recent_grades", MaxGrades))
        views << gradeView(grade, teacher());
    return views;
}

QString HomeTabController::gradesTitle() const
{
    return teacher() ? QStringLiteral("Последние выставленные")
                     : QStringLiteral("Последние оценки");
}

void HomeTabController::refresh()
{
    // Without a client there is nothing to ask for, so the shown answer stays.
    if (!api())
        return;
    show(api()->home());
}

} // namespace zelto::ombrel
