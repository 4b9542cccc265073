#include "features/chat/providers/chat_notifier.h"

#include "core/api/api_client.h"
#include "core/log.h"
#include "core/providers/error_text.h"

#include <QTimer>

namespace zelto::chat {

using models::Message;
using models::MessageReaction;
using models::Room;
using providers::errorText;
using providers::formatError;

// --- ChatState ---

ChatState::ChatState() : d(std::make_shared<const Data>()) {}

QVariantMap ChatState::roomMap() const
{
    return d->room ? d->room->toJson().toVariantMap() : QVariantMap();
}

ChatState ChatState::copyWith(const ChatChanges &changes) const
{
    auto next = std::make_shared<Data>();
    next->room = changes.room ? changes.room : d->room;
    next->messages = changes.messages ? *changes.messages : d->messages;
    next->isLoading = changes.isLoading.value_or(d->isLoading);
    next->isSending = changes.isSending.value_or(d->isSending);
    next->error = changes.clearError ? std::nullopt : changes.error ? changes.error : d->error;
    return ChatState(std::move(next));
}

bool operator==(const ChatState &a, const ChatState &b)
{
    if (a.d == b.d)
        return true;
    return a.d->room == b.d->room && a.d->messages == b.d->messages &&
           a.d->isLoading == b.d->isLoading && a.d->isSending == b.d->isSending &&
           a.d->error == b.d->error;
}

// --- ChatNotifier: life and loading ---

ChatNotifier::ChatNotifier(QString roomCode, api::ServerSettings settings,
                           platform::SecureStore *store, std::chrono::milliseconds pollPeriod,
                           QObject *parent)
    : QObject(parent), m_roomCode(std::move(roomCode)),
      m_api(std::make_unique<api::ApiClient>(std::move(settings), store)), m_pollPeriod(pollPeriod)
{
    publish(ChatState());
    loadRoomAndMessages();
    startPolling();
}

ChatNotifier::~ChatNotifier()
{
    dispose();
}

void ChatNotifier::publish(ChatState next)
{
    if (!m_mounted)
        return;
    m_state = std::move(next);
    emit stateChanged();
}

void ChatNotifier::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    invalidateOperations();
    invalidatePolling();
    stopPolling();
    m_api->dispose();
    m_mounted = false;
}

QCoro::Task<> ChatNotifier::loadRoomAndMessages()
{
    if (!isAlive() || m_roomCode.isEmpty())
        co_return;
    QPointer self(this);
    invalidateOperations();
    const int operation = m_operation;
    publish(m_state.copyWith({.isLoading = true, .clearError = true}));

    QString failure;
    try {
        // Both requests go out at once: the room list and the messages do not depend on each
        // other, and opening a room should cost one round trip, not two. Nothing is published
        // before both have answered; a failed room list still wins over the messages.
        auto roomsRequest = m_api->getRooms();
        auto messagesRequest = m_api->getMessages(m_roomCode);
        const QList<Room> rooms = co_await std::move(roomsRequest);
        if (!self || !canUpdate(operation))
            co_return;
        std::optional<Room> room;
        for (const Room &candidate : rooms) {
            if (candidate.code == m_roomCode) {
                room = candidate;
                break;
            }
        }
        const QList<Message> messages = co_await std::move(messagesRequest);
        if (!self || !canUpdate(operation))
            co_return;
        publish(m_state.copyWith(
            {.room = room, .messages = messages, .isLoading = false, .clearError = true}));
        co_await markMessagesRead();
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (self && canUpdate(operation))
        publish(m_state.copyWith({.isLoading = false, .error = formatError(failure)}));
}

QCoro::Task<> ChatNotifier::loadMessages()
{
    if (!isAlive() || m_roomCode.isEmpty() || m_messagesLoading)
        co_return;
    QPointer self(this);
    m_messagesLoading = true;
    invalidateOperations();
    const int operation = m_operation;
    publish(m_state.copyWith({.isLoading = true, .clearError = true}));

    std::optional<QString> failure;
    try {
        const QList<Message> messages = co_await m_api->getMessages(m_roomCode);
        if (!self)
            co_return;
        if (canUpdate(operation))
            publish(
                m_state.copyWith({.messages = messages, .isLoading = false, .clearError = true}));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure && canUpdate(operation))
        publish(m_state.copyWith({.isLoading = false, .error = formatError(*failure)}));
    m_messagesLoading = false;
}

// --- polling ---

void ChatNotifier::startPolling()
{
    if (!isAlive())
        return;
    stopPolling();
    m_polling = true;
    invalidatePolling();
    const int generation = m_pollingGeneration;

    auto *timer = new QTimer(this);
    timer->setTimerType(Qt::CoarseTimer);
    timer->setInterval(m_pollPeriod);
    connect(timer, &QTimer::timeout, this, [this, generation] {
        if (canUpdatePolling(generation))
            checkMessagesUpdate(generation);
    });
    timer->start();
    m_pollTimer = timer;
    zlog(QStringLiteral("🔄 Polling комнат запущен"));
}

void ChatNotifier::stopPolling()
{
    m_polling = false;
    invalidatePolling();
    if (m_pollTimer) {
        m_pollTimer->stop();
        m_pollTimer->deleteLater();
    }
    m_pollTimer = nullptr;
}

QCoro::Task<> ChatNotifier::checkMessagesUpdate(int generation)
{
    if (!isAlive() || !m_polling)
        co_return;
    if (m_roomCode.isEmpty() || m_messagesLoading)
        co_return;
    QPointer self(this);
    m_messagesLoading = true;
    try {
        const QList<Message> messages = co_await m_api->getMessages(m_roomCode);
        if (!self)
            co_return;
        if (canUpdatePolling(generation) && messagesChanged(messages))
            publish(m_state.copyWith({.messages = messages}));
    } catch (const std::exception &) {
        // A failed poll changes nothing: the next tick tries again.
    }
    if (!self)
        co_return;
    m_messagesLoading = false;
}

bool ChatNotifier::messagesChanged(const QList<Message> &fetched) const
{
    const QList<Message> &shown = m_state.messages();
    if (shown.size() != fetched.size())
        return true;
    static const QString deleted = QStringLiteral("deleted");
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const Message &a = shown.at(i);
        const Message &b = fetched.at(i);
        if (a.id != b.id || a.content != b.content || a.editedAt != b.editedAt ||
            (a.type == deleted) != (b.type == deleted) || a.fileUrl != b.fileUrl ||
            a.fileName != b.fileName || a.fileSize != b.fileSize ||
            !reactionsEqual(a.reactions, b.reactions))
            return true;
    }
    return false;
}

bool ChatNotifier::reactionsEqual(const QList<MessageReaction> &a, const QList<MessageReaction> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).reaction != b.at(i).reaction || a.at(i).userId != b.at(i).userId ||
            a.at(i).nick != b.at(i).nick)
            return false;
    }
    return true;
}

} // namespace zelto::chat
