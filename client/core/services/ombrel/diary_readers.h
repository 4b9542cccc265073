#pragma once

#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <exception>

// The small readers with which every diary screen reads the server's records. The records are
// plain JSON objects; every key is optional and every reader gives a defined value for any input.
namespace zelto::ombrel {

// An integer unchanged; any other value through its text form read as a decimal integer;
// 0 when that fails (fractions, none, anything else).
qint64 toInt(const QJsonValue &value);

// The JSON objects of a list, in order, other elements dropped; any other value: empty.
QList<QJsonObject> toList(const QJsonValue &value);

// The text to show for a failure: an ApiException's message, any other error's text form, and
// "Неизвестная ошибка" for none.
QString errorText(const std::exception_ptr &error);

// dd.MM.yyyy of a date (02.09.2024).
QString dateLabel(const QDate &date);

// A date value as shown: none or empty -> "дата не указана"; an ISO-8601 date or date-time ->
// its dateLabel in local time; any other text unchanged.
QString displayDate(const QJsonValue &value);

// "Четверть N" for the period "quarter", "Годовая" for "year", "За урок" otherwise.
QString periodLabel(const QJsonValue &period, const QJsonValue &quarter);

// The text form of a JSON value: a string as it is, a number in its shortest form, true/false,
// an object or list as compact JSON; none and null give the empty text.
QString textOf(const QJsonValue &value);

// The date an ISO-8601 date or date-time text names, in local time; an invalid date when the
// text is no such date.
QDate parseIsoDate(const QString &text);

// The colour of a mark: its text form read as a decimal integer; 5 green, 4 yellow-green, 2 or
// less red, and yellow for everything else (3, letter marks such as "НВ", numbers above 5); as
// 0xAARRGGBB, which QColor::fromRgba takes.
quint32 gradeColor(const QJsonValue &mark);

} // namespace zelto::ombrel
