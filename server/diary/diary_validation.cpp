/*
 * Checks and normalises the request fields of the diary routes: ids from JSON bodies or query
 * strings, dates, clock times, names, logins, passwords, marks, periods and homework descriptions.
 * Each validator either returns the cleaned value or throws a 400 ApiError whose message the user
 * reads. The required variants call the optional ones and add only a missing-field error.
 * cleanName and positiveDecimal are shared, so every name field and every decimal id obeys one
 * rule.
 */
#include "diary/diary_validation.h"

#include "http/api_error.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>

namespace zelto::server::diary {

using http::ApiError;

namespace {

ApiError notAnId(const QString &key)
{
    return ApiError::badRequest(
        QStringLiteral("Поле «%1» должно быть целым положительным числом").arg(key));
}

std::optional<qint64> positiveDecimal(const QString &text)
{
    // With at most 15 digits, toLongLong cannot overflow qint64. "0" and "000" match the pattern
    // but are refused by the positive check below.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,15}$"));
    if (!digits.match(text).hasMatch()) {
        return std::nullopt;
    }
    const qint64 value = text.toLongLong();
    return value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

QString cleanName(const QString &raw, int maxLength, const QString &empty, const QString &tooLong)
{
    // simplified trims both ends and collapses inner whitespace runs to one space, so "  7   А "
    // becomes "7 А" before its length is measured.
    const QString name = raw.simplified();
    if (name.isEmpty()) {
        throw ApiError::badRequest(empty);
    }
    if (name.size() > maxLength) {
        throw ApiError::badRequest(tooLong);
    }
    for (const QChar c : name) {
        // Control and format characters do not show on screen, so they are refused anywhere in the
        // name.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            throw ApiError::badRequest(QStringLiteral("Название содержит недопустимые символы"));
        }
    }
    return name;
}

} // namespace

std::optional<qint64> optionalId(const http::JsonInput &body, const QString &key)
{
    const QJsonValue value = body.object().value(key);
    // A missing key and an explicit null both mean "not given", so requiredId reports them as
    // missing rather than malformed.
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Only whole, finite numbers from 1 up to the bound pass: 17 is accepted, while 17.5, 0,
        // -3 and NaN get the id error.
        if (std::isfinite(d) && std::trunc(d) == d && d >= 1 && d < 9007199254740992.0) {
            return qint64(d);
        }
        throw notAnId(key);
    }
    if (value.isString()) {
        // A string is trimmed first, so " 17 " gives 17. A string that fails the decimal rule, and
        // any other JSON type such as a bool or an array, ends in the same id error below.
        if (const auto id = positiveDecimal(value.toString().trimmed())) {
            return id;
        }
    }
    throw notAnId(key);
}

qint64 requiredId(const http::JsonInput &body, const QString &key)
{
    if (const auto id = optionalId(body, key)) {
        return *id;
    }
    throw ApiError::badRequest(QStringLiteral("Не указано поле «%1»").arg(key));
}

std::optional<qint64> optionalQueryId(const http::QueryMap &query, const QString &key)
{
    // A missing parameter and an empty or blank one both return none.
    const QString text = query.value(key).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (const auto id = positiveDecimal(text)) {
        return id;
    }
    throw ApiError::badRequest(
        QStringLiteral("Параметр «%1» должен быть целым положительным числом").arg(key));
}

qint64 requiredQueryId(const http::QueryMap &query, const QString &key)
{
    if (const auto id = optionalQueryId(query, key)) {
        return *id;
    }
    throw ApiError::badRequest(QStringLiteral("Не указан параметр «%1»").arg(key));
}

bool isCalendarDate(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    // The pattern fixes the shape. QDate then refuses days that do not exist, such as 2023-02-30.
    return shape.match(text).hasMatch() &&
           QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

QString validDate(const QString &text, const QString &field)
{
    if (!isCalendarDate(text)) {
        throw ApiError::badRequest(
            QStringLiteral("Поле «%1» должно быть датой в виде ГГГГ-ММ-ДД").arg(field));
    }
    return text;
}

bool isClockTime(const QString &text)
{
    // Hours and minutes always have two digits, so these strings order correctly as plain text,
    // and importCsv compares start and end that way.
    static const QRegularExpression shape(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
    return shape.match(text).hasMatch();
}

QString validClassName(const QString &raw)
{
    return cleanName(raw, 32, QStringLiteral("Введите название класса"),
                     QStringLiteral("Название класса длиннее 32 символов"));
}

QString validSubjectName(const QString &raw)
{
    return cleanName(raw, 64, QStringLiteral("Введите название предмета"),
                     QStringLiteral("Название предмета длиннее 64 символов"));
}

QString validFullName(const QString &raw)
{
    return cleanName(raw, 100, QStringLiteral("Введите ФИО"),
                     QStringLiteral("ФИО длиннее 100 символов"));
}

QString validDiaryLogin(const QString &raw)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9._-]{3,32}$"));
    // Only the ends are trimmed. A space inside the login fails the pattern.
    const QString login = raw.trimmed();
    if (login.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Введите логин"));
    }
    if (!shape.match(login).hasMatch()) {
        throw ApiError::badRequest(QStringLiteral(
            "Логин: от 3 до 32 латинских букв, цифр и знаков . _ -"));
    }
    return login;
}

void checkDiaryPassword(const QString &password)
{
    // The password is not trimmed, and its length counts UTF-16 code units.
    if (password.size() < 6) {
        throw ApiError::badRequest(QStringLiteral("Пароль должен быть не короче 6 символов"));
    }
    if (password.size() > 256) {
        throw ApiError::badRequest(QStringLiteral("Пароль длиннее 256 символов"));
    }
}

bool isNumericMark(const QString &mark)
{
    // Exactly one character from 1 to 5 is a numeric mark, so "05" does not count. validMark trims
    // the input before this check.
    return mark.size() == 1 && mark.at(0) >= QLatin1Char('1') && mark.at(0) <= QLatin1Char('5');
}

QString validMark(const QString &raw)
{
    static const QStringList letters = {QStringLiteral("НВ"), QStringLiteral("СМ"),
                                        QStringLiteral("Н"), QStringLiteral("АЗ")};
    const QString mark = raw.trimmed();
    if (isNumericMark(mark) || letters.contains(mark)) {
        return mark;
    }
    throw ApiError::badRequest(
        QStringLiteral("Оценка должна быть от 1 до 5 или одной из отметок НВ, СМ, Н, АЗ"));
}

QString validPeriod(const QString &raw)
{
    // The period is compared exactly as given, with no trimming or case folding.
    if (raw == QLatin1String("lesson") || raw == QLatin1String("quarter") ||
        raw == QLatin1String("year")) {
        return raw;
    }
    throw ApiError::badRequest(
        QStringLiteral("Поле «period» должно быть lesson, quarter или year"));
}

QString validDescription(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Введите описание задания"));
    }
    if (text.size() > MaxDescriptionLength) {
        throw ApiError::badRequest(QStringLiteral("Описание задания длиннее 4000 символов"));
    }
    return text;
}

} // namespace zelto::server::diary
