#pragma once

#include "core/services/ombrel/ui/diary_tab.h"

#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace zelto::ombrel {

// The diary's schedule tab: the lessons of one weekday (1 = Monday … 6 = Saturday; it opens on
// today, Sunday on Saturday) and, for teachers, the class whose schedule is shown (none: the
// server's default). ScheduleTab.qml creates one; the class sheet is the view's, asked for with
// classSheetRequested and answered with classSheetClosed.
class ScheduleTabController : public DiaryTabController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList dayNames READ dayNames CONSTANT)
    Q_PROPERTY(int selectedDay READ selectedDay NOTIFY changed)
    Q_PROPERTY(QString dayTitle READ dayTitle NOTIFY changed)
    Q_PROPERTY(bool classSelected READ classSelected NOTIFY changed)
    Q_PROPERTY(QString classButtonLabel READ classButtonLabel NOTIFY changed)
    Q_PROPERTY(bool pickingClass READ pickingClass NOTIFY changed)
    Q_PROPERTY(QVariantList lessons READ lessons NOTIFY changed)

public:
    // The sheet's answer for "Мой класс по умолчанию".
    static constexpr int DefaultClass = -1;

    explicit ScheduleTabController(QObject *parent = nullptr);

    QStringList dayNames() const { return weekdays(); }
    static QStringList weekdays();
    int selectedDay() const { return m_day; }
    QString dayTitle() const;
    bool classSelected() const { return m_classId.has_value(); }
    std::optional<qint64> classId() const { return m_classId; }
    QString classButtonLabel() const;
    bool pickingClass() const { return m_picking; }
    QVariantList lessons() const;

    // Shows the lessons of `day` (1 to 6).
    Q_INVOKABLE void selectDay(int day);
    // Asks for the selected day's lessons again; the answer replaces the one shown.
    Q_INVOKABLE void load();
    // Teachers: asks for the classes and, when they come, for the class sheet.
    Q_INVOKABLE void pickClass();
    // The sheet's answer: a class id, DefaultClass, or none (null) when it was dismissed.
    Q_INVOKABLE void classSheetClosed(const QVariant &choice);

signals:
    // The view shows the sheet with these entries ({value, text}, in order).
    void classSheetRequested(const QVariantList &classes);
    void classSheetAnswered(const QVariant &choice);

protected:
    void firstLoad() override;

private:
    QCoro::Task<> runPickClass();

    int m_day = 1;
    std::optional<qint64> m_classId;
    bool m_picking = false;
};

} // namespace zelto::ombrel
