// The chat screen's flows that wait: sends, bubble actions, the room menu's confirmations and
// the live activity. Each guards the screen after every wait.

#include "features/chat/screens/chat_screen_controller.h"

#include "app/navigator.h"
#include "core/log.h"
#include "core/platform/clipboard.h"
#include "core/platform/file_picker.h"
#include "core/platform/image_picker.h"
#include "core/platform/url_launcher.h"
#include "core/providers/error_text.h"
#include "core/services/live_activity_service.h"
#include "features/chat/widgets/message_format.h"
#include "features/rooms/providers/rooms_notifier.h"

namespace zelto::chat {

namespace {

// These colours are passed to showNotice. Green notices pair with Black and red ones with white as
// their last colour.
const QColor Red = QColor::fromRgba(0xFFFF4D5A);
const QColor Green = QColor::fromRgba(0xFF4ADE80);
const QColor Black = QColor::fromRgba(0xFF000000);

QString quoted(const QString &value)
{
    // Log lines quote values so that empty or space-padded input stays visible.
    return QLatin1Char('"') + value + QLatin1Char('"');
}

void warnNotShown()
{
    // This logs a failure that finished after the screen was gone, so no error could be shown.
    zlog(QStringLiteral("⚠️ _showError: the chat screen is no longer shown"));
}

} // namespace

// --- composer ---

void ChatScreenController::submitComposer()
{
    const QString text = m_composerText.trimmed();
    // Whitespace-only input sends nothing and keeps the composer as it is.
    if (text.isEmpty())
        return;
    setComposerText(QString());
    // send is a QCoro task, which runs at once up to its first co_await. It reads m_replyTo before
    // that point, so clearing the reply on the next line does not strip the reply id from this
    // send.
    send(SendKind::Text, text);
    replyToMessage(0);
}

void ChatScreenController::sendGif(const QString &url)
{
    send(SendKind::Gif, url);
}

void ChatScreenController::sendFile(const QString &path)
{
    send(SendKind::File, path);
}

bool ChatScreenController::sendUrls(const QList<QUrl> &urls)
{
    // Non-local URLs and empty paths are skipped. Each remaining file is sent on its own, and the
    // result is true when at least one was sent.
    bool any = false;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty())
            continue;
        any = true;
        sendFile(url.toLocalFile());
    }
    return any;
}

bool ChatScreenController::pasteImage()
{
    auto *board = clipboard();
    if (!board->hasImage())
        return false;
    // Once the clipboard holds an image the result is true even if saving it fails, so the caller
    // treats the paste as handled.
    const auto path = board->saveImage();
    if (!path) {
        showComposerError(QStringLiteral("Не удалось получить файл"));
        return true;
    }
    sendFile(*path);
    return true;
}

void ChatScreenController::filePicked(const QList<QUrl> &urls)
{
    const platform::PickedFiles picked{urls};
    // An empty selection is a cancel and shows nothing. Only the first local path is sent.
    if (picked.files.isEmpty())
        return;
    const auto path = picked.firstLocalPath();
    if (!path) {
        showComposerError(QStringLiteral("Не удалось получить файл"));
        return;
    }
    sendFile(*path);
}

void ChatScreenController::filePickFailed()
{
    showComposerError(QStringLiteral("Не удалось выбрать файл"));
}

void ChatScreenController::imagePicked(const QUrl &url, bool fromCamera)
{
    const QString failure = fromCamera ? QStringLiteral("Не удалось сделать фотографию")
                                       : QStringLiteral("Не удалось выбрать изображение");
    // An empty URL means the user cancelled, so no error is shown.
    if (url.isEmpty())
        return; // cancelled
    try {
        // A non-local URL is thrown into the same handler as a failed prepare, so every failure
        // shows one message chosen by source (camera or gallery).
        if (!url.isLocalFile())
            throw AppError(QStringLiteral("not a local file: ") + url.toString());
        sendFile(imagePicker()->prepare(url.toLocalFile(), platform::ImagePicker::DefaultQuality));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Image pick error: ") + QString::fromUtf8(e.what()));
        showComposerError(failure);
    }
}

void ChatScreenController::cameraFailed()
{
    showComposerError(QStringLiteral("Не удалось сделать фотографию"));
}

void ChatScreenController::cameraMissing()
{
    showComposerError(QStringLiteral("Камера не найдена"));
}

