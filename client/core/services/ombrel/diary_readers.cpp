#include "core/services/ombrel/diary_readers.h"

#include "core/app_error.h"
#include "core/models/json_read.h"
#include "core/services/ombrel/api_exception.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

namespace zelto::ombrel {

QString textOf(const QJsonValue &value)
{
    return models::json::textForm(value).value_or(QString());
}

qint64 toInt(const QJsonValue &value)
{
    if (value.isDouble()) {
        // A JSON integer literal is kept as a 64-bit integer; "12.5" or "12.0" are fractions.
        if (value.toVariant().typeId() == QMetaType::LongLong)
            return value.toInteger();
        return 0;
    }
    if (!value.isString())
        return 0; // true, false, null, lists and objects have no decimal text form
    const QString text = value.toString();
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return 0;
    bool ok = false;
    const qint64 result = text.toLongLong(&ok, 10);
    return ok ? result : 0;
}

QList<QJsonObject> toList(const QJsonValue &value)
{
    QList<QJsonObject> result;
    if (!value.isArray())
        return result;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (element.isObject())
            result.append(element.toObject());
    }
    return result;
}

QString errorText(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("Неизвестная ошибка");
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (const AppError &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}

QString dateLabel(const QDate &date)
{
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

QDate parseIsoDate(const QString &text)
{
    // A calendar date (extended or basic form), optionally followed by a time with optional
    // seconds, fraction and zone.
    static const QRegularExpression iso(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[T ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "\\s?(Z|z|[+-]\\d\\d(?::?\\d\\d)?)?)?$"));
    const QRegularExpressionMatch match = iso.match(text);
    if (!match.hasMatch())
        return {};
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    if (!date.isValid() || !match.hasCaptured(4))
        return date;
    const int hour = match.captured(4).toInt();
    const int minute = match.hasCaptured(5) ? match.captured(5).toInt() : 0;
    const int second = match.hasCaptured(6) ? match.captured(6).toInt() : 0;
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return {};
    const QString zone = match.captured(8);
    if (zone.isEmpty())
        return date; // local time already
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int sign = digits.startsWith(QLatin1Char('-')) ? -1 : 1;
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.size() >= 5 ? digits.mid(3, 2).toInt() : 0;
        offsetSeconds = sign * (hours * 3600 + minutes * 60);
    }
    const QDateTime moment(date, time, QTimeZone(offsetSeconds));
    return moment.toLocalTime().date();
}

QString displayDate(const QJsonValue &value)
{
    const QString text = textOf(value);
    if (text.isEmpty())
        return QStringLiteral("дата не указана");
    const QDate date = parseIsoDate(text);
    return date.isValid() ? dateLabel(date) : text;
}

QString periodLabel(const QJsonValue &period, const QJsonValue &quarter)
{
    const QString name = textOf(period);
    if (name == QLatin1String("quarter")) {
        // A quarter without a number reads as the bare word rather than "Четверть null".
        const QString number = textOf(quarter);
        return number.isEmpty() ? QStringLiteral("Четверть")
                                : QStringLiteral("Четверть ") + number;
    }
    if (name == QLatin1String("year"))
        return QStringLiteral("Годовая");
    return QStringLiteral("За урок");
}

quint32 gradeColor(const QJsonValue &mark)
{
    bool isNumber = false;
    const int number = textOf(mark).toInt(&isNumber, 10);
    if (!isNumber || number == 3 || number > 5)
        return 0xFFFFD000;
    if (number == 5)
        return 0xFF6DDB6D;
    if (number == 4)
        return 0xFFC8E04A;
    return 0xFFFF4D5A;
}

} // namespace zelto::ombrel
