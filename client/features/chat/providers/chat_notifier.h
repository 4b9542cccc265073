#pragma once

#include "core/api/api_client.h"
#include "core/api/server_settings.h"
#include "core/models/message.h"
#include "core/models/room.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelto::platform {
class SecureStore;
}

namespace zelto::chat {

// A message of the user's on its way to the server, or one that did not get there: shown below
// the list until the list itself holds it.
struct PendingSend
{
    enum class Kind { Text, Gif, File };
    int localId = 0;
    Kind kind = Kind::Text;
    QString value; // the text, the GIF address or the local file path
    QString fileName;
    std::optional<qint64> repliedTo;
    qint64 bytesSent = 0;
    qint64 bytesTotal = 0;
    // Set once the server has accepted it; the entry goes when a shown list holds this id.
    qint64 messageId = 0;
    bool failed = false;
    QString error;

    bool inFlight() const { return !failed && messageId == 0; }
    friend bool operator==(const PendingSend &, const PendingSend &) = default;
};

// What ChatState::copyWith changes. Each field not given keeps the current value; the error
// stays unless a new one is given or clearError is set.
struct ChatChanges
{
    std::optional<models::Room> room = std::nullopt;
    std::optional<QList<models::Message>> messages = std::nullopt;
    std::optional<bool> isLoading = std::nullopt;
    std::optional<bool> isSending = std::nullopt;
    std::optional<QString> error = std::nullopt;
    bool clearError = false;
    std::optional<QList<PendingSend>> pending = std::nullopt;
    std::optional<bool> hasOlder = std::nullopt;
    std::optional<bool> isLoadingOlder = std::nullopt;
    std::optional<bool> isGone = std::nullopt;
};

// One room's chat as shown: the room record, its messages in the server's order, whether a
// load or a send runs, and the last failure's text. An immutable value whose copies share one
// object, so "nothing was published" can be told from "the same values were published again".
class ChatState
{
    Q_GADGET
    Q_PROPERTY(bool hasRoom READ hasRoom)
    Q_PROPERTY(QVariantMap room READ roomMap)
    Q_PROPERTY(int messageCount READ messageCount)
    Q_PROPERTY(qint64 lastMessageId READ lastMessageId)
    Q_PROPERTY(bool isLoading READ isLoading)
    Q_PROPERTY(bool isSending READ isSending)
    Q_PROPERTY(bool hasError READ hasError)
    Q_PROPERTY(QString error READ errorOrEmpty)

public:
    ChatState();

    const std::optional<models::Room> &room() const { return d->room; }
    const QList<models::Message> &messages() const { return d->messages; }
    bool isLoading() const { return d->isLoading; }
    bool isSending() const { return d->isSending; }
    const std::optional<QString> &error() const { return d->error; }
    // The user's sends not yet in the list, oldest first.
    const QList<PendingSend> &pending() const { return d->pending; }
    // Older messages than the first shown may exist on the server.
    bool hasOlder() const { return d->hasOlder; }
    bool isLoadingOlder() const { return d->isLoadingOlder; }
    // The server no longer lets this user see the room (left, deleted or removed).
    bool isGone() const { return d->isGone; }

    bool hasRoom() const { return d->room.has_value(); }
    QVariantMap roomMap() const;
    int messageCount() const { return int(d->messages.size()); }
    // The id of the newest (last) message, 0 for an empty list.
    qint64 lastMessageId() const { return d->messages.isEmpty() ? 0 : d->messages.last().id; }
    bool hasError() const { return d->error.has_value(); }
    QString errorOrEmpty() const { return d->error.value_or(QString()); }

    ChatState copyWith(const ChatChanges &changes) const;

    // Both are copies of one published state.
    bool isSameObject(const ChatState &other) const { return d == other.d; }
    friend bool operator==(const ChatState &a, const ChatState &b);

private:
    struct Data
    {
        std::optional<models::Room> room;
        QList<models::Message> messages;
        bool isLoading = false;
        bool isSending = false;
        std::optional<QString> error;
        QList<PendingSend> pending;
        bool hasOlder = false;
        bool isLoadingOlder = false;
        bool isGone = false;
    };
    explicit ChatState(std::shared_ptr<const Data> data) : d(std::move(data)) {}

    std::shared_ptr<const Data> d;
};

// Holds one room's chat: loads the room and its messages when created, polls the messages on a
// fixed period and publishes a poll only when something shown has changed, and runs the
// message actions. An operation counter and a polling generation make late results harmless:
// a result is published only while the number it started under is still current.
// Actions report success as a boolean; only clearMessages raises its failure.
class ChatNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(zelto::chat::ChatState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString roomCode READ roomCode CONSTANT)

public:
    static constexpr std::chrono::milliseconds DefaultPollPeriod{3000};

    // Starts loading the room and its messages and starts polling.
    ChatNotifier(QString roomCode, api::ServerSettings settings, platform::SecureStore *store,
                 std::chrono::milliseconds pollPeriod = DefaultPollPeriod,
                 QObject *parent = nullptr);
    ~ChatNotifier() override;

