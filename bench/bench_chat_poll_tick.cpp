// The CPU work of one chat poll tick on a room whose 50 messages have not changed, as the chat
// holder takes the answer: the server sends the same bytes again, so the answer is compared with
// the last one and not read. For comparison, the tick of an answer with new bytes but the same
// records: decoded through the protocol client's envelope reader into records, then compared
// with the shown list by the holder's change test. Nothing is published in either.

#include "core/api/api_client.h"
#include "core/models/message.h"
#include "core/time_zone.h"
#include "features/chat/providers/chat_notifier.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace zelto::chat {
// Declared a friend by ChatNotifier; here it shows a list and runs the change test.
struct ChatNotifierTestAccess
{
    static void show(ChatNotifier &chat, const QList<models::Message> &messages)
    {
        chat.publish(chat.state().copyWith({.messages = messages}));
    }
    static bool changed(const ChatNotifier &chat, const QList<models::Message> &fetched)
    {
        return chat.messagesChanged(fetched);
    }
    static bool take(ChatNotifier &chat, const api::ApiClient::Response &answer)
    {
        return chat.takePollAnswer(answer);
    }
};
} // namespace zelto::chat

namespace {

using zelto::models::Message;

// One page of 50 messages as a busy room returns it: Cyrillic text, pictures, files and GIFs,
// some edits, replies and reactions.
QByteArray pageOfMessages()
{
    const QStringList texts = {
        QStringLiteral("Привет! Кто сегодня идёт на тренировку после уроков?"),
        QStringLiteral("Я скинул конспект по физике, посмотрите, там всё понятно?"),
        QStringLiteral("Завтра контрольная по алгебре, повторите теорему Виета 📚"),
        QStringLiteral("Ок 👍"),
    };
    const QStringList nicks = {QStringLiteral("Аня"), QStringLiteral("Боря"),
                               QStringLiteral("Вика")};
    const QStringList emoji = {QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("🔥")};
    QJsonArray messages;
    for (int i = 0; i < 50; ++i) {
        const int author = i % 3;
        QJsonObject m{
            {"id", 5000 + i},
            {"user_id", 10 + author},
            {"nick", nicks[author]},
            {"avatar", QStringLiteral("https://zelto.example/u/%1.jpg").arg(author)},
            {"type", "text"},
            {"content", texts[i % texts.size()]},
            {"file_url", QJsonValue::Null},
            {"file_name", QJsonValue::Null},
            {"file_size", QJsonValue::Null},
            {"replied_to", i % 6 == 1 ? QJsonValue(5000 + i - 1) : QJsonValue()},
            {"edited_at", i % 8 == 3 ? QJsonValue("2024-03-05 15:00:00") : QJsonValue()},
            {"created_at", QStringLiteral("2024-03-05 12:%1:07").arg(i, 2, 10, QLatin1Char('0'))}};
        if (i % 10 == 2) {
            const QString url = QStringLiteral("https://zelto.example/f/%1_фото.jpg").arg(i);
            m["type"] = "image";
            m["content"] = url;
            m["file_url"] = url;
            m["file_name"] = QStringLiteral("фото_%1.jpg").arg(i);
            m["file_size"] = 348215;
        } else if (i % 10 == 7) {
            m["type"] = "gif";
            m["content"] = QStringLiteral("https://media.giphy.com/media/a%1/giphy.gif").arg(i);
        }
        QJsonArray reactions;
        for (int r = 0; r < i % 3; ++r)
            reactions.append(QJsonObject{
                {"reaction", emoji[(i + r) % 3]}, {"user_id", 10 + r}, {"nick", nicks[r]}});
        m["reactions"] = reactions;
        messages.append(m);
    }
    const QJsonObject answer{{"success", true}, {"data", QJsonObject{{"messages", messages}}}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// The records of an answer as the chat holder reads a poll with new bytes.
QList<Message> decode(const QByteArray &body)
{
    return zelto::api::ApiClient::readMessages({200, "application/json; charset=utf-8", body});
}

// A fresh copy of the bytes, as each reply brings its own.
QByteArray copyOf(const QByteArray &bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

void BM_PollTickUnchanged(benchmark::State &state)
{
    using zelto::api::ApiClient;
    using zelto::chat::ChatNotifier;
    using zelto::chat::ChatNotifierTestAccess;
    // An empty room code: the holder loads and polls nothing by itself.
    ChatNotifier chat(QString(), {QStringLiteral("127.0.0.1:1"), {}}, nullptr);
    const QByteArray body = pageOfMessages();
    const QByteArray contentType = "application/json; charset=utf-8";
    if (!ChatNotifierTestAccess::take(chat, {200, contentType, copyOf(body)}) ||
        chat.state().messages().size() != 50) {
        state.SkipWithError("the page did not decode into 50 messages");
        return;
    }
    const ApiClient::Response again{200, contentType, copyOf(body)};
    for (auto _ : state) {
        const bool published = ChatNotifierTestAccess::take(chat, again);
        benchmark::DoNotOptimize(published);
    }
    if (chat.state().messages().size() != 50)
        state.SkipWithError("an unchanged answer changed the list");
    state.counters["answer_bytes"] = double(body.size());
}
BENCHMARK(BM_PollTickUnchanged)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly();

// What every tick cost before unchanged bytes were recognised, and what a tick still costs when
// the bytes differ but the records do not.
void BM_PollTickReadAndCompare(benchmark::State &state)
{
    using zelto::chat::ChatNotifier;
    using zelto::chat::ChatNotifierTestAccess;
    // An empty room code: the holder loads and polls nothing by itself.
    ChatNotifier chat(QString(), {QStringLiteral("127.0.0.1:1"), {}}, nullptr);
    const QByteArray body = pageOfMessages();
    ChatNotifierTestAccess::show(chat, decode(body));
    if (chat.state().messages().size() != 50 ||
        ChatNotifierTestAccess::changed(chat, decode(body))) {
        state.SkipWithError("the page did not decode into the same 50 messages");
        return;
    }
    for (auto _ : state) {
        const QList<Message> fetched = decode(body);
        const bool changed = ChatNotifierTestAccess::changed(chat, fetched);
        benchmark::DoNotOptimize(changed);
    }
    state.counters["answer_bytes"] = double(body.size());
}
BENCHMARK(BM_PollTickReadAndCompare)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly();

// The change test alone, for comparison with the decoding.
void BM_ChangeTestOnly(benchmark::State &state)
{
    using zelto::chat::ChatNotifier;
    using zelto::chat::ChatNotifierTestAccess;
    ChatNotifier chat(QString(), {QStringLiteral("127.0.0.1:1"), {}}, nullptr);
    const QByteArray body = pageOfMessages();
    ChatNotifierTestAccess::show(chat, decode(body));
    const QList<Message> fetched = decode(body);
    for (auto _ : state) {
        const bool changed = ChatNotifierTestAccess::changed(chat, fetched);
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_ChangeTestOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    zelto::pinLocalTimeZone();        // as the running client does
    QCoreApplication app(argc, argv); // the holder's poll timer needs an event dispatcher
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
