#pragma once

#include <QColor>
#include <QDate>
#include <QJsonObject>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// How the diary's record views read their records: each record becomes a small map of the texts
// and flags a view draws, so the views only lay them out. Shared by the tabs' controllers and,
// through DiaryRecords, by QML.
namespace zelto::ombrel {

// A lesson for LessonTile. `full` is set in the schedule and clear on the home tab.
// {number, subject, time, cabinetShown, cabinet}
QVariantMap lessonView(const QJsonObject &lesson, bool full);

// A grade for GradeRow; the pupil's name only with `showPupil` (teachers).
// {mark, color, subject, pupil, details}
QVariantMap gradeView(const QJsonObject &grade, bool showPupil);

// A homework entry for HomeworkCard. {id, subject, due, description, files}
QVariantMap homeworkView(const QJsonObject &homework);

// "Привет, <first word>!" of full_name, else login, else "пользователь".
QString greetingFor(const QJsonObject &user);

// The schedule's day for a date: its weekday, Monday = 1, with Sunday shown as Saturday.
int scheduleDayFor(const QDate &date);

// "Понедельник" … "Суббота" for the days 1 to 6.
QStringList weekdayNames();

// The record readers QML needs directly (the mark colour and text of grade views).
class DiaryRecords : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit DiaryRecords(QObject *parent = nullptr) : QObject(parent) {}

    // The colour of a mark: 5 green, 4 yellow-green, 2 or less red, anything else yellow.
    Q_INVOKABLE static QColor gradeColor(const QVariant &mark);
    // The mark as shown: its text form, or "—" when it has none.
    Q_INVOKABLE static QString markText(const QVariant &mark);
};

} // namespace zelto::ombrel
