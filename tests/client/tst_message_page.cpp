// The fast reader of `messages` answers against the general one (a Qt document, then the
// records' readers): on every answer both give the same records or the same error, and the
// fast one takes the answers it should take, leaving the rest.

#include "core/api/api_client.h"
#include "core/api/message_page.h"
#include "core/app_error.h"
#include "core/models/message.h"

#include <QTest>

using zelto::models::Message;

namespace zelto::api {
// Declared a friend by ApiClient; here it reaches the general reader.
struct ApiClientTestAccess
{
    static QList<models::Message> readFromDocument(const ApiClient::Response &answer)
    {
        return ApiClient::readMessagesFromDocument(answer);
    }
};
} // namespace zelto::api

namespace {

using zelto::api::ApiClient;

// What reading an answer gave: the records, or the error raised.
struct Outcome
{
    QList<Message> records;
    bool failed = false;
    QString message;
    int status = 0;
    QString code;

    bool operator==(const Outcome &other) const
    {
        return records == other.records && failed == other.failed && message == other.message &&
               status == other.status && code == other.code;
    }

    QByteArray describe() const
    {
        if (failed)
            return "error " + message.toUtf8() + " [" + QByteArray::number(status) + ", " +
                   code.toUtf8() + "]";
        QByteArray text = "[";
        for (const Message &message : records)
            text += message.toJsonText() +
                    (message.createdAt.timeSpec() == Qt::UTC ? " UTC" : " local") + "\n";
        return text + "]";
    }
};

template <typename Read> Outcome outcomeOf(Read read)
{
    Outcome outcome;
    try {
        outcome.records = read();
    } catch (const zelto::AppError &error) {
        outcome.failed = true;
        outcome.message = error.message();
        outcome.status = error.status();
        outcome.code = error.code();
    }
    return outcome;
}

QByteArray page(const QByteArray &messages)
{
    return R"({"success":true,"data":{"messages":[)" + messages + "]}}";
}

// One message whose fields are the given JSON text, the rest of its keys left out.
QByteArray pageOf(const QByteArray &fields)
{
    return page("{" + fields + "}");
}

} // namespace

class TestMessagePage : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithTheGeneralReader_data();
    void agreesWithTheGeneralReader();
};

