// The client's reading of an answer: status and Content-Type on the first line, the body
// after it. Gives the `data` object or throws AppError with a message, nothing else.

#include "core/api/api_client.h"
#include "core/app_error.h"

#include <QtGlobal>

#include <cstdint>

namespace zelto::api {

// The API client lets this name reach its answer decoding.
struct ApiClientTestAccess
{
    static QJsonObject parseResponse(int status, const QByteArray &type, const QByteArray &body)
    {
        return ApiClient::parseResponse(status, type, body);
    }
};

} // namespace zelto::api

namespace {
// An unreadable answer is logged; a million of them would only bury a real failure.
const auto quiet = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = all.indexOf('\n');
    const QByteArray head = newline < 0 ? all : all.left(newline);
    const QByteArray body = newline < 0 ? QByteArray() : all.mid(newline + 1);
    const qsizetype space = head.indexOf(' ');
    const int status = head.left(space < 0 ? head.size() : space).toInt();
    const QByteArray contentType = space < 0 ? QByteArray() : head.mid(space + 1);
    try {
        (void)zelto::api::ApiClientTestAccess::parseResponse(status, contentType, body);
    } catch (const zelto::AppError &) {
        // Refused in words.
    }
    return 0;
}
