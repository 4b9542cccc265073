// The message actions of ChatNotifier: sends, reactions, edits, deletion, clearing, read marks.
#include "features/chat/providers/chat_notifier.h"

#include "core/api/api_client.h"
#include "core/log.h"
#include "core/providers/error_text.h"

#include <QFileInfo>

#include <algorithm>

namespace zelto::chat {

using models::Message;
using models::MessageReaction;
using providers::errorText;
using providers::formatError;

// Trims the text and hands it to sendText, which rejects an empty result. A message of only spaces
// therefore returns false without ever showing a pending entry.
QCoro::Task<bool> ChatNotifier::sendMessage(QString text, std::optional<qint64> repliedTo)
{
    PendingSend entry;
    entry.kind = PendingSend::Kind::Text;
    entry.value = text.trimmed();
    entry.repliedTo = repliedTo;
    return sendText(std::move(entry));
}

// Takes the same path as sendMessage but with Kind::Gif. A GIF carries no reply target, and
// sendText picks the GIF call from the kind.
QCoro::Task<bool> ChatNotifier::sendGif(QString url)
{
    PendingSend entry;
    entry.kind = PendingSend::Kind::Gif;
    entry.value = url.trimmed();
    return sendText(std::move(entry));
}

// Builds on changes.pending when the caller supplied one, otherwise on the shown list, so pending
// and other changes publish as one state. Replacing by localId keeps a retried or progressing
// entry in its place.
void ChatNotifier::putPending(const PendingSend &entry, ChatChanges changes)
{
    QList<PendingSend> pending = changes.pending.value_or(m_state.pending());
    const auto at = std::find_if(pending.begin(), pending.end(), [&](const PendingSend &p) {
        return p.localId == entry.localId;
    });
    if (at != pending.end())
        *at = entry;
    else
        pending.append(entry);
    // Accepted after the shown list already caught up with it: nothing left to wait for.
    const QList<Message> &shown = changes.messages.value_or(m_state.messages());
    // Example: entries accepted as ids 41 and 45 while the shown list ends at 43. Entry 41 leaves
    // because 43 > 41, even if the list does not hold 41. Entry 45 stays until a list holds it or
    // passes it.
    const qint64 newest = shown.isEmpty() ? 0 : shown.last().id;
    pending.removeIf([&](const PendingSend &p) {
        return p.messageId != 0 &&
               (newest > p.messageId ||
                std::any_of(shown.cbegin(), shown.cend(),
                            [&](const Message &m) { return m.id == p.messageId; }));
    });
    // isSending is recomputed from the final pending list, so any isSending the caller passed is
    // overridden. It is true while some entry is neither accepted nor failed.
    changes.pending = pending;
    changes.isSending = std::any_of(pending.cbegin(), pending.cend(),
                                    [](const PendingSend &p) { return p.inFlight(); });
    publish(m_state.copyWith(changes));
}

void ChatNotifier::dropPending(int localId)
{
    QList<PendingSend> pending = m_state.pending();
    // removeIf returns the count removed. When no entry has that id nothing is published, so a
    // stale cancel leaves the state as it was.
    if (pending.removeIf([localId](const PendingSend &p) { return p.localId == localId; }) == 0)
        return;
    const bool sending = std::any_of(pending.cbegin(), pending.cend(),
                                     [](const PendingSend &p) { return p.inFlight(); });
    publish(m_state.copyWith({.isSending = sending, .pending = pending}));
}

// Shared by sendMessage, sendGif and retrySend. It shows the entry as in flight, awaits the
// server's id, then fetches the newest page. The result is true as soon as the server has taken
// the message, whatever happens after.
QCoro::Task<bool> ChatNotifier::sendText(PendingSend entry)
{
    if (!isAlive() || entry.value.isEmpty())
        co_return false;
    // After each co_await, self is checked before isAlive, because isAlive reads members of an
    // object that may have been destroyed while this coroutine was suspended.
    QPointer self(this);
    // A new operation number means no load or action begun earlier can publish over this send. An
    // action started later likewise makes this send skip its own fetch.
    invalidateOperations();
    const int operation = m_operation;
    // A retried entry keeps its localId, so putPending replaces the failed entry in place instead
    // of adding a second one.
    if (entry.localId == 0)
        entry.localId = ++m_nextLocalId;
    entry.failed = false;
    entry.error.clear();
    putPending(entry, {.clearError = true});

    // The send itself: once the server has taken the message it is delivered, whatever a
    // newer load or action does to the shown list meanwhile.
    try {
        const bool gif = entry.kind == PendingSend::Kind::Gif;
        auto call = gif ? m_api->sendGifMessage(m_roomCode, entry.value)
                        : m_api->sendTextMessage(m_roomCode, entry.value, entry.repliedTo);
        // The id is raised to at least 1 because messageId 0 means "not accepted" both in inFlight
        // and in putPending's removal test. A server answer of 0 would otherwise keep the entry
        // shown as in flight.
        entry.messageId = std::max<qint64>(co_await std::move(call), 1);
    } catch (const std::exception &error) {
        const QString failure = errorText(error);
        if (!self || !isAlive())
            co_return false;
        entry.failed = true;
        entry.error = formatError(failure);
        // The failed entry stays in pending with its text, and the same text becomes the state's
        // error. Only retrySend or cancelSend later resends or removes it.
        putPending(entry, {.error = entry.error});
        co_return false;
    }
    if (!self || !isAlive())
        co_return true;
    // Publishes the accepted entry. isSending drops when nothing else is in flight, and the entry
    // goes at once if the shown list already holds its id.
    putPending(entry);
    if (!canUpdate(operation))
        co_return true; // the newer operation's list, or the next poll, brings it
    try {
        // publishPage removes the entry once the fetched page holds its id. canUpdate is checked
        // again because another operation may have started during the fetch.
        const QList<Message> messages = co_await m_api->getMessages(m_roomCode);
        if (self && canUpdate(operation))
            publishPage(messages, {});
    } catch (const std::exception &error) {
        // Delivered all the same; the next poll shows it.
        zlog(QStringLiteral("❌ Fetch after send: ") + errorText(error));
    }
    co_return true;
}

QCoro::Task<bool> ChatNotifier::sendFile(QString path)
{
    const QString trimmed = path.trimmed();
    if (!isAlive() || trimmed.isEmpty())
        co_return false;
    // A missing file is reported only as the state's error. No pending entry is created, so there
    // is nothing to retry.
    if (!QFileInfo::exists(trimmed)) {
        publish(m_state.copyWith({.error = QStringLiteral("Файл не найден")}));
        co_return false;
    }
    PendingSend entry;
    entry.kind = PendingSend::Kind::File;
    entry.value = trimmed;
    entry.fileName = api::ApiClient::fileNameOf(trimmed);
    // bytesTotal comes from the file's size on disk, so the entry can show a size before the first
    // progress callback.
    entry.bytesTotal = QFileInfo(trimmed).size();
    auto upload = sendUpload(std::move(entry));
    co_return co_await std::move(upload);
}

// Mirrors sendText, but the client call also gets an UploadControl. Its progress callback updates
// the entry, and its cancel lets cancelSend abort the upload.
QCoro::Task<bool> ChatNotifier::sendUpload(PendingSend entry)
{
    QPointer self(this);
    invalidateOperations();
    const int operation = m_operation;
    if (entry.localId == 0)
        entry.localId = ++m_nextLocalId;
    entry.failed = false;
    entry.error.clear();
    entry.bytesSent = 0;
    putPending(entry, {.clearError = true});

    const int localId = entry.localId;
    auto control = std::make_shared<api::UploadControl>();
    // The entry is looked up by localId on every callback, because each publish replaces the
    // state. Once the notifier is gone, the self check turns the callback into a no-op.
    control->progress = [this, self, localId](qint64 sent, qint64 total) {
        if (!self || !isAlive())
            return;
        const QList<PendingSend> &pending = m_state.pending();
        const auto at = std::find_if(pending.cbegin(), pending.cend(),
                                     [&](const PendingSend &p) { return p.localId == localId; });
        // Callbacks for an entry that has left pending, been accepted or failed are ignored.
        if (at == pending.cend() || !at->inFlight())
            return;
        // A new state for every whole per cent, not for every packet.
        if (at->bytesTotal > 0 && total == at->bytesTotal &&
            sent * 100 / total == at->bytesSent * 100 / total)
            return;
        PendingSend next = *at;
        next.bytesSent = sent;
        next.bytesTotal = total;
        putPending(next);
    };
    // Registered by localId so cancelSend can find the upload. It is removed on each path that
    // ends the upload while the notifier exists.
    m_uploads.insert(localId, control);

    try {
        zlog(QStringLiteral("📤 Uploading file: ") + entry.value);
        auto call = m_api->sendFile(m_roomCode, entry.value, control);
        entry.messageId = std::max<qint64>(co_await std::move(call), 1);
        zlog(QStringLiteral("✅ File uploaded"));
    } catch (const std::exception &error) {
        const QString failure = errorText(error);
        if (!self)
            co_return false;
        // Removed before the cancel check, so a finished upload can no longer be cancelled.
        m_uploads.remove(localId);
        // A cancelled upload also ends in an exception. The control's flag tells it apart, so the
        // entry is dropped rather than marked failed, and no error is shown.
        if (control->isCancelled()) {
            zlog(QStringLiteral("📤 Upload cancelled: ") + entry.value);
            dropPending(localId);
            co_return false;
        }
        zlog(QStringLiteral("❌ File upload error: ") + failure);
        if (!isAlive())
            co_return false;
        entry.failed = true;
        entry.error = formatError(failure);
        putPending(entry, {.error = entry.error});
        co_return false;
    }
    if (!self)
        co_return true;
    m_uploads.remove(localId);
    if (!isAlive())
        co_return true;
    // Shown as complete once accepted, whatever the last progress callback reported.
    entry.bytesSent = entry.bytesTotal;
    putPending(entry);
    if (!canUpdate(operation))
        co_return true;
    try {
        const QList<Message> messages = co_await m_api->getMessages(m_roomCode);
        if (self && canUpdate(operation))
            publishPage(messages, {});
    } catch (const std::exception &error) {
        zlog(QStringLiteral("❌ Fetch after send: ") + errorText(error));
    }
    co_return true;
}

QCoro::Task<bool> ChatNotifier::retrySend(int localId)
{
    // Only a failed entry can be retried. The entry is copied before any publish, since publishing
    // replaces the state this reference reads.
    const QList<PendingSend> &pending = m_state.pending();
    const auto at = std::find_if(pending.cbegin(), pending.cend(),
                                 [&](const PendingSend &p) { return p.localId == localId; });
    if (!isAlive() || at == pending.cend() || !at->failed)
        co_return false;
    PendingSend entry = *at;
    if (entry.kind == PendingSend::Kind::File) {
        // When the file has gone, the entry stays failed with the new text, shown both on the
        // entry and as the state's error.
        if (!QFileInfo::exists(entry.value)) {
            entry.error = QStringLiteral("Файл не найден");
            putPending(entry, {.error = entry.error});
            co_return false;
        }
        auto upload = sendUpload(std::move(entry));
        co_return co_await std::move(upload);
    }
    auto send = sendText(std::move(entry));
    co_return co_await std::move(send);
}

// An upload under way is aborted through its control. Otherwise only a failed entry is dropped; a
// text send still in flight has no control and is left alone.
void ChatNotifier::cancelSend(int localId)
{
    if (const auto upload = m_uploads.value(localId)) {
        upload->cancel(); // the upload ends with an abort and drops its entry
        return;
    }
    const QList<PendingSend> &pending = m_state.pending();
    const auto at = std::find_if(pending.cbegin(), pending.cend(),
                                 [&](const PendingSend &p) { return p.localId == localId; });
    if (at != pending.cend() && at->failed)
        dropPending(localId);
}

QCoro::Task<bool> ChatNotifier::toggleReaction(qint64 messageId, QString emoji, qint64 userId)
{
    const QString trimmed = emoji.trimmed();
    if (!isAlive() || messageId <= 0 || trimmed.isEmpty() || userId <= 0)
        co_return false;
    const QList<Message> &messages = m_state.messages();
    const auto message = std::find_if(messages.cbegin(), messages.cend(),
                                      [messageId](const Message &m) { return m.id == messageId; });
    if (message == messages.cend())
        co_return false;
    // The check compares the trimmed emoji, the form add and remove send. They receive the
    // untrimmed one and trim it themselves. The decision uses the reactions as last published.
    const bool own = std::any_of(
        message->reactions.cbegin(), message->reactions.cend(),
        [&](const MessageReaction &r) { return r.reaction == trimmed && r.userId == userId; });
    // Kept as two statements: GCC 12 evaluates both arms of a conditional holding co_await.
    if (own)
        co_return co_await removeReaction(messageId, emoji);
    co_return co_await addReaction(messageId, emoji);
}

QCoro::Task<bool> ChatNotifier::addReaction(qint64 messageId, QString emoji)
{
    const QString trimmed = emoji.trimmed();
    // These functions are not coroutines themselves, so a failed check returns an already-finished
    // task from a lambda. invalidateOperations runs at call time, so the order of calls decides
    // which action is current.
    if (!isAlive() || messageId < 1 || trimmed.isEmpty())
        return []() -> QCoro::Task<bool> { co_return false; }();
    invalidateOperations();
    return callThenFetch(
        m_operation, [this, messageId, trimmed] { return m_api->addReaction(messageId, trimmed); });
}

QCoro::Task<bool> ChatNotifier::removeReaction(qint64 messageId, QString emoji)
{
    const QString trimmed = emoji.trimmed();
    if (!isAlive() || messageId < 1 || trimmed.isEmpty())
        return []() -> QCoro::Task<bool> { co_return false; }();
    invalidateOperations();
    return callThenFetch(m_operation, [this, messageId, trimmed] {
        return m_api->removeReaction(messageId, trimmed);
    });
}

QCoro::Task<bool> ChatNotifier::editMessage(qint64 messageId, QString text)
{
    const QString trimmed = text.trimmed();
    if (!isAlive() || messageId < 1 || trimmed.isEmpty())
        return []() -> QCoro::Task<bool> { co_return false; }();
    invalidateOperations();
    return callThenFetch(
        m_operation, [this, messageId, trimmed] { return m_api->editMessage(messageId, trimmed); });
}

// The result is true only when this operation is still current after the call and after the fetch.
// A superseded action returns false even though the server applied it, and its failure is not
// shown.
QCoro::Task<bool> ChatNotifier::callThenFetch(int operation, std::function<QCoro::Task<>()> call)
{
    QPointer self(this);
    QString failure;
    try {
        co_await call();
        if (!self || !canUpdate(operation))
            co_return false;
        const QList<Message> messages = co_await m_api->getMessages(m_roomCode);
        if (!self || !canUpdate(operation))
            co_return false;
        publishPage(messages, {.clearError = true});
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (self && canUpdate(operation))
        publish(m_state.copyWith({.error = formatError(failure)}));
    co_return false;
}

QCoro::Task<bool> ChatNotifier::deleteMessage(qint64 messageId)
{
    if (!isAlive() || messageId <= 0)
        co_return false;
    QPointer self(this);
    invalidateOperations();
    const int operation = m_operation;

    QString failure;
    try {
        co_await m_api->deleteMessage(messageId);
        if (!self || !canUpdate(operation))
            co_return false;
        // The message stays in its place as the mark the server now keeps for it, so it does
        // not vanish now to come back with the next poll.
        QList<Message> marked = m_state.messages();
        // Only the message with a matching id is turned into a deletion mark. If it is not shown,
        // the unchanged list is still published with the error cleared.
        for (Message &m : marked) {
            if (m.id != messageId)
                continue;
            m.type = QStringLiteral("deleted");
            m.content.clear();
            m.fileUrl.reset();
            m.fileName.reset();
            m.fileSize.reset();
            m.editedAt.reset();
            m.reactions.clear();
        }
        publish(m_state.copyWith({.messages = marked, .clearError = true}));
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (self && canUpdate(operation))
        publish(m_state.copyWith({.error = formatError(failure)}));
    co_return false;
}

// Unlike the other actions, a failure is raised to the caller, but only while this operation is
// still current. A superseded clear only logs it.
QCoro::Task<> ChatNotifier::clearMessages()
{
    if (!isAlive() || m_roomCode.isEmpty())
        co_return;
    QPointer self(this);
    invalidateOperations();
    const int operation = m_operation;
    // The flag stays set while the clear call runs. It is reset once the call ends, success or
    // failure, as long as the notifier still exists.
    m_messagesLoading = true;
    zlog(QStringLiteral("🧹 CLEAR CHAT START"));
    zlog(QStringLiteral("🧹 ROOM: ") + m_roomCode);

    // The exception is kept instead of being rethrown inside the catch, so the flag can be reset
    // and the error published before the caller sees it.
    std::exception_ptr raised;
    QString failure;
    try {
        co_await m_api->clearMessages(m_roomCode);
        if (!self)
            co_return;
        if (canUpdate(operation)) {
            // An emptied room has no older page left to load, so hasOlder is cleared along with
            // the list.
            publish(m_state.copyWith(
                {.messages = QList<Message>(), .clearError = true, .hasOlder = false}));
            zlog(QStringLiteral("✅ CHAT CLEARED"));
        }
    } catch (const std::exception &error) {
        failure = errorText(error);
        raised = std::current_exception();
    }
    if (!self)
        co_return;
    m_messagesLoading = false;
    if (!raised)
        co_return;
    zlog(QStringLiteral("❌ CLEAR CHAT ERROR: ") + failure);
    if (canUpdate(operation)) {
        publish(m_state.copyWith({.error = formatError(failure)}));
        std::rethrow_exception(raised);
    }
}

// A failure here is only logged and nothing is published. The room code is copied before the
// await, so the log names the room the call was made for.
QCoro::Task<> ChatNotifier::markMessagesRead()
{
    if (!isAlive() || m_roomCode.isEmpty())
        co_return;
    const QString code = m_roomCode;
    try {
        co_await m_api->markMessagesRead(code);
        zlog(QStringLiteral("👁️ CHAT MARKED AS READ: ") + code);
    } catch (const std::exception &error) {
        zlog(QStringLiteral("❌ MARK READ ERROR: ") + errorText(error));
    }
}

} // namespace zelto::chat
