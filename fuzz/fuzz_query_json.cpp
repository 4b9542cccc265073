// The query string and JSON body readers on the same bytes: never crash, and refuse what they
// cannot read with the API's own error (answered in words), never anything else.

#include "http/api_error.h"
#include "http/http_message.h"
#include "http/json_input.h"

#include <cstdint>

using namespace zelto::server::http;

namespace {

template <typename F>
void refusedInWords(F &&read)
{
    try {
        read();
    } catch (const ApiError &) {
        // A refusal with a message: what the client is told.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QueryMap query = parseQuery(bytes);
    for (const QString &key : {QStringLiteral("action"), QStringLiteral("limit"),
                               QStringLiteral("offset"), QStringLiteral("code")}) {
        refusedInWords([&] { (void)requiredQuery(query, key); });
        refusedInWords([&] { (void)requiredQueryInteger(query, key); });
        refusedInWords([&] { (void)optionalQueryInteger(query, key, 0); });
    }
    refusedInWords([&] {
        const JsonInput input = JsonInput::parse(bytes);
        for (const QString &key : {QStringLiteral("login"), QStringLiteral("user_id"),
                                   QStringLiteral("content"), QStringLiteral("message_id")}) {
            (void)input.has(key);
            refusedInWords([&] { (void)input.requiredString(key); });
            refusedInWords([&] { (void)input.optionalString(key); });
            refusedInWords([&] { (void)input.requiredInteger(key); });
            refusedInWords([&] { (void)input.optionalInteger(key); });
        }
    });
    return 0;
}
