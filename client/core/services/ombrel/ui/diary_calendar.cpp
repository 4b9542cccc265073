/*
 * Holds the date picker's month grid: a selected day, a focused day, the month shown and the
 * allowed range. Dates cross to QML as yyyy-MM-dd text, and text that does not parse is ignored.
 * Every change goes through setFocus, which clamps the focus into the range and shows its month,
 * then emits changed so the view reads days(), the title and the navigation flags again. Month and
 * weekday names come from an English (United States) locale.
 */
#include "core/services/ombrel/ui/diary_calendar.h"

#include <QLocale>
#include <QVariantMap>

namespace zelto::ombrel {

namespace {

QDate firstOfMonth(const QDate &date)
{
    return QDate(date.year(), date.month(), 1);
}

// The diary speaks English (United States) in the toolkit's own texts, the date picker's among them.
QLocale calendarLocale()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace

DiaryCalendar::DiaryCalendar(QObject *parent) : QObject(parent)
{
    setSelectedDate(QDate::currentDate().toString(Qt::ISODate));
}

// A day before the first date becomes the first date, and a day after the last becomes the last.
QDate DiaryCalendar::clamp(const QDate &date) const
{
    if (date < m_first)
        return m_first;
    if (date > m_last)
        return m_last;
    return date;
}

void DiaryCalendar::setFocus(const QDate &date)
{
    m_focus = clamp(date);
    m_month = firstOfMonth(m_focus);
}

void DiaryCalendar::setSelectedDate(const QString &date)
{
    const QDate parsed = QDate::fromString(date, Qt::ISODate);
    if (!parsed.isValid())
        return;
    // The selected date itself is not clamped and may lie outside the range; only the focus is
    // kept inside.
    m_selected = parsed;
    setFocus(parsed);
    emit changed();
}

void DiaryCalendar::setFirstDate(const QString &date)
{
    const QDate parsed = QDate::fromString(date, Qt::ISODate);
    if (!parsed.isValid())
        return;
    m_first = parsed;
    // Re-clamps the current focus into the new range, which can also change the month shown.
    setFocus(m_focus);
    emit changed();
}

void DiaryCalendar::setLastDate(const QString &date)
{
    const QDate parsed = QDate::fromString(date, Qt::ISODate);
    if (!parsed.isValid())
        return;
    m_last = parsed;
    setFocus(m_focus);
    emit changed();
}

QString DiaryCalendar::title() const
{
    return calendarLocale().standaloneMonthName(m_month.month(), QLocale::LongFormat) + QLatin1Char(' ') +
           QString::number(m_month.year());
}

QStringList DiaryCalendar::weekdays()
{
    const QLocale locale = calendarLocale();
    QStringList names;
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        names << locale.standaloneDayName(day, QLocale::ShortFormat);
    return names;
}

QString DiaryCalendar::spokenDate(const QDate &date)
{
    return calendarLocale().toString(date, QStringLiteral("MMMM d, yyyy"));
}

QVariantList DiaryCalendar::days() const
{
    QVariantList cells;
    const QDate start = m_month.addDays(1 - m_month.dayOfWeek()); // the Monday on or before
    const QDate today = QDate::currentDate();
    // 42 cells are six rows of seven: a 31-day month starting on Sunday begins six days back and
    // needs 37 cells, more than five rows hold.
    for (int i = 0; i < 42; ++i) {
        const QDate day = start.addDays(i);
        cells.append(QVariantMap{
            {QStringLiteral("date"), iso(day)},
            {QStringLiteral("day"), day.day()},
            {QStringLiteral("inMonth"), day.month() == m_month.month()},
            {QStringLiteral("enabled"), day >= m_first && day <= m_last},
            {QStringLiteral("selected"), day == m_selected},
            {QStringLiteral("today"), day == today},
            {QStringLiteral("focused"), day == m_focus},
            {QStringLiteral("name"), spokenDate(day)},
        });
    }
    return cells;
}

bool DiaryCalendar::canGoBack() const
{
    // Going back is allowed while the shown month is after the first date's month, even if only
    // part of that earlier month is in range.
    return m_month > firstOfMonth(m_first);
}

bool DiaryCalendar::canGoForward() const
{
    return m_month < firstOfMonth(m_last);
}

// Keeps the focused day of month when the target month has it, otherwise uses that month's last
// day, so moving from the 31st into a 30-day month focuses the 30th. The result is then clamped;
// if the focus does not move, nothing is emitted.
void DiaryCalendar::showMonth(int months)
{
    const QDate target = m_month.addMonths(months);
    const int day = qMin(m_focus.day(), target.daysInMonth());
    const QDate focus = clamp(QDate(target.year(), target.month(), day));
    if (focus == m_focus)
        return;
    setFocus(focus);
    emit changed();
}

void DiaryCalendar::moveFocus(int days)
{
    // At either end of the range the clamped focus equals the old one, so the step does nothing
    // and emits no change.
    const QDate focus = clamp(m_focus.addDays(days));
    if (focus == m_focus)
        return;
    setFocus(focus);
    emit changed();
}

bool DiaryCalendar::choose(const QString &date)
{
    const QDate parsed = QDate::fromString(date, Qt::ISODate);
    // Unlike setSelectedDate, this refuses a day outside the range and says so with false, so a
    // disabled cell cannot be picked.
    if (!parsed.isValid() || parsed < m_first || parsed > m_last)
        return false;
    m_selected = parsed;
    setFocus(parsed);
    emit changed();
    return true;
}

} // namespace zelto::ombrel
