// The diary client's reading of an answer: the status on the first line, the body after it.
// Gives the answer object or throws ApiException with a message; the record readers then read
// every value of the answer (as the screens do) and give a defined value for each.

#include "core/app_error.h"
#include "core/services/ombrel/api_exception.h"
#include "core/services/ombrel/diary_api.h"
#include "core/services/ombrel/diary_readers.h"

#include <QJsonArray>
#include <QtGlobal>

#include <cstdint>

namespace {
const auto quiet = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

// Reads a value and, for lists, each record's fields, the way the tabs read them.
void readAll(const QJsonValue &value, int depth)
{
    using namespace zelto::ombrel;
    (void)toInt(value);
    (void)textOf(value);
    (void)displayDate(value);
    (void)gradeColor(value);
    (void)parseIsoDate(textOf(value));
    if (depth > 4)
        return;
    for (const QJsonObject &record : toList(value)) {
        (void)periodLabel(record.value(QLatin1String("period")), record.value(QLatin1String("quarter")));
        for (auto it = record.begin(); it != record.end(); ++it)
            readAll(it.value(), depth + 1);
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            readAll(it.value(), depth + 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = all.indexOf('\n');
    const int status = (newline < 0 ? all : all.left(newline)).trimmed().toInt();
    const QByteArray body = newline < 0 ? QByteArray() : all.mid(newline + 1);
    try {
        bool isObject = false;
        const QJsonObject answer = zelto::ombrel::DiaryApi::readAnswer(status, body, &isObject);
        readAll(answer, 0);
    } catch (const zelto::ombrel::ApiException &) {
        // Refused in words.
    } catch (const zelto::AppError &) {
        // Refused in words.
    }
    return 0;
}
