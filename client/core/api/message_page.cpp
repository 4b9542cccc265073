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
// The answer size the parser keeps buffers for between answers (a page is about 20 KB).
constexpr size_t KeptCapacity = 64 * 1024;

// The element's value of the type it is known to have (simdjson_result::value_unsafe() would
// give a reference into a temporary).
template <typename T> T as(dom::element element)
{
    T value{};
    const simdjson::error_code error = element.get(value);
    return error ? T{} : value;
}

// Qt drops a byte order mark that begins a text (U+FEFF), but its JSON reader keeps one that
// begins a string with escapes in it, while simdjson gives the string unescaped. Answers with a
// U+FEFF anywhere, raw or escaped, are left to the general reader; pages never carry one.
bool mayHoldByteOrderMark(std::string_view body)
{
    // Raw it is EF BB BF; escaped, "\u" and FEFF in any case. Searched byte by byte with memchr:
    // Qt's search of a short text costs as much as the whole reading of a page.
    for (size_t at = body.find('\xEF'); at != body.npos; at = body.find('\xEF', at + 1)) {
        if (body.substr(at, 3) == "\xEF\xBB\xBF")
            return true;
    }
    for (size_t at = body.find('\\'); at != body.npos; at = body.find('\\', at + 1)) {
        if (at + 6 <= body.size() && body[at + 1] == 'u' &&
            QByteArrayView(body.substr(at + 2, 4)).compare("feff", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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

template <size_t N> int keyIndex(const std::array<std::string_view, N> &keys, std::string_view key)
{
    for (size_t i = 0; i < N; ++i) {
        if (keys[i] == key)
            return int(i);
    }
    return -1;
}

// Texts that repeat across a page (nicks, avatars, types, emoji): each distinct one is
// converted once and shared by the records.
class TextCache
{
public:
    QString get(std::string_view utf8)
    {
        for (const auto &[bytes, text] : m_entries) {
            if (bytes.size() == utf8.size() && bytes == utf8)
                return text;
        }
        QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        m_entries[m_next] = {utf8, text};
        m_next = (m_next + 1) % m_entries.size();
        return text;
    }

private:
    // A view of the bytes in the parser's string buffer, which outlives the reading.
    std::array<std::pair<std::string_view, QString>, 8> m_entries;
    size_t m_next = 0;
};

// One page read in a single walk: every element of the document is either read or checked for
// what the general reader would refuse.
class PageReader
{
public:
    // False once the page must be left to the general reader.
    bool accepted() const { return !m_refused; }

    // A value no record takes.
    void skip(dom::element element)
    {
        if (!m_refused && hasFloatingZero(element))
            m_refused = true;
    }

    // The value as the general reader would hold it: a number as Qt's parser keeps it (a
    // 64-bit integer when the text is one, else the nearest double), an array or object as Qt's
    // own document of its text (rare: no record key takes one).
    Value valueOf(dom::element element, TextCache *cache = nullptr)
    {
        switch (element.type()) {
        case dom::element_type::STRING: {
            const std::string_view text = as<std::string_view>(element);
            return Value::text(cache ? cache->get(text)
                                     : QString::fromUtf8(text.data(), qsizetype(text.size())));
        }
        case dom::element_type::INT64:
            return Value(QJsonValue(qint64(as<int64_t>(element))));
        case dom::element_type::UINT64:
            return Value(QJsonValue(double(as<uint64_t>(element))));
        case dom::element_type::DOUBLE:
            skip(element);
            return Value(QJsonValue(as<double>(element)));
        case dom::element_type::BOOL:
            return Value(QJsonValue(as<bool>(element)));
        case dom::element_type::NULL_VALUE:
            return Value(QJsonValue(QJsonValue::Null));
        case dom::element_type::ARRAY:
        case dom::element_type::OBJECT:
            break;
        }
        skip(element);
        const std::string text = "[" + simdjson::minify(element) + "]";
        return Value(QJsonDocument::fromJson(QByteArray::fromStdString(text)).array().at(0));
    }

    // Of repeated keys the last counts, as in Qt's document.
    MessageReaction readReaction(dom::object object)
    {
        ReactionFields fields;
        for (const dom::key_value_pair field : object) {
            const int key = keyIndex(ReactionFields::Keys, field.key);
            if (key == ReactionFields::Reaction)
                fields.values[key] = valueOf(field.value, &m_emoji);
            else if (key == ReactionFields::Nick)
                fields.values[key] = valueOf(field.value, &m_nicks);
            else if (key >= 0)
                fields.values[key] = valueOf(field.value);
            else
                skip(field.value);
        }
        return MessageReaction::fromFields(fields);
    }

    QList<MessageReaction> readReactions(dom::element element)
    {
        QList<MessageReaction> reactions;
        if (!element.is_array()) {
            skip(element);
            return reactions;
        }
        const dom::array list = as<dom::array>(element);
        reactions.reserve(qsizetype(list.size()));
        for (const dom::element item : list) {
            if (item.is_object())
                reactions.append(readReaction(as<dom::object>(item)));
            else
                skip(item);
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
            switch (key) {
            case -1:
                skip(field.value);
                break;
            case MessageFields::Nick:
                fields.values[key] = valueOf(field.value, &m_nicks);
                break;
            case MessageFields::Avatar:
                fields.values[key] = valueOf(field.value, &m_avatars);
                break;
            case MessageFields::Type:
                fields.values[key] = valueOf(field.value, &m_types);
                break;
            default:
                fields.values[key] = valueOf(field.value);
            }
        }
        return Message::fromFields(fields);
    }

    // The last value of `key`, all values left as they are.
    static std::optional<dom::element> lastOf(dom::object object, std::string_view key)
    {
        std::optional<dom::element> found;
        for (const dom::key_value_pair field : object) {
            if (field.key == key)
                found = field.value;
        }
        return found;
    }

    // The last value of `key`; every other value is skipped.
    std::optional<dom::element> lastValue(dom::object object, std::string_view key)
    {
        std::optional<dom::element> found;
        for (const dom::key_value_pair field : object) {
            if (field.key != key) {
                skip(field.value);
                continue;
            }
            if (found)
                skip(*found);
            found = field.value;
        }
        return found;
    }

private:
    bool m_refused = false;
    TextCache m_nicks;
    TextCache m_avatars;
    TextCache m_types;
    TextCache m_emoji;
};

} // namespace

std::optional<QList<Message>> readMessagePage(const QByteArray &body)
{
    // The general reader takes only well-formed UTF-8; simdjson checks the same rule (the
    // tests hold both to every kind of ill-formed sequence), so the bytes are not checked twice.
    if (body.size() > MaxBody ||
        mayHoldByteOrderMark(std::string_view(body.constData(), size_t(body.size()))))
        return std::nullopt;
    dom::parser &parser = threadParser();
    if (parser.max_depth() != MaxDepth && parser.allocate(KeptCapacity, MaxDepth))
        return std::nullopt;
    // The parser's buffers grow to the largest answer read; a rare large one does not stay.
    const struct Shrink
    {
        dom::parser &parser;
        ~Shrink()
        {
            // Should this fail, the next answer allocates again.
            if (parser.capacity() > KeptCapacity) {
                const simdjson::error_code error = parser.allocate(KeptCapacity, MaxDepth);
                (void)error;
            }
        }
    } shrink{parser};
    dom::element root;
    // Escapes that Qt reads leniently (a lone surrogate, "\x"), control characters in strings,
    // a byte order mark, "1." or ".5" all fail here and go the general way.
    if (parser.parse(body.constData(), size_t(body.size())).get(root) || !root.is_object())
        return std::nullopt;

    PageReader reader;
    const dom::object answer = as<dom::object>(root);
    // Every value beside "data" is skipped, "success" too: a page is taken only when it is
    // true, and skipping a boolean costs nothing.
    const std::optional<dom::element> data = reader.lastValue(answer, "data");
    const std::optional<dom::element> success = PageReader::lastOf(answer, "success");
    if (!success || !success->is_bool() || !as<bool>(*success))
        return std::nullopt;
    if (!data || !data->is_object())
        return std::nullopt;
    const std::optional<dom::element> list = reader.lastValue(as<dom::object>(*data), "messages");
    if (!list || !list->is_array())
        return std::nullopt;

    const dom::array elements = as<dom::array>(*list);
    QList<Message> messages;
    messages.reserve(qsizetype(elements.size()));
    for (const dom::element element : elements) {
        if (!element.is_object())
            return std::nullopt;
        messages.append(reader.readMessage(as<dom::object>(element)));
    }
    if (!reader.accepted())
        return std::nullopt;
    return messages;
}

} // namespace zelto::api
