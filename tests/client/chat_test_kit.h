#pragma once

// Pieces shared by the chat holder tests: opening a holder on a scripted room, the requests
// it makes, and the friend that reaches the holder's change test.

#include "features/chat/providers/chat_notifier.h"
#include "holder_test_kit.h"

#include <QTest>

#include <chrono>
#include <memory>

namespace zelto::chat {

// Declared a friend by ChatNotifier.
struct ChatNotifierTestAccess
{
    static bool messagesChanged(const ChatNotifier &chat, const QList<models::Message> &fetched)
    {
        return chat.messagesChanged(fetched);
    }
    static void show(ChatNotifier &chat, const QList<models::Message> &messages)
    {
        chat.publish(chat.state().copyWith({.messages = messages}));
    }
    static bool takePollAnswer(ChatNotifier &chat, const api::ApiClient::Response &answer)
    {
        return chat.takePollAnswer(answer);
    }
    static int pollAnswersRead(const ChatNotifier &chat) { return chat.m_pollAnswersRead; }
};

} // namespace zelto::chat

namespace zelto::test {

using namespace std::chrono_literals;
using ChatLog = StateLog<chat::ChatNotifier, chat::ChatState>;

// Long enough that the poll timer never ticks during a test that is not about polling.
constexpr std::chrono::milliseconds NoPolling = 1h;

inline Match getMessages()
{
    return Match::action("GET", "messages");
}

inline Match markRead()
{
    Match match = Match::action("PUT", "messages");
    match.query.append({QStringLiteral("mark_read"), QStringLiteral("1")});
    return match;
}

inline QList<models::Message> messageList(const QJsonArray &messages)
{
    QList<models::Message> list;
    for (const QJsonValue &value : messages)
        list.append(models::Message::fromJson(value.toObject()));
    return list;
}

inline QList<qint64> ids(const chat::ChatState &state)
{
    QList<qint64> result;
    for (const models::Message &message : state.messages())
        result.append(message.id);
    return result;
}

// Creates a holder for `code` on a server that lists the room and answers every fetch with
// `messages` (until a test scripts otherwise), and waits until the first load and the read mark are
// done; the recorded requests are then cleared.
inline std::unique_ptr<chat::ChatNotifier>
openChat(HolderFixture &f, const QJsonArray &messages,
         std::chrono::milliseconds pollPeriod = NoPolling,
         const QString &code = QStringLiteral("room1"))
{
    // Both standing, so that early polls get the same answers as the first load: a poll that
    // ends before the first load asks for the room list too, and on a busy machine its request
    // can reach the server first.
    f.server.always(Match::action("GET", "rooms"),
                    Answer::data(roomsData({roomJson("other"), roomJson(code, "Комната")})));
    f.server.always(getMessages(), Answer::data(messagesData(messages)));
    f.server.enqueue(markRead(), Answer::data());
    LogCapture logs;
    auto chat = std::make_unique<chat::ChatNotifier>(code, f.settings(), &f.store, pollPeriod);
    const bool opened =
        spinUntil([&] { return logs.has(QStringLiteral("👁️ CHAT MARKED AS READ: ") + code); });
    QTest::qVerify(opened, "opened", "the first load and read mark ended", __FILE__, __LINE__);
    f.server.clearRequests();
    return chat;
}

} // namespace zelto::test
