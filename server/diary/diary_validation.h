#pragma once

#include "http/json_input.h"

#include <QString>

#include <optional>

namespace zelto::server::diary {

// Input rules of the diary routes. Each returns the cleaned value or throws ApiError 400 with
// the Russian text the user sees, naming the field.

// An id given as a JSON integer or as a decimal text ("17"); none when missing or null.
std::optional<qint64> optionalId(const http::JsonInput &body, const QString &key);
qint64 requiredId(const http::JsonInput &body, const QString &key);
// The same for a query parameter; an empty value counts as missing.
std::optional<qint64> optionalQueryId(const http::QueryMap &query, const QString &key);
qint64 requiredQueryId(const http::QueryMap &query, const QString &key);

// A ten-character calendar date, yyyy-MM-dd, that exists.
QString validDate(const QString &text, const QString &field);
bool isCalendarDate(const QString &text);
// A time of day hh:mm (00:00 to 23:59).
bool isClockTime(const QString &text);

QString validClassName(const QString &raw);
QString validSubjectName(const QString &raw);
QString validFullName(const QString &raw);
QString validDiaryLogin(const QString &raw);
void checkDiaryPassword(const QString &password);
// "1" to "5" or one of the letter marks.
QString validMark(const QString &raw);
bool isNumericMark(const QString &mark);
QString validPeriod(const QString &raw);
QString validDescription(const QString &raw);

constexpr int MaxDescriptionLength = 4000;

} // namespace zelto::server::diary
