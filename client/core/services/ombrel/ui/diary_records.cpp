/*
 * Turns diary records from the API into flat maps of display texts and flags, filling gaps with
 * fixed fallback texts. A gap is a missing, null or empty value as textOf reads it. The free
 * functions serve the tab controllers, and DiaryRecords exposes the mark colour and mark text to
 * QML.
 */
#include "core/services/ombrel/ui/diary_records.h"

#include "core/services/ombrel/diary_readers.h"

#include <QJsonValue>
#include <QVariantList>

namespace zelto::ombrel {

namespace {

// The text of a key, or `fallback` when the record has none (missing, null or empty).
QString textOr(const QJsonObject &record, const char *key, const QString &fallback)
{
    const QString text = textOf(record.value(QLatin1String(key)));
    return text.isEmpty() ? fallback : text;
}

// Fallback texts shared by the views: a dash for an absent number or cabinet, and a generic
// subject name.
const QString Dash = QStringLiteral("—");
const QString Subject = QStringLiteral("Предмет");

} // namespace

// The time joins start and end only when an end exists: "08:30" and "09:15" give "08:30 – 09:15",
// and no end leaves "08:30". With `full` the cabinet line is always shown, falling back to
// "Кабинет: —"; otherwise it is shown only when a cabinet is known.
QVariantMap lessonView(const QJsonObject &lesson, bool full)
{
    QString time = textOf(lesson.value(QLatin1String("time_start")));
    const QString end = textOf(lesson.value(QLatin1String("time_end")));
    if (!end.isEmpty())
        time += QStringLiteral(" – ") + end;
    const QString cabinet = textOf(lesson.value(QLatin1String("cabinet")));
    return {
        {QStringLiteral("number"), textOr(lesson, "lesson_num", Dash)},
        {QStringLiteral("subject"), textOr(lesson, "subject", Subject)},
        {QStringLiteral("time"), time},
        {QStringLiteral("cabinetShown"), full || !cabinet.isEmpty()},
        {QStringLiteral("cabinet"),
         QStringLiteral("Кабинет: ") + (cabinet.isEmpty() ? Dash : cabinet)},
    };
}

// The shown mark falls back to a dash, but the colour is computed from the raw value, so a missing
// mark still gets whatever colour gradeColor gives it. The details read "<period label> · <date>",
// both produced by the shared readers.
QVariantMap gradeView(const QJsonObject &grade, bool showPupil)
{
    const QJsonValue mark = grade.value(QLatin1String("grade"));
    return {
        {QStringLiteral("mark"), textOr(grade, "grade", Dash)},
        {QStringLiteral("color"), QColor::fromRgba(ombrel::gradeColor(mark))},
        {QStringLiteral("subject"), textOr(grade, "subject", Subject)},
        {QStringLiteral("pupil"),
         showPupil ? textOf(grade.value(QLatin1String("student"))) : QString()},
        {QStringLiteral("details"),
         periodLabel(grade.value(QLatin1String("period")), grade.value(QLatin1String("quarter"))) +
             QStringLiteral(" · ") + displayDate(grade.value(QLatin1String("grade_date")))},
    };
}

// The due line starts "На <date>" and gets " · <teacher>" only when a teacher is named. Each
// attached file contributes its original name, or "Файл" when it has none, so the list has one
// entry per file.
QVariantMap homeworkView(const QJsonObject &homework)
{
    QString due = QStringLiteral("На ") + displayDate(homework.value(QLatin1String("lesson_date")));
    const QString teacher = textOf(homework.value(QLatin1String("teacher")));
    if (!teacher.isEmpty())
        due += QStringLiteral(" · ") + teacher;
    QStringList files;
    for (const QJsonObject &file : toList(homework.value(QLatin1String("files"))))
        files << textOr(file, "original_name", QStringLiteral("Файл"));
    return {
        {QStringLiteral("id"), toInt(homework.value(QLatin1String("id")))},
        {QStringLiteral("subject"), textOr(homework, "subject", Subject)},
        {QStringLiteral("due"), due},
        {QStringLiteral("description"), textOf(homework.value(QLatin1String("description")))},
        {QStringLiteral("files"), files},
    };
}

// The first of full_name and login that has text wins. Only its first space-separated word is
// used, so a full_name of "Иванова Анна" gives "Привет, Иванова!".
QString greetingFor(const QJsonObject &user)
{
    QString name = QStringLiteral("пользователь");
    for (const char *key : {"full_name", "login"}) {
        const QString text = textOf(user.value(QLatin1String(key)));
        if (!text.isEmpty()) {
            name = text;
            break;
        }
    }
    return QStringLiteral("Привет, ") + name.section(QLatin1Char(' '), 0, 0) + QLatin1Char('!');
}

// dayOfWeek runs from 1 (Monday) to 7 (Sunday), so the bound maps Sunday (7) to 6. An invalid date
// gives 0, which becomes 1.
int scheduleDayFor(const QDate &date)
{
    return qBound(1, date.dayOfWeek(), 6);
}

// Index 0 holds day 1, so a schedule day d reads its name at d - 1.
QStringList weekdayNames()
{
    return {QStringLiteral("Понедельник"), QStringLiteral("Вторник"), QStringLiteral("Среда"),
            QStringLiteral("Четверг"),     QStringLiteral("Пятница"), QStringLiteral("Суббота")};
}

// The same conversion as DiaryMarks::color, reachable as a static from QML.
QColor DiaryRecords::gradeColor(const QVariant &mark)
{
    return QColor::fromRgba(ombrel::gradeColor(QJsonValue::fromVariant(mark)));
}

QString DiaryRecords::markText(const QVariant &mark)
{
    const QString shown = textOf(QJsonValue::fromVariant(mark));
    return shown.isEmpty() ? QStringLiteral("—") : shown;
}

} // namespace zelto::ombrel
