/*
 * Builds one 50-message answer in memory and times five ways of reading it: the client's direct
 * reader from bytes, a Qt document walked into records with Message::fromJson, the protocol
 * client's readMessages on a full response, Qt's parse alone, and fromJson alone on an already
 * parsed array. Each benchmark builds its own copy of the answer before timing, and the first
 * three check the result before timing, so a broken reader is skipped instead of timed. Comparing
 * the split timings shows how much of the document path is Qt's parsing and how much is record
 * building.
 */
#include "core/api/api_client.h"
#include "core/api/message_page.h"
#include "core/models/message.h"
#include "core/time_zone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using zelto::models::Message;

namespace {

// A `messages` answer as a busy room returns it: one page of 50 messages, mostly Cyrillic text
// with some pictures, files and GIFs, a few edits, replies and reactions. About 20 KB.
QByteArray messagesAnswer()
{
    // Static, so the three lists are built on the first call and reused by each later benchmark's
    // call.
    static const QStringList texts = {
        QStringLiteral("Привет! Кто сегодня идёт на тренировку после уроков?"),
        QStringLiteral("Я скинул конспект по физике, посмотрите, пожалуйста, там всё понятно?"),
        QStringLiteral("Завтра контрольная по алгебре, не забудьте повторить квадратные "
                       "уравнения и теорему Виета 📚"),
        QStringLiteral("Ок 👍"),
        QStringLiteral("Встречаемся у главного входа в 17:30, кто опоздает — ждём пять минут и "
                       "уходим без него 😄"),
    };
    static const QStringList nicks = {QStringLiteral("Аня"), QStringLiteral("Боря"),
                                      QStringLiteral("Вика"), QStringLiteral("Гоша")};
    static const QStringList emoji = {QStringLiteral("👍"), QStringLiteral("❤️"),
                                      QStringLiteral("😂"), QStringLiteral("🔥")};
    QJsonArray messages;
    // Authors cycle with i % 4: authors 0 and 1 write 13 messages each, authors 2 and 3 write 12,
    // and author 3 always has a null avatar.
    for (int i = 0; i < 50; ++i) {
        const int author = i % 4;
        // Replies fall on i % 7 == 3 (i = 3, 10, … 45, seven of them), each pointing two ids back,
        // e.g. i = 3 replies to 1001; edits fall on i % 9 == 4 (six of them); the time takes hour
        // 10 + i / 10 and minute i, so i = 37 gives 13:37:07.
        QJsonObject m{
            {"id", 1000 + i},
            {"user_id", 17 + author},
            {"nick", nicks[author]},
            {"avatar", author == 3 ? QJsonValue(QJsonValue::Null)
                                   : QJsonValue(QStringLiteral("https://zelto.example/uploads/"
                                                               "avatars/u%1.jpg")
                                                    .arg(17 + author))},
            {"type", "text"},
            {"content", texts[i % texts.size()]},
            {"file_url", QJsonValue::Null},
            {"file_name", QJsonValue::Null},
            {"file_size", QJsonValue::Null},
            {"replied_to", i % 7 == 3 ? QJsonValue(1000 + i - 2) : QJsonValue(QJsonValue::Null)},
            {"edited_at",
             i % 9 == 4 ? QJsonValue("2024-03-05 15:00:00") : QJsonValue(QJsonValue::Null)},
            {"created_at", QStringLiteral("2024-03-05 %1:%2:07")
                               .arg(10 + i / 10, 2, 10, QLatin1Char('0'))
                               .arg(i % 60, 2, 10, QLatin1Char('0'))},
        };
        // Of the 50 messages, i % 10 picks 5 images (2), 5 files (6) and 5 GIFs (8); the other 35
        // stay text.
        if (i % 10 == 2) {
            const QString url =
                QStringLiteral("https://zelto.example/uploads/files/%1_фото.jpg").arg(i);
            m["type"] = "image";
            m["content"] = url;
            m["file_url"] = url;
            m["file_name"] = QStringLiteral("фото_%1.jpg").arg(i);
            m["file_size"] = "348215"; // servers send sizes as texts too
        } else if (i % 10 == 6) {
            const QString url =
                QStringLiteral("https://zelto.example/uploads/files/%1_report.pdf").arg(i);
            m["type"] = "file";
            m["content"] = url;
            m["file_url"] = url;
            m["file_name"] = QStringLiteral("Отчёт по практике %1.pdf").arg(i);
            // A numeric size here, next to the text sizes of images, so both forms are read in one
            // page.
            m["file_size"] = 1048576 + i;
        } else if (i % 10 == 8) {
            m["type"] = "gif";
            m["content"] =
                QStringLiteral("https://media.giphy.com/media/abc%1/giphy.gif?cid=x").arg(i);
        }
        QJsonArray reactions;
        // Message i carries i % 4 reactions, 73 over the page, with user ids sent as text.
        for (int r = 0; r < i % 4; ++r)
            reactions.append(QJsonObject{{"reaction", emoji[(i + r) % 4]},
                                         {"user_id", QString::number(17 + r)},
                                         {"nick", nicks[r]}});
        m["reactions"] = reactions;
        messages.append(m);
    }
    const QJsonObject answer{{"success", true}, {"data", QJsonObject{{"messages", messages}}}};
    // Compact output, so the byte counts reported below exclude indentation.
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// The client's reading of a page: straight from the bytes into records.
QList<Message> decode(const QByteArray &bytes)
{
    // A failed read becomes an empty list, which the 50-message checks below catch.
    return zelto::api::readMessagePage(bytes).value_or(QList<Message>());
}

// The same through a Qt document, as every page was read before.
QList<Message> decodeByDocument(const QByteArray &bytes)
{
    const QJsonArray list = QJsonDocument::fromJson(bytes)
                                .object()
                                .value("data")
                                .toObject()
                                .value("messages")
                                .toArray();
    QList<Message> messages;
    messages.reserve(list.size());
    for (const QJsonValue &element : list)
        messages.append(Message::fromJson(element.toObject()));
    return messages;
}

void BM_DecodeMessages(benchmark::State &state)
{
    const QByteArray bytes = messagesAnswer();
    // Checked once before the loop so the reported time is never that of a reader that fails fast.
    if (decode(bytes).size() != 50) {
        state.SkipWithError("the answer did not decode into 50 messages");
        return;
    }
    for (auto _ : state) {
        QList<Message> messages = decode(bytes);
        // Passing the list's data pointer keeps the compiler from dropping the decode as unused.
        benchmark::DoNotOptimize(messages.data());
    }
    state.counters["answer_bytes"] = double(bytes.size());
    // Gives a throughput figure in bytes per second alongside the time per page.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeMessages)->Unit(benchmark::kMicrosecond);

void BM_DecodeMessagesByDocument(benchmark::State &state)
{
    const QByteArray bytes = messagesAnswer();
    // Record-by-record equality of both readers' output; timing proceeds only when they agree.
    if (decodeByDocument(bytes) != decode(bytes)) {
        state.SkipWithError("the two readers disagree");
        return;
    }
    for (auto _ : state) {
        QList<Message> messages = decodeByDocument(bytes);
        benchmark::DoNotOptimize(messages.data());
    }
}
BENCHMARK(BM_DecodeMessagesByDocument)->Unit(benchmark::kMicrosecond);

// The same answer as the chat holder reads a changed poll: through the protocol client's
// envelope and charset rules.
void BM_ReadMessagesAnswer(benchmark::State &state)
{
    // Built once outside the loop, so each iteration times only the reading, not the answer's
    // construction.
    const zelto::api::ApiClient::Response answer{200, "application/json; charset=utf-8",
                                                 messagesAnswer()};
    if (zelto::api::ApiClient::readMessages(answer).size() != 50) {
        state.SkipWithError("the answer did not read into 50 messages");
        return;
    }
    for (auto _ : state) {
        QList<Message> messages = zelto::api::ApiClient::readMessages(answer);
        benchmark::DoNotOptimize(messages.data());
    }
}
BENCHMARK(BM_ReadMessagesAnswer)->Unit(benchmark::kMicrosecond);

// Qt's parsing alone, the floor under the decode by document.
void BM_ParseAnswerOnly(benchmark::State &state)
{
    const QByteArray bytes = messagesAnswer();
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_ParseAnswerOnly)->Unit(benchmark::kMicrosecond);

// The part that is ours: records from an already parsed array.
void BM_MessagesFromJson(benchmark::State &state)
{
    // Parsed once up front, so the loop below times record building without any JSON parsing.
    const QJsonArray list = QJsonDocument::fromJson(messagesAnswer())
                                .object()
                                .value("data")
                                .toObject()
                                .value("messages")
                                .toArray();
    for (auto _ : state) {
        // A fresh list each iteration, reserved to the page size so growth reallocations are not
        // timed.
        QList<Message> messages;
        messages.reserve(list.size());
        for (const QJsonValue &element : list)
            messages.append(Message::fromJson(element.toObject()));
        benchmark::DoNotOptimize(messages.data());
    }
}
BENCHMARK(BM_MessagesFromJson)->Unit(benchmark::kMicrosecond);

} // namespace

// Decode under the same time-zone setting as the running client.
int main(int argc, char **argv)
{
    zelto::pinLocalTimeZone();
    benchmark::Initialize(&argc, argv);
    // Unknown command-line arguments end the run with status 1 before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
