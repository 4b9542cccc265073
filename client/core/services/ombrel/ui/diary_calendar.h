#pragma once

#include <QDate>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

namespace zelto::ombrel {

// The diary's date picker: one month at a time as a grid of six weeks starting on Monday,
// the days outside [firstDate, lastDate] not selectable, a keyboard focus day that arrows and
// Page Up / Page Down move. Dates cross to QML as yyyy-MM-dd texts, never as JS dates, so no
// time zone can shift them by a day.
class DiaryCalendar : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selectedDate READ selectedDate WRITE setSelectedDate NOTIFY changed)
    Q_PROPERTY(QString firstDate READ firstDate WRITE setFirstDate NOTIFY changed)
    Q_PROPERTY(QString lastDate READ lastDate WRITE setLastDate NOTIFY changed)
    Q_PROPERTY(QString focusDate READ focusDate NOTIFY changed)
    // "September 2024"
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // 42 cells: {date, day, inMonth, enabled, selected, today, focused, name}
    Q_PROPERTY(QVariantList days READ days NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
    Q_PROPERTY(QStringList weekdays READ weekdays CONSTANT)

public:
    explicit DiaryCalendar(QObject *parent = nullptr);

    QString selectedDate() const { return iso(m_selected); }
    // Also shows that date's month and puts the focus on it (kept within the range).
    void setSelectedDate(const QString &date);
    QString firstDate() const { return iso(m_first); }
    void setFirstDate(const QString &date);
    QString lastDate() const { return iso(m_last); }
    void setLastDate(const QString &date);
    QString focusDate() const { return iso(m_focus); }
    QString title() const;
    QVariantList days() const;
    bool canGoBack() const;
    bool canGoForward() const;
    static QStringList weekdays();

    // Shows the month `months` away, the focus on the same day where it exists (kept in range).
    Q_INVOKABLE void showMonth(int months);
    // Moves the focus by a number of days within the range, following it to its month.
    Q_INVOKABLE void moveFocus(int days);
    // True when the date is in the range; then it becomes the selected date.
    Q_INVOKABLE bool choose(const QString &date);

    // "September 2, 2024"
    static QString spokenDate(const QDate &date);

signals:
    void changed();

private:
    static QString iso(const QDate &date) { return date.toString(Qt::ISODate); }
    QDate clamp(const QDate &date) const;
    void setFocus(const QDate &date);

    QDate m_first{2020, 1, 1};
    QDate m_last{2100, 1, 1};
    QDate m_selected;
    QDate m_focus;
    QDate m_month; // the first day of the shown month
};

} // namespace zelto::ombrel