    const ChatState &state() const { return m_state; }
    const QString &roomCode() const { return m_roomCode; }
    bool isDisposed() const { return m_disposed; }
    bool isPolling() const { return m_polling; }

    // --- loading and polling ---
    QCoro::Task<> loadRoomAndMessages();
    QCoro::Task<> loadMessages();
    // Reloads what is missing: the room and the messages while the room is not known yet,
    // otherwise the messages.
    QCoro::Task<> refresh();
    // Fetches the page before the first shown message and puts it in front of the list.
    QCoro::Task<> loadOlder();
    // A newer record of this room (from the rooms list): shown when it differs.
    void updateRoom(const models::Room &room);
    // Ends polling for good: the room is gone for this user.
    void markGone();
    void startPolling();
    void stopPolling();
    // Ends the holder: stops polling, releases the API client and publishes nothing more.
    void dispose();

    // A screen shows this chat: while one does, messages that arrive are marked read.
    void attachViewer();
    void detachViewer();
    bool isViewed() const { return m_viewers > 0; }

    // --- actions ---
    // True once the server has accepted the message, also when a newer operation has started
    // meanwhile; false when it did not get there (the failed entry stays in `pending`).
    QCoro::Task<bool> sendMessage(QString text, std::optional<qint64> repliedTo = std::nullopt);
    QCoro::Task<bool> sendGif(QString url);
    QCoro::Task<bool> sendFile(QString path);
    // Sends a failed entry again, in its place.
    QCoro::Task<bool> retrySend(int localId);
    // Aborts an upload under way, or drops a failed entry.
    void cancelSend(int localId);
    // Removes the user's own reaction with that emoji when there is one, else adds it.
    QCoro::Task<bool> toggleReaction(qint64 messageId, QString emoji, qint64 userId);
    QCoro::Task<bool> addReaction(qint64 messageId, QString emoji);
    QCoro::Task<bool> removeReaction(qint64 messageId, QString emoji);
    QCoro::Task<bool> editMessage(qint64 messageId, QString text);
    // Removes the message from the shown list without fetching.
    QCoro::Task<bool> deleteMessage(qint64 messageId);
    // Raises the failure to the caller when it is still current.
    QCoro::Task<> clearMessages();
    QCoro::Task<> markMessagesRead();

signals:
    void stateChanged();

private:
    friend struct ChatNotifierTestAccess;

    bool isAlive() const { return !m_disposed && m_mounted; }
    bool canUpdate(int operation) const { return isAlive() && operation == m_operation; }
    bool canUpdatePolling(int generation) const
    {
        return isAlive() && m_polling && generation == m_pollingGeneration;
    }
    void invalidateOperations() { ++m_operation; }
    void invalidatePolling() { ++m_pollingGeneration; }

    QCoro::Task<> checkMessagesUpdate(int generation);
    // The rest of a poll tick, once its answer has come: an answer whose bytes equal the last
    // poll's while the shown list is still the one that poll left is not read at all; any other
    // is read and published when something shown changed. Raises the answer's error. True when
    // it published.
    bool takePollAnswer(const api::ApiClient::Response &answer);
    bool messagesChanged(const QList<models::Message> &fetched) const;
    static bool reactionsEqual(const QList<models::MessageReaction> &a,
                               const QList<models::MessageReaction> &b);

    QCoro::Task<bool> sendText(PendingSend entry);
    QCoro::Task<bool> sendUpload(PendingSend entry);
    // Shows `entry` in place of the entry with its local id, or after the others.
    void putPending(const PendingSend &entry, ChatChanges changes = {});
    void dropPending(int localId);
    // Publishes a fetched newest page: the older messages loaded before it stay in front of
    // it, sends the list now holds leave `pending`, and a viewed chat marks what came read.
    void publishPage(const QList<models::Message> &page, ChatChanges changes,
                     bool markRead = true);
    QList<models::Message> withHistory(const QList<models::Message> &page) const;
    // The server refuses this user the room: polling stops for good.
    bool handleNoAccess(const QString &failure);
    // Runs one server call, then fetches and publishes the list (reactions and edits).
    QCoro::Task<bool> callThenFetch(int operation, std::function<QCoro::Task<>()> call);
    void publish(ChatState next);

    QString m_roomCode;
    std::unique_ptr<api::ApiClient> m_api;
    std::chrono::milliseconds m_pollPeriod;
    QPointer<QTimer> m_pollTimer;
    ChatState m_state;
    bool m_polling = false;
    bool m_disposed = false;
    bool m_mounted = true;
    bool m_messagesLoading = false;
    int m_operation = 0;
    int m_pollingGeneration = 0;
    int m_viewers = 0;
    // The last poll answer that was read, and the list shown after it was taken.
    std::optional<api::ApiClient::Response> m_polledAnswer;
    QList<models::Message> m_polledList;
    int m_pollAnswersRead = 0;
    int m_nextLocalId = 0;
    QHash<int, std::shared_ptr<api::UploadControl>> m_uploads;
};

} // namespace zelto::chat
