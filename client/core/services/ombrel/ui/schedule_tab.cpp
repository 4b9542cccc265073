/*
 * Runs the schedule tab. The selected weekday and the optional class decide which schedule is
 * asked for, and lessons maps the answer's lessons array to views. A teacher's class choice is a
 * coroutine: it loads the classes, asks the view for its sheet and waits for classSheetClosed to
 * pass on the answer through classSheetAnswered. While it runs, m_picking blocks a second sheet.
 */
#include "core/services/ombrel/ui/schedule_tab.h"

#include "core/services/ombrel/diary_readers.h"
#include "core/services/ombrel/ui/diary_records.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace zelto::ombrel {

// The day comes from today's date; firstLoad works it out again from the date at that moment.
ScheduleTabController::ScheduleTabController(QObject *parent)
    : DiaryTabController(parent), m_day(scheduleDayFor(now().date()))
{}

QStringList ScheduleTabController::weekdays()
{
    return weekdayNames();
}

QString ScheduleTabController::dayTitle() const
{
    // Days are 1-based and the names 0-based, so day 1 reads entry 0. Out of range, value() gives
    // an empty string.
    return weekdays().value(m_day - 1);
}

QString ScheduleTabController::classButtonLabel() const
{
    return m_classId ? QStringLiteral("Класс выбран") : QStringLiteral("Выбрать класс");
}

QVariantList ScheduleTabController::lessons() const
{
    QVariantList views;
    for (const QJsonObject &lesson : toList(answer().value(QLatin1String("lessons"))))
        views << lessonView(lesson, true);
    return views;
}

void ScheduleTabController::firstLoad()
{
    m_day = scheduleDayFor(now().date());
    load();
}

void ScheduleTabController::selectDay(int day)
{
    // Only 1 to 6 are accepted; 0 or 7 leave the day and the shown lessons unchanged.
    if (day < 1 || day > 6)
        return;
    m_day = day;
    load();
}

void ScheduleTabController::load()
{
    if (!api())
        return;
    show(api()->schedule(m_classId, m_day));
}

void ScheduleTabController::pickClass()
{
    // One sheet at a time: a second press while the classes are on their way would otherwise
    // wait for the same answer and load twice.
    if (m_picking || !api() || !teacher())
        return;
    runPickClass();
}

void ScheduleTabController::classSheetClosed(const QVariant &choice)
{
    emit classSheetAnswered(choice);
}

QCoro::Task<> ScheduleTabController::runPickClass()
{
    QPointer self(this);
    m_picking = true;
    emit changed();
    QVariantList entries;
    bool ok = false;
    try {
        QCoro::Task<QJsonObject> request = api()->classes();
        const QJsonObject answer = co_await std::move(request);
        if (!self)
            co_return;
        for (const QJsonObject &c : toList(answer.value(QLatin1String("classes"))))
            entries << QVariantMap{
                {QStringLiteral("value"), toInt(c.value(QLatin1String("id")))},
                {QStringLiteral("text"), textOf(c.value(QLatin1String("name")))}};
        ok = true;
    } catch (...) {
        const QString text = currentErrorText();
        if (self)
            emit snack(text);
    }
    if (!self)
        co_return;
    if (!ok) {
        m_picking = false;
        emit changed();
        co_return;
    }
    // This is posted to the next event-loop turn so the wait below is in place before the view can
    // answer.
    QTimer::singleShot(0, this, [this, entries] { emit classSheetRequested(entries); });
    const QVariant choice = co_await qCoro(this, &ScheduleTabController::classSheetAnswered);
    if (!self)
        co_return;
    m_picking = false;
    emit changed();
    if (choice.isNull() || !choice.isValid())
        co_return; // dismissed: nothing changes
    // DefaultClass (-1) clears the class so the request carries none. Any other id, such as 12,
    // becomes m_classId, and the same day is loaded for it.
    const qint64 id = choice.toLongLong();
    if (id == DefaultClass)
        m_classId.reset();
    else
        m_classId = id;
    load();
}

} // namespace zelto::ombrel