QCoro::Task<> ChatScreenController::send(SendKind kind, QString value)
{
    struct Lines
    {
        const char16_t *start, *success, *failure;
    };
    static constexpr Lines text{u"🔵 Отправляем сообщение: ", u"✅ Сообщение отправлено",
                                u"❌ Ошибка при отправке сообщения"};
    static constexpr Lines gif{u"🔵 Отправляем GIF: ", u"✅ GIF отправлен",
                               u"❌ Ошибка при отправке GIF"};
    static constexpr Lines file{u"🔵 Отправляем файл: ", u"✅ Файл отправлен",
                                u"❌ Ошибка при отправке файла"};
    // Any kind that is neither Text nor Gif uses the file lines.
    const Lines &lines = kind == SendKind::Text ? text : kind == SendKind::Gif ? gif : file;

    // The screen and the notifier are held as QPointers because either can be destroyed while the
    // send is awaited. Both are checked after it.
    QPointer self(this);
    QPointer<ChatNotifier> chat = m_notifier;
    zlog(QString::fromUtf16(lines.start) + quoted(value));
    bool ok = false;
    const std::optional<qint64> repliedTo =
        kind == SendKind::Text && m_replyTo > 0 ? std::optional<qint64>(m_replyTo) : std::nullopt;
    // With no notifier, ok stays false and the failure branch runs.
    if (chat) {
        if (kind == SendKind::Text)
            ok = co_await chat->sendMessage(value, repliedTo);
        else if (kind == SendKind::Gif)
            ok = co_await chat->sendGif(value);
        else
            ok = co_await chat->sendFile(value);
    }
    if (ok) {
        zlog(QString::fromUtf16(lines.success));
        if (self)
            playSendSound();
    } else {
        zlog(QString::fromUtf16(lines.failure));
        if (!self) {
            warnNotShown();
            co_return;
        }
        // The failed message stays below the list with "Повторить", so the text is not put
        // back into the composer (that invited a second copy).
        const std::optional<QString> error = chat ? chat->state().error() : std::nullopt;
        showError(QStringLiteral("Произошла ошибка: ") +
                  error.value_or(QStringLiteral("Неизвестная ошибка")));
    }
    // sendFinished is emitted for both outcomes, but only while the screen still exists.
    if (self)
        emit sendFinished(ok);
}

void ChatScreenController::retrySend(int localId)
{
    QPointer<ChatNotifier> chat = m_notifier;
    if (!chat)
        return;
    // The pointers and id are passed as parameters, not lambda captures. Coroutine parameters are
    // copied into the coroutine frame, while captures would die with the temporary lambda at its
    // first suspension.
    [](QPointer<ChatScreenController> self, QPointer<ChatNotifier> chat,
       int localId) -> QCoro::Task<> {
        auto retry = chat->retrySend(localId);
        const bool ok = co_await std::move(retry);
        if (ok && self)
            self->playSendSound();
    }(this, chat, localId);
}

void ChatScreenController::cancelSend(int localId)
{
    if (!m_notifier)
        return;
    // A failed text send goes back into the composer only when the composer is empty, so typed
    // text is never overwritten. Its value is read before the notifier is asked to cancel.
    for (const PendingSend &p : m_notifier->state().pending()) {
        if (p.localId == localId && p.failed && p.kind == PendingSend::Kind::Text &&
            m_composerText.isEmpty())
            setComposerText(p.value);
    }
    m_notifier->cancelSend(localId);
}

// --- message area ---

void ChatScreenController::retry()
{
    // The room too when it is still unknown: otherwise the title would stay "Загрузка..." and
    // the room menu empty after a first load that failed.
    if (m_notifier)
        m_notifier->refresh();
}

QCoro::Task<>
ChatScreenController::runAction(std::function<QCoro::Task<bool>(ChatNotifier *)> action)
{
    // With no notifier the action is skipped. Its boolean result is not used.
    QPointer<ChatNotifier> chat = m_notifier;
    if (chat)
        co_await action(chat);
}

void ChatScreenController::editMessage(qint64 messageId, const QString &text)
{
    runAction([=](ChatNotifier *chat) { return chat->editMessage(messageId, text); });
}

void ChatScreenController::deleteMessage(qint64 messageId)
{
    runAction([=](ChatNotifier *chat) { return chat->deleteMessage(messageId); });
}

