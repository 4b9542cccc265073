// The client's record readers (message, room, participant, user) on any JSON the server could
// send, objects and arrays of them: lenient by design, so they must take anything without
// crashing. The same bytes as a `messages` answer: whatever the fast page reader takes, the
// general reader (a Qt document) must read into the same records.

#include "core/api/api_client.h"
#include "core/api/message_page.h"
#include "core/app_error.h"
#include "core/models/message.h"
#include "core/models/room.h"
#include "core/models/user.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zelto::models;

namespace zelto::api {
// Declared a friend by ApiClient; here it reaches the general reader of messages answers.
struct ApiClientTestAccess
{
    static QList<Message> readFromDocument(const QByteArray &body)
    {
        return ApiClient::readMessagesFromDocument({200, "application/json", body});
    }
};
} // namespace zelto::api

namespace {

// An unreadable answer is logged; a million of them would only bury a real failure.
const auto quiet =
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

[[noreturn]] void disagree(const char *what)
{
    std::fprintf(stderr, "the fast page reader and the general reader disagree: %s\n", what);
    std::abort();
}

void comparePageReaders(const QByteArray &body)
{
    const std::optional<QList<Message>> page = zelto::api::readMessagePage(body);
    if (!page)
        return;
    QList<Message> general;
    try {
        general = zelto::api::ApiClientTestAccess::readFromDocument(body);
    } catch (const zelto::AppError &) {
        disagree("only the fast reader took the answer");
    }
    if (*page != general)
        disagree("the records differ");
}

void readAll(const QJsonObject &object)
{
    (void)Message::fromJson(object);
    (void)MessageReaction::fromJson(object);
    (void)Room::fromJson(object);
    (void)Participant::fromJson(object);
    (void)User::fromJson(object);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    comparePageReaders(bytes);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        readAll(object);
        for (const QJsonValue &value : object) {
            if (value.isArray()) {
                for (const QJsonValue &item : value.toArray()) {
                    readAll(item.toObject());
                }
            } else if (value.isObject()) {
                readAll(value.toObject());
            }
        }
    } else if (document.isArray()) {
        for (const QJsonValue &item : document.array()) {
            readAll(item.toObject());
        }
    }
    return 0;
}
