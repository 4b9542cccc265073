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

QCoro::Task<bool> ChatNotifier::sendMessage(QString text)
{
    return sendText(std::move(text), false);
}

QCoro::Task<bool> ChatNotifier::sendGif(QString url)
{
    return sendText(std::move(url), true);
}

QCoro::Task<bool> ChatNotifier::sendText(QString text, bool gif)
{
    const QString trimmed = text.trimmed();
    if (!isAlive() || trimmed.isEmpty())
        co_return false;
    QPointer self(this);
    invalidateOperations();
    const int operation = m_operation;
    publish(m_state.copyWith({.isSending = true, .clearError = true}));

    QString failure;
    try {
        if (gif)
            co_await m_api->sendGifMessage(m_roomCode, trimmed);
        else
            co_await m_api->sendTextMessage(m_roomCode, trimmed);
        if (!self || !canUpdate(operation))
            co_return false;
        const QList<Message> messages = co_await m_api->getMessages(m_roomCode);
        if (!self || !canUpdate(operation))
            co_return false;
        publish(m_state.copyWith({.messages = messages, .isSending = false}));
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (self && canUpdate(operation))
        publish(m_state.copyWith({.isSending = false, .error = formatError(failure)}));
    co_return false;
}

QCoro::Task<bool> ChatNotifier::sendFile(QString path)
{
    const QString trimmed = path.trimmed();
    if (!isAlive() || trimmed.isEmpty())
        co_return false;
    if (!QFileInfo::exists(trimmed)) {
        publish(m_state.copyWith({.error = QStringLiteral("Файл не найден")}));
        co_return false;
    }
    QPointer self(this);
    invalidateOperations();
    const int operation = m_operation;
    publish(m_state.copyWith({.isSending = true, .clearError = true}));

    QString failure;
    try {
        zlog(QStringLiteral("📤 Uploading file: ") + trimmed);
        co_await m_api->sendFile(m_roomCode, trimmed);
        zlog(QStringLiteral("✅ File uploaded"));
        if (!self || !canUpdate(operation))
            co_return false;
        const QList<Message> messages = co_await m_api->getMessages(m_roomCode);
        if (!self || !canUpdate(operation))
            co_return false;
        publish(m_state.copyWith({.messages = messages, .isSending = false}));
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    zlog(QStringLiteral("❌ File upload error: ") + failure);
    if (self && canUpdate(operation))
        publish(m_state.copyWith({.isSending = false, .error = formatError(failure)}));
    co_return false;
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
        publish(m_state.copyWith({.messages = messages, .clearError = true}));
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
        QList<Message> remaining = m_state.messages();
        remaining.removeIf([messageId](const Message &m) { return m.id == messageId; });
        publish(m_state.copyWith({.messages = remaining, .clearError = true}));
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (self && canUpdate(operation))
        publish(m_state.copyWith({.error = formatError(failure)}));
    co_return false;
}

QCoro::Task<> ChatNotifier::clearMessages()
{
    if (!isAlive() || m_roomCode.isEmpty())
        co_return;
    QPointer self(this);
    invalidateOperations();
    const int operation = m_operation;
    m_messagesLoading = true;
    zlog(QStringLiteral("🧹 CLEAR CHAT START"));
    zlog(QStringLiteral("🧹 ROOM: ") + m_roomCode);

    std::exception_ptr raised;
    QString failure;
    try {
        co_await m_api->clearMessages(m_roomCode);
        if (!self)
            co_return;
        if (canUpdate(operation)) {
            publish(m_state.copyWith({.messages = QList<Message>(), .clearError = true}));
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