void ChatScreenController::react(qint64 messageId, const QString &emoji)
{
    const qint64 me = userId();
    // A user id of 0 means no known user, so no reaction is sent.
    if (me == 0)
        return;
    runAction([=](ChatNotifier *chat) { return chat->toggleReaction(messageId, emoji, me); });
}

void ChatScreenController::copyText(const QString &content)
{
    // Empty content copies nothing and shows no notice.
    if (content.isEmpty())
        return;
    clipboard()->setText(content);
    // This notice gets a shorter display value (1000) than the 4000 used for errors.
    showNotice(QStringLiteral("Текст скопирован"), Green, QStringLiteral("check-circle"), 1000,
               Black);
}

void ChatScreenController::openLink(const QString &address)
{
    // Addresses that isOpenableLink rejects are only logged, with no notice.
    if (!bubble::isOpenableLink(address)) {
        zlog(QStringLiteral("⚠️ Ссылка не открыта: не http(s)"));
        return;
    }
    bool opened = false;
    try {
        // The address is parsed strictly. A launcher that returns false and one that throws both
        // end in the same notice.
        opened = urlLauncher()->open(QUrl(address.trimmed(), QUrl::StrictMode));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("LINK OPEN ERROR: ") + QString::fromUtf8(e.what()));
    }
    if (!opened)
        showNotice(QStringLiteral("Не удалось открыть ссылку"), Red, QStringLiteral("error"), 4000,
                   Qt::white);
}

void ChatScreenController::openFile(const QVariant &fileUrl)
{
    // A null or invalid variant is treated like an empty address.
    const QString address =
        fileUrl.isNull() || !fileUrl.isValid() ? QString() : fileUrl.toString().trimmed();
    if (address.isEmpty()) {
        showNotice(QStringLiteral("Ссылка на файл отсутствует"), Red, QStringLiteral("error"), 4000,
                   Qt::white);
        return;
    }
    MessageFormat format;
    // Relative file addresses are resolved against the service host when one is known.
    if (m_serviceHost)
        format.setServiceHost(*m_serviceHost);
    const QUrl url(format.resolveUrl(address), QUrl::StrictMode);
    // An address that does not parse as a strict URL is dropped silently.
    if (!url.isValid())
        return;
    try {
        if (!urlLauncher()->open(url))
            showNotice(QStringLiteral("Не удалось открыть файл"), Red, QStringLiteral("error"),
                       4000, Qt::white);
    } catch (const std::exception &e) {
        zlog(QStringLiteral("FILE OPEN ERROR: ") + QString::fromUtf8(e.what()));
        showNotice(QStringLiteral("Не удалось открыть файл"), Red, QStringLiteral("error"), 4000,
                   Qt::white);
    }
}

// --- room menu ---

void ChatScreenController::confirmClear()
{
    clearChat();
}

void ChatScreenController::confirmLeave()
{
    removeRoom(true);
}

void ChatScreenController::confirmDeleteRoom()
{
    removeRoom(false);
}

QCoro::Task<> ChatScreenController::clearChat()
{
    QPointer self(this);
    QPointer<ChatNotifier> chat = m_notifier;
    if (!chat)
        co_return;
    std::optional<QString> failure;
    // A throw from clearMessages becomes user-facing text, shown only if the screen still exists
    // after the wait.
    try {
        co_await chat->clearMessages();
    } catch (const std::exception &e) {
        failure = providers::errorText(e);
    }
    if (!self)
        co_return;
    if (failure) {
        showNotice(QStringLiteral("Не удалось очистить переписку: ") + *failure, Red, QString(),
                   4000, Qt::white);
        co_return;
    }
    // After a successful clear, the last-message tracking and the initial scroll start over.
    m_lastMessageId.reset();
    m_initialScrollDone = false;
    showNotice(QStringLiteral("Переписка очищена"), Green, QString(), 4000, Black);
}

