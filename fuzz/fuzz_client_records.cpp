// The client's record readers (message, room, participant, user) on any JSON the server could
// send, objects and arrays of them: lenient by design, so they must take anything without
// crashing.

#include "core/models/message.h"
#include "core/models/room.h"
#include "core/models/user.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

using namespace zelto::models;

namespace {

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
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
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