void TestMessagePage::agreesWithTheGeneralReader_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    // The fast reader takes the answer (else it leaves it to the general one).
    QTest::addColumn<bool>("fast");

    const QByteArray json = "application/json; charset=utf-8";
    const QByteArray full =
        R"("id":1001,"user_id":18,"nick":"Боря","avatar":"https://zelto.example/a/u18.jpg",)"
        R"("type":"image","content":"https://zelto.example/f/2_фото.jpg",)"
        R"("file_url":"https://zelto.example/f/2_фото.jpg","file_name":"фото_2.jpg",)"
        R"("file_size":"348215","replied_to":999,"edited_at":"2024-03-05 15:00:00",)"
        R"("created_at":"2024-03-05 10:02:07",)"
        R"("reactions":[{"reaction":"👍","user_id":"17","nick":"Аня"},)"
        R"({"reaction":"❤️","user_id":18,"nick":"Боря"}])";

    QTest::newRow("a full message") << pageOf(full) << json << true;
    QTest::newRow("no messages") << page("") << json << true;
    QByteArray many = "{" + full + "}";
    for (int i = 0; i < 11; ++i)
        many += "," + many; // 2048 messages, beyond the buffers the reader keeps
    QTest::newRow("a large page") << page(many) << json << true;
    QTest::newRow("a page after the large one") << pageOf(full) << json << true;
    QTest::newRow("no fields") << pageOf("") << json << true;
    QTest::newRow("JSON without charset") << pageOf(full) << QByteArray("application/json") << true;
    QTest::newRow("numbers as texts")
        << pageOf(R"("id":"42","user_id":" 0x1F ","file_size":"-7","replied_to":"12abc")") << json
        << true;
    QTest::newRow("fractions and exponents")
        << pageOf(R"("id":5.7,"user_id":-3.9,"file_size":1e3,"replied_to":1.0,"nick":2.50)") << json
        << true;
    QTest::newRow("beyond 64 bits")
        << pageOf(R"("id":9223372036854775807,"user_id":18446744073709551615,)"
                  R"("file_size":-9223372036854775808,"replied_to":9007199254740993,)"
                  R"("nick":12345678901234567890,"content":1e300)")
        << json << true;
    QTest::newRow("booleans and nulls")
        << pageOf(R"("nick":true,"avatar":false,"type":null,"content":null,"edited_at":true,)"
                  R"("file_name":12.5,"file_url":null,"file_size":null,"replied_to":false,)"
                  R"("id":true,"created_at":null)")
        << json << true;
    QTest::newRow("objects and lists as texts")
        << pageOf(R"("avatar":{"b":1,"a":[1,2.5,"x\u00e9",null,true],"b":2},)"
                  R"("content":[1,{"z":null}],"file_size":[7],"id":{"x":1},)"
                  R"("created_at":["2024-03-05 10:02:07"])")
        << json << true;
    QTest::newRow("the last of repeated keys")
        << QByteArray(
               R"({"success":false,"data":[],"success":true,"data":{"messages":5,"messages":[)"
               R"({"id":1,"id":2,"nick":"a","nick":null,"reactions":[{"reaction":"x"}],)"
               R"("reactions":[{"nick":"b","nick":"c","user_id":1,"user_id":"2"}]}]}})")
        << json << true;
    QTest::newRow("escaped keys and texts")
        << pageOf(R"("\u0069d":7,"n\u0069ck":"\"\\\/\b\f\n\r\t","content":"a\u0000b",)"
                  R"("type":"\u0049MAGE","file_name":"\ud83d\ude00.png")")
        << json << true;
    QTest::newRow("dates")
        << page(
               R"({"created_at":"2024-03-05T14:07:09.123Z"},{"created_at":"20240305T1407"},)"
               R"({"created_at":"2024-13-40 25:61:61"},{"created_at":""},)"
               R"({"created_at":"garbage"},{"created_at":1709647629},)"
               R"({"created_at":"2024-03-05 14:07:09+03:00"},{"created_at":"2024-03-31 02:30:00"},)"
               R"({"created_at":"+012024-03-05"},{"created_at":"２０２４-03-05"})")
        << json << true;
    QTest::newRow("odd reactions")
        << page(R"({"reactions":{"reaction":"x"}},{"reactions":"👍"},{"reactions":null},)"
                R"({"reactions":[1,"x",null,[],{"reaction":5,"user_id":"0x10","nick":null},)"
                R"({"reaction":{"a":1},"user_id":2.9,"nick":false,"extra":[1]}]})")
        << json << true;
    QTest::newRow("unknown keys everywhere")
        << QByteArray(
               R"({"x":{"y":[1,2,{"z":"w"}]},"success":true,"meta":null,"data":{"total":3,)"
               R"("messages":[{"id":1,"spare":{"a":[]},"reactions":[{"reaction":"x","q":[1]}]}]}})")
        << json << true;
    QTest::newRow("white space around everything")
        << QByteArray(" \t\r\n{ \"success\" : true , \"data\" : { \"messages\" : [ { \"id\" "
                      ": 1 } ] } } \n")
        << json << true;

    // Left to the general reader: what it reads differently from simdjson, or refuses.
    QTest::newRow("a floating zero") << pageOf(R"("id":1,"x":0.0)") << json << false;
    QTest::newRow("a negative floating zero") << pageOf(R"("id":-0e5)") << json << false;
    QTest::newRow("a floating zero in a text field")
        << pageOf(R"("avatar":[1,0.0])") << json << false;
    QTest::newRow("a floating zero in a reaction")
        << pageOf(R"("reactions":[{"q":{"r":[0.0]}}])") << json << false;
    QTest::newRow("a floating zero among the reactions")
        << pageOf(R"("reactions":[7,0.0])") << json << false;
    QTest::newRow("a floating zero in reactions that are not a list")
        << pageOf(R"("reactions":{"a":0e1})") << json << false;
    QTest::newRow("a floating zero in an earlier reactions list")
        << pageOf(R"("reactions":[{"user_id":0.0}],"reactions":[])") << json << false;
    QTest::newRow("a floating zero in an earlier data")
        << QByteArray(R"({"success":true,"data":{"z":0.0},"data":{"messages":[]}})") << json
        << false;
    QTest::newRow("a floating zero beside the list")
        << QByteArray(R"({"success":true,"data":{"messages":[],"total":0.0}})") << json << false;
    QTest::newRow("a floating zero in an earlier list")
        << QByteArray(R"({"success":true,"data":{"messages":[{"x":-0.0}],"messages":[]}})") << json
        << false;
    QTest::newRow("a floating zero beside the answer")
        << QByteArray(R"({"meta":[0.0],"success":true,"data":{"messages":[]}})") << json << false;
    QTest::newRow("a number that underflows") << pageOf(R"("id":1,"x":1e-400)") << json << false;
    QTest::newRow("a number that overflows") << pageOf(R"("x":1e400)") << json << false;
    QTest::newRow("an integer beyond 64 bits")
        << pageOf(R"("id":184467440737095516150)") << json << false;
    QTest::newRow("a lone surrogate") << pageOf(R"("nick":"\ud800")") << json << false;
    QTest::newRow("a lenient escape") << pageOf(R"("nick":"\x")") << json << false;
    QTest::newRow("a control character") << pageOf("\"nick\":\"a\x01b\"") << json << false;
    QTest::newRow("a byte order mark") << "\xEF\xBB\xBF" + pageOf(R"("id":1)") << json << false;
    // Qt drops U+FEFF at the start of a string only when the string has no escape.
    QTest::newRow("a text that begins with a byte order mark")
        << pageOf("\"nick\":\"\xEF\xBB\xBFx\"") << json << false;
    QTest::newRow("a byte order mark before an escape")
        << pageOf("\"nick\":\"\xEF\xBB\xBF\\u2764\"") << json << false;
    QTest::newRow("an escaped byte order mark") << pageOf(R"("nick":"\uFeFfx")") << json << false;
    QTest::newRow("a key that begins with a byte order mark")
        << pageOf("\"\xEF\xBB\xBFid\":5") << json << false;
    QTest::newRow("a byte order mark in a text field's object")
        << pageOf(R"("avatar":{"\ufeffa":"\uFEFFb"})") << json << false;
    QTest::newRow("a byte order mark inside a text")
        << pageOf("\"nick\":\"a\xEF\xBB\xBF\"") << json << false;
    QTest::newRow("an escape that is not one") << pageOf(R"("nick":"\\ufeff")") << json << false;
    QTest::newRow("a lenient number") << pageOf(R"("id":1.)") << json << false;
    QTest::newRow("invalid UTF-8") << pageOf("\"nick\":\"\xC3\x28\"") << json << false;
    QTest::newRow("a surrogate in UTF-8") << pageOf("\"nick\":\"\xED\xA0\x80\"") << json << false;
    // UTF-8 as both readers check it: well-formed per RFC 3629, noncharacters allowed.
    const QList<std::pair<const char *, QByteArray>> utf8 = {
        {"U+FFFE", "\xEF\xBF\xBE"},
        {"U+FFFF", "\xEF\xBF\xBF"},
        {"U+FDD0", "\xEF\xB7\x90"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF"},
        {"U+0080", "\xC2\x80"},
        {"U+0800", "\xE0\xA0\x80"},
        {"U+10000", "\xF0\x90\x80\x80"},
        {"U+D7FF", "\xED\x9F\xBF"},
        {"U+E000", "\xEE\x80\x80"},
        {"overlong 2", "\xC1\xBF"},
        {"overlong 3", "\xE0\x9F\xBF"},
        {"overlong 4", "\xF0\x8F\xBF\xBF"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"F5", "\xF5\x80\x80\x80"},
        {"FF", "\xFF"},
        {"stray continuation", "\x80"},
        {"cut sequence", "\xE2\x82"},
        {"five bytes", "\xF8\x88\x80\x80\x80"},
    };
    for (const auto &[name, bytes] : utf8) {
        const bool valid = QByteArray(name).startsWith("U+");
        QTest::addRow("UTF-8 %s", name) << pageOf("\"nick\":\"a" + bytes + "b\"") << json << valid;
        // Qt reads a string with escapes in it by another path.
        QTest::addRow("UTF-8 %s after an escape", name)
            << pageOf("\"nick\":\"\\n" + bytes + "\\u00e9\"") << json << valid;
    }
    QTest::newRow("escaped noncharacters")
        << pageOf(R"("nick":"\uFFFE\uffff\uFDD0\udbff\udfff")") << json << true;
    QTest::newRow("an error answer")
        << QByteArray(R"({"success":false,"error":{"message":"Нет доступа","code":403}})") << json
        << false;
    QTest::newRow("an error without details")
        << QByteArray(R"({"success":"true"})") << json << false;
    QTest::newRow("data not an object")
        << QByteArray(R"({"success":true,"data":[1]})") << json << false;
    QTest::newRow("no list") << QByteArray(R"({"success":true,"data":{}})") << json << false;
    QTest::newRow("a list that is not one")
        << QByteArray(R"({"success":true,"data":{"messages":{"id":1}}})") << json << false;
    QTest::newRow("an element that is not an object") << page(R"({"id":1},7)") << json << false;
    QTest::newRow("a top-level list") << QByteArray("[1]") << json << false;
    QTest::newRow("garbage after the answer") << pageOf(R"("id":1)") + "x" << json << false;
    QTest::newRow("a cut answer") << pageOf(R"("id":1)").chopped(3) << json << false;
    QTest::newRow("an empty answer") << QByteArray() << json << false;
    QTest::newRow("deep nesting") << pageOf(R"("id":1,"x":)" + QByteArray(300, '[') +
                                            QByteArray(300, ']'))
                                  << json << false;
    QTest::newRow("too deep for either")
        << pageOf(R"("x":)" + QByteArray(1030, '[') + QByteArray(1030, ']')) << json << false;
    QTest::newRow("Latin-1") << pageOf("\"nick\":\"Jos\xE9\"")
                             << QByteArray("application/json; charset=iso-8859-1") << false;
    QTest::newRow("not JSON") << pageOf(R"("id":1)") << QByteArray("text/html") << false;
}

void TestMessagePage::agreesWithTheGeneralReader()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, fast);
    const ApiClient::Response answer{200, contentType, body};

    const Outcome general =
        outcomeOf([&] { return zelto::api::ApiClientTestAccess::readFromDocument(answer); });
    const Outcome read = outcomeOf([&] { return ApiClient::readMessages(answer); });
    QVERIFY2(read == general, "read: " + read.describe() + "\ngeneral: " + general.describe());

    const std::optional<QList<Message>> page =
        contentType.contains("json") ? zelto::api::readMessagePage(body) : std::nullopt;
    QCOMPARE(page.has_value(), fast);
    if (page) {
        const Outcome pageOutcome{*page};
        QVERIFY2(pageOutcome == general,
                 "fast: " + pageOutcome.describe() + "\ngeneral: " + general.describe());
    }
}

QTEST_GUILESS_MAIN(TestMessagePage)
#include "tst_message_page.moc"
