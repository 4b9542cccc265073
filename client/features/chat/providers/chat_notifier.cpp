#include "features/chat/providers/chat_notifier.h"

#include "core/api/api_client.h"
#include "core/log.h"
#include "core/providers/error_text.h"

#include <QSet>
#include <QTimer>

#include <algorithm>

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
    next->pending = changes.pending ? *changes.pending : d->pending;
    next->hasOlder = changes.hasOlder.value_or(d->hasOlder);
    next->isLoadingOlder = changes.isLoadingOlder.value_or(d->isLoadingOlder);
    next->isGone = changes.isGone.value_or(d->isGone);
    return ChatState(std::move(next));
}

bool operator==(const ChatState &a, const ChatState &b)
{
    if (a.d == b.d)
        return true;
    return a.d->room == b.d->room && a.d->messages == b.d->messages &&
           a.d->isLoading == b.d->isLoading && a.d->isSending == b.d->isSending &&
           a.d->error == b.d->error && a.d->pending == b.d->pending &&
           a.d->hasOlder == b.d->hasOlder && a.d->isLoadingOlder == b.d->isLoadingOlder &&
           a.d->isGone == b.d->isGone;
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
    for (const auto &upload : std::as_const(m_uploads))
        upload->cancel();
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
        if (!self || !isAlive())
            co_return;
        std::optional<Room> room;
        for (const Room &candidate : rooms) {
            if (candidate.code == m_roomCode) {
                room = candidate;
                break;
            }
        }
        if (!canUpdate(operation)) {
            // A newer load or action owns the messages, but the room record is this load's
            // alone: without it the title and the room menu would wait for the rest of the run.
            if (room)
                updateRoom(*room);
            co_return;
        }
        const QList<Message> messages = co_await std::move(messagesRequest);
        if (!self || !canUpdate(operation))
            co_return;
        // marked read below whether or not a screen shows it yet (it is about to)
        publishPage(messages,
                    {.room = room, .isLoading = false, .clearError = true, .isGone = false},
                    false);
        co_await markMessagesRead();
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (self && canUpdate(operation)) {
        handleNoAccess(failure);
        publish(m_state.copyWith({.isLoading = false, .error = formatError(failure)}));
    }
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
            publishPage(messages, {.isLoading = false, .clearError = true});
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure && canUpdate(operation)) {
        handleNoAccess(*failure);
        publish(m_state.copyWith({.isLoading = false, .error = formatError(*failure)}));
    }
    m_messagesLoading = false;
}

QCoro::Task<> ChatNotifier::refresh()
{
    if (!isAlive())
        co_return;
    if (m_state.room()) {
        auto load = loadMessages();
        co_await std::move(load);
    } else {
        auto load = loadRoomAndMessages();
        co_await std::move(load);
    }
}

QCoro::Task<> ChatNotifier::loadOlder()
{
    if (!isAlive() || m_roomCode.isEmpty() || !m_state.hasOlder() || m_state.isLoadingOlder() ||
        m_state.messages().isEmpty())
        co_return;
    QPointer self(this);
    publish(m_state.copyWith({.isLoadingOlder = true}));
    // The offset counts from the newest message: everything shown lies before it. Messages
    // that arrived since the last poll shift the page towards the newer end; the overlap is
    // dropped below and the next call reaches further back.
    const qint64 offset = m_state.messages().size();
    try {
        const QList<Message> page = co_await m_api->getMessages(m_roomCode, offset);
        if (!self || !isAlive())
            co_return;
        const QList<Message> &shown = m_state.messages();
        const qint64 firstShown = shown.isEmpty() ? 0 : shown.first().id;
        QList<Message> merged;
        for (const Message &message : page) {
            if (firstShown == 0 || message.id < firstShown)
                merged.append(message);
        }
        merged.append(shown);
        publish(m_state.copyWith({.messages = merged,
                                  .hasOlder = page.size() >= api::ApiClient::PageSize,
                                  .isLoadingOlder = false}));
    } catch (const std::exception &error) {
        if (!self || !isAlive())
            co_return;
        zlog(QStringLiteral("❌ OLDER MESSAGES ERROR: ") + errorText(error));
        publish(m_state.copyWith({.isLoadingOlder = false}));
    }
}

void ChatNotifier::updateRoom(const Room &room)
{
    if (!isAlive() || room.code != m_roomCode)
        return;
    if (m_state.room() && *m_state.room() == room)
        return;
    publish(m_state.copyWith({.room = room}));
}

void ChatNotifier::markGone()
{
    if (!isAlive())
        return;
    stopPolling();
    for (const auto &upload : std::as_const(m_uploads))
        upload->cancel();
    if (!m_state.isGone())
        publish(m_state.copyWith({.isGone = true}));
}

