#include "core/api/message_page.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <simdjson.h>

#include <string>

namespace zelto::api {

namespace {

namespace dom = simdjson::dom;
using models::Message;
using models::MessageFields;
using models::MessageReaction;
using models::ReactionFields;
using models::json::Value;

// Deeper answers are left to the general reader, whose own limit is about four times this.
constexpr size_t MaxDepth = 256;
// Larger answers too: they are not pages of messages.
constexpr qsizetype MaxBody = 16 * 1024 * 1024;

// The element's value of the type it is known to have (simdjson_result::value_unsafe() would
// give a reference into a temporary).
template <typename T> T as(dom::element element)
{
    T value{};
    const simdjson::error_code error = element.get(value);
    return error ? T{} : value;
}

dom::parser &threadParser()
{
    thread_local dom::parser parser;
    return parser;
}

// The general reader refuses a number that underflows to zero ("1e-400"), which simdjson reads
// as 0.0. A zero written with a fraction or exponent cannot be told from such a number here, so
// a document with any floating zero is left to the general reader.
bool hasFloatingZero(dom::element element)
{
    switch (element.type()) {
    case dom::element_type::ARRAY:
        for (const dom::element item : as<dom::array>(element)) {
            if (hasFloatingZero(item))
                return true;
        }
        return false;
    case dom::element_type::OBJECT:
        for (const dom::key_value_pair field : as<dom::object>(element)) {
            if (hasFloatingZero(field.value))
                return true;
        }
        return false;
    case dom::element_type::DOUBLE:
        return as<double>(element) == 0.0;
    default:
        return false;
    }
}

// The value as the general reader would hold it: a number as Qt's parser keeps it (a 64-bit
// integer when the text is one, else the nearest double), an array or object as Qt's own
// document of its text (rare: no record key takes one).
Value valueOf(dom::element element)
{
    switch (element.type()) {
    case dom::element_type::STRING: {
        const std::string_view text = as<std::string_view>(element);
        return Value::text(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    case dom::element_type::INT64:
        return Value(QJsonValue(qint64(as<int64_t>(element))));
    case dom::element_type::UINT64:
        return Value(QJsonValue(double(as<uint64_t>(element))));
    case dom::element_type::DOUBLE:
        return Value(QJsonValue(as<double>(element)));
    case dom::element_type::BOOL:
        return Value(QJsonValue(as<bool>(element)));
    case dom::element_type::NULL_VALUE:
        return Value(QJsonValue(QJsonValue::Null));
    case dom::element_type::ARRAY:
    case dom::element_type::OBJECT:
        break;
    }
    const std::string text = "[" + simdjson::minify(element) + "]";
    return Value(QJsonDocument::fromJson(QByteArray::fromStdString(text)).array().at(0));
}

template <size_t N>
int keyIndex(const std::array<std::string_view, N> &keys, std::string_view key)
{
    for (size_t i = 0; i < N; ++i) {
        if (keys[i] == key)
            return int(i);
    }
    return -1;
}

// Of repeated keys the last counts, as in Qt's document.
MessageReaction readReaction(dom::object object)
{
    ReactionFields fields;
    for (const dom::key_value_pair field : object) {
        const int key = keyIndex(ReactionFields::Keys, field.key);
        if (key >= 0)
            fields.values[key] = valueOf(field.value);
    }
    return MessageReaction::fromFields(fields);
}

QList<MessageReaction> readReactions(dom::element element)
{
    QList<MessageReaction> reactions;
    if (!element.is_array())
        return reactions;
    const dom::array list = as<dom::array>(element);
    reactions.reserve(qsizetype(list.size()));
    for (const dom::element item : list) {
        if (item.is_object())
            reactions.append(readReaction(as<dom::object>(item)));
    }
    return reactions;
}

Message readMessage(dom::object object)
{
    MessageFields fields;
    for (const dom::key_value_pair field : object) {
        if (field.key == MessageFields::ReactionsKey) {
            fields.reactions = readReactions(field.value);
            continue;
        }
        const int key = keyIndex(MessageFields::Keys, field.key);
        if (key >= 0)
            fields.values[key] = valueOf(field.value);
    }
    return Message::fromFields(fields);
}

// The last value of `key`, or none.
std::optional<dom::element> lastValue(dom::object object, std::string_view key)
{
    std::optional<dom::element> found;
    for (const dom::key_value_pair field : object) {
        if (field.key == key)
            found = field.value;
    }
    return found;
}

} // namespace

std::optional<QList<Message>> readMessagePage(const QByteArray &body)
{
    // The general reader takes only valid UTF-8 (simdjson checks too, but its rule may differ).
    if (body.size() > MaxBody || !body.isValidUtf8())
        return std::nullopt;
    dom::parser &parser = threadParser();
    if (parser.max_depth() != MaxDepth &&
        parser.allocate(std::max<size_t>(size_t(body.size()), 64 * 1024), MaxDepth))
        return std::nullopt;
    dom::element root;
    // Escapes that Qt reads leniently (a lone surrogate, "\x"), control characters in strings,
    // a byte order mark, "1." or ".5" all fail here and go the general way.
    if (parser.parse(body.constData(), size_t(body.size())).get(root) || !root.is_object() ||
        hasFloatingZero(root))
        return std::nullopt;

    const dom::object answer = as<dom::object>(root);
    const std::optional<dom::element> success = lastValue(answer, "success");
    if (!success || !success->is_bool() || !as<bool>(*success))
        return std::nullopt;
    const std::optional<dom::element> data = lastValue(answer, "data");
    if (!data || !data->is_object())
        return std::nullopt;
    const std::optional<dom::element> list = lastValue(as<dom::object>(*data), "messages");
    if (!list || !list->is_array())
        return std::nullopt;

    const dom::array elements = as<dom::array>(*list);
    QList<Message> messages;
    messages.reserve(qsizetype(elements.size()));
    for (const dom::element element : elements) {
        if (!element.is_object())
            return std::nullopt;
        messages.append(readMessage(as<dom::object>(element)));
    }
    return messages;
}

} // namespace zelto::api