QCoro::Task<> ChatScreenController::removeRoom(bool leave)
{
    QPointer self(this);
    QPointer<rooms::RoomsNotifier> rooms = m_rooms;
    // The room code is copied before the wait, so the request names the room this screen showed
    // when it began.
    const QString code = m_roomCode;
    if (!rooms)
        co_return;
    auto removal = leave ? rooms->leaveRoom(code) : rooms->deleteRoom(code);
    // An empty result means success. Otherwise it holds the reason shown in the notice.
    const std::optional<QString> refusal = co_await std::move(removal);
    if (!self)
        co_return;
    if (refusal) {
        showNotice((leave ? QStringLiteral("Не удалось выйти: ")
                          : QStringLiteral("Не удалось удалить чат: ")) +
                       *refusal,
                   Red, QString(), 4000, Qt::white);
        co_return;
    }
    // The room is gone, so the stored live activity id is dropped.
    m_liveActivityId.reset();
    // The rooms list is the home view under every page: going back to it means taking every
    // page off, not putting a second rooms screen on top of it.
    app::Navigator::instance()->popToHome();
}

// --- live activity ---

QString ChatScreenController::liveActivityMessage(const models::Message &message)
{
    // The preview uses the same order of checks as quoteText, but text is only trimmed, not
    // shortened, and empty text gets a generic line.
    if (message.isDeleted())
        return QStringLiteral("Сообщение удалено");
    if (message.isGif())
        return QStringLiteral("GIF");
    if (message.isImage() || message.isImageFile())
        return QStringLiteral("📷 Фото");
    if (message.isVideo())
        return QStringLiteral("🎥 Видео");
    if (message.isAudio())
        return QStringLiteral("🎵 Аудио");
    if (message.isFile()) {
        const QString name = message.fileName.value_or(QString()).trimmed();
        return QStringLiteral("📎 ") + (name.isEmpty() ? QStringLiteral("Файл") : name);
    }
    const QString content = message.content.trimmed();
    return content.isEmpty() ? QStringLiteral("Новое сообщение") : content;
}

QCoro::Task<> ChatScreenController::syncLiveActivity(ChatState state)
{
    // The sync is skipped while another sync runs, while loading, without a room, or with no
    // messages. The state is taken by value so it outlives the caller across waits.
    if (m_liveActivitySyncRunning || state.isLoading() || !state.room() ||
        state.messages().isEmpty())
        co_return;
    const models::Message last = state.messages().last();
    const QString preview = liveActivityMessage(last);
    // Nothing is sent when the last message and its preview match what was last shown.
    if (m_liveActivityMessageId == last.id && m_liveActivityText == preview)
        co_return;
    QPointer self(this);
    // The flag is set before the first wait, so overlapping calls return at the guard above.
    m_liveActivitySyncRunning = true;
    try {
        const bool supported = co_await services::LiveActivityService::isSupported();
        if (!self)
            co_return;
        if (!supported) {
            // An unsupported platform just clears the flag. The next state change asks again.
            m_liveActivitySyncRunning = false;
            co_return;
        }
        const QString avatar = last.displayAvatar();
        const std::optional<QString> picture =
            avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar);
        zlog(QStringLiteral("🖼️ Live Activity avatarURL: ") +
             (picture ? quoted(*picture) : QStringLiteral("null")));
        // With no stored id a new activity is started. Otherwise the existing one is updated.
        if (!m_liveActivityId) {
            zlog(QStringLiteral("🏝️ Запускаем Zelto Live Activity..."));
            const auto id = co_await services::LiveActivityService::start(
                picture, m_roomCode, state.room()->displayName(), preview, last.nick);
            if (!self)
                co_return;
            // A missing or empty id leaves m_liveActivityId unset, so the next sync tries to start
            // again.
            if (id && !id->isEmpty()) {
                m_liveActivityId = id;
                m_liveActivityMessageId = last.id;
                m_liveActivityText = preview;
                zlog(QStringLiteral("🏝️ Live Activity запущена: ") + *id);
            }
        } else {
            zlog(QStringLiteral("🔄 Обновляем Zelto Live Activity..."));
            const bool updated = co_await services::LiveActivityService::update(
                *m_liveActivityId, picture, preview, last.nick);
            if (!self)
                co_return;
            // A failed update keeps the old message id and text, so the next sync retries.
            if (updated) {
                m_liveActivityMessageId = last.id;
                m_liveActivityText = preview;
                zlog(QStringLiteral("✅ Live Activity обновлена"));
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        zlog(QStringLiteral("❌ Live Activity sync error: ") + QString::fromUtf8(e.what()));
    }
    // The flag is cleared on every path where the screen still exists, including after a caught
    // exception.
    m_liveActivitySyncRunning = false;
}

} // namespace zelto::chat