bool ChatNotifier::handleNoAccess(const QString &failure)
{
    // The server answers 403 for a room the user is not (or no longer) a member of.
    if (!failure.endsWith(QLatin1String(" [403]")))
        return false;
    zlog(QStringLiteral("⚠️ Нет доступа к комнате ") + m_roomCode +
         QStringLiteral(", обновления остановлены"));
    markGone();
    return true;
}

void ChatNotifier::attachViewer()
{
    ++m_viewers;
}

void ChatNotifier::detachViewer()
{
    if (m_viewers == 0)
        return;
    --m_viewers;
    // What arrived while the screen was closing counts as read too.
    if (m_viewers == 0 && isAlive() && !m_state.isGone() && !m_state.messages().isEmpty())
        markMessagesRead();
}

QList<Message> ChatNotifier::withHistory(const QList<Message> &page) const
{
    // A short page is the whole history; a full one keeps the older messages loaded earlier.
    const QList<Message> &shown = m_state.messages();
    if (page.size() < api::ApiClient::PageSize || page.isEmpty() || shown.isEmpty() ||
        shown.first().id >= page.first().id)
        return page;
    QList<Message> merged;
    for (const Message &message : shown) {
        if (message.id >= page.first().id)
            break;
        merged.append(message);
    }
    merged.append(page);
    return merged;
}

void ChatNotifier::publishPage(const QList<Message> &page, ChatChanges changes, bool markRead)
{
    const qint64 newestBefore = m_state.lastMessageId();
    const QList<Message> merged = withHistory(page);
    changes.messages = merged;
    if (page.size() < api::ApiClient::PageSize)
        changes.hasOlder = false;
    else if (merged.size() == page.size())
        changes.hasOlder = true;
    QSet<qint64> shownIds;
    for (const Message &message : merged)
        shownIds.insert(message.id);
    QList<PendingSend> pending = changes.pending.value_or(m_state.pending());
    // An accepted send leaves once the list holds it (or holds newer messages without it).
    const qint64 newest = merged.isEmpty() ? 0 : merged.last().id;
    pending.removeIf([&](const PendingSend &p) {
        return p.messageId != 0 && (shownIds.contains(p.messageId) || newest > p.messageId);
    });
    changes.pending = pending;
    changes.isSending = std::any_of(pending.cbegin(), pending.cend(),
                                    [](const PendingSend &p) { return p.inFlight(); });
    publish(m_state.copyWith(changes));
    if (markRead && isViewed() && m_state.lastMessageId() != newestBefore)
        markMessagesRead();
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
        auto fetch = m_api->fetchMessagesAnswer(m_roomCode);
        const api::ApiClient::Response answer = co_await std::move(fetch);
        if (!self)
            co_return;
        if (!canUpdatePolling(generation)) {
            m_messagesLoading = false;
            co_return;
        }
        takePollAnswer(answer);
        if (!m_state.room() && !m_state.isGone()) {
            // The first load failed (server away): the poll brings the room too, so that the
            // title and the room menu follow once the server is back.
            auto roomsRequest = m_api->getRooms();
            const QList<Room> rooms = co_await std::move(roomsRequest);
            if (!self)
                co_return;
            for (const Room &room : rooms) {
                if (room.code == m_roomCode && canUpdatePolling(generation))
                    updateRoom(room);
            }
        }
    } catch (const std::exception &error) {
        // A failed poll changes nothing: the next tick tries again. Only a refusal of the
        // room itself ends polling.
        if (self && canUpdatePolling(generation))
            handleNoAccess(errorText(error));
    }
    if (!self)
        co_return;
    m_messagesLoading = false;
}

bool ChatNotifier::takePollAnswer(const api::ApiClient::Response &answer)
{
    // The server sends the same bytes until the room changes: such an answer reads into the
    // list already compared with the shown one, unless something else has published since.
    if (m_polledAnswer && answer.sameBytes(*m_polledAnswer) &&
        m_state.messages().isSharedWith(m_polledList))
        return false;
    ++m_pollAnswersRead;
    const QList<Message> messages = api::ApiClient::readMessages(answer);
    const bool changed = messagesChanged(withHistory(messages));
    if (changed)
        publishPage(messages, {});
    m_polledAnswer = answer;
    m_polledList = m_state.messages();
    return changed;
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
        // The author's nick and avatar count: a renamed user shows the new name at once.
        if (a.id != b.id || a.content != b.content || a.editedAt != b.editedAt ||
            a.nick != b.nick || a.avatar != b.avatar ||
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
