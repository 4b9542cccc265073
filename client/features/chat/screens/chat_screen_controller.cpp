/*
 * Backs one chat screen: it ties a room's chat holder, the signed-in user and the application
 * state to the properties and signals the QML screen reads. start() must run once, after the room
 * code and any injected dependencies are set. It fills missing dependencies from the app context,
 * restores the room's draft, subscribes to holder and auth changes and asks for a read mark. Each
 * later holder change passes through onStateChanged, which re-emits the derived view values and
 * then decides on scrolling and the receive sound. Deferred work (scrolls, read marks, error
 * notices) goes through the frame hook, which by default waits for the window's next frame.
 */
#include "features/chat/screens/chat_screen_controller.h"

#include "app/app_context.h"
#include "app/memory_release.h"
#include "app/notices.h"
#include "app/platform/platform_defaults.h"
#include "app/platform/qt_sound_player.h"
#include "core/log.h"
#include "core/platform/sound_player.h"
#include "core/providers/auth_notifier.h"
#include "features/rooms/providers/rooms_notifier.h"

#include <QGuiApplication>
#include <QHash>
#include <QQuickWindow>
#include <QTimer>

namespace zelto::chat {

namespace {

// Unsent composer texts by room code, kept while the program runs.
QHash<QString, QString> &drafts()
{
    // A function-local static, created on first use and shared by every controller, so a draft
    // outlives a closed screen and returns when the same room code is opened again.
    static QHash<QString, QString> map;
    return map;
}

} // namespace

ChatScreenController::ChatScreenController(QObject *parent)
    : QObject(parent), m_messages(new MessagesModel(this))
{
    // The default frame hook. With no window the work runs on the next event-loop turn; on both
    // paths the context object guards the work, so it is dropped if the context is destroyed
    // first.
    m_frameHook = [this](QObject *context, std::function<void()> work) {
        if (!m_window) {
            QTimer::singleShot(0, context, std::move(work));
            return;
        }
        // afterAnimating comes on this thread before the frame's items are laid out
        connect(m_window, &QQuickWindow::afterAnimating, context, std::move(work),
                Qt::SingleShotConnection);
        // Asks the window for a new frame so afterAnimating is emitted soon even when nothing else
        // on screen changed.
        m_window->update();
    };
}

QObject *ChatScreenController::window() const
{
    return m_window;
}

void ChatScreenController::setWindow(QObject *window)
{
    // Anything that is not a QQuickWindow, null included, leaves no window, so the frame hook
    // falls back to the event loop.
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (quickWindow == m_window)
        return;
    m_window = quickWindow;
    emit windowChanged();
}

ChatScreenController::~ChatScreenController()
{
    // Pairs with the attachViewer in start(); a controller that was never started never attached,
    // so it skips the detach.
    if (m_started && m_notifier)
        m_notifier->detachViewer();
    // the room's pictures and layers go with its screen: hand their memory back
    app::MemoryRelease::instance()->screenClosed();
}

void ChatScreenController::setNotifier(ChatNotifier *notifier)
{
    // Takes effect only before start(): start() fills and connects the holder once and never
    // reconnects a later one.
    m_notifier = notifier;
}

void ChatScreenController::setAuth(providers::AuthNotifier *auth)
{
    m_auth = auth;
}

void ChatScreenController::setRooms(rooms::RoomsNotifier *rooms)
{
    m_rooms = rooms;
}

void ChatScreenController::setSoundPlayers(std::unique_ptr<platform::SoundPlayer> send,
                                           std::unique_ptr<platform::SoundPlayer> receive)
{
    // The controller takes ownership; a null player is replaced on first use by
    // sendPlayer()/receivePlayer().
    m_sendPlayer = std::move(send);
    m_receivePlayer = std::move(receive);
}

void ChatScreenController::setUrlLauncher(platform::UrlLauncher *launcher)
{
    m_launcher = launcher;
}

void ChatScreenController::setClipboard(platform::Clipboard *clipboard)
{
    m_clipboard = clipboard;
}

void ChatScreenController::setImagePicker(platform::ImagePicker *picker)
{
    m_imagePicker = picker;
}

void ChatScreenController::setFrameHook(FrameHook hook)
{
    m_frameHook = std::move(hook);
}

void ChatScreenController::setRoomCode(const QString &code)
{
    if (m_started || m_roomCode == code)
        return; // a screen shows one room for its whole life
    m_roomCode = code;
    emit roomCodeChanged();
}

void ChatScreenController::start()
{
    // Guards against a second call, e.g. componentComplete followed by a manual start().
    if (m_started)
        return;
    m_started = true;
    auto *context = app::AppContext::instance();
    if (context) {
        // Dependencies set earlier win; the rest come from the app context's providers, with the
        // chat holder looked up by room code. Without a context they stay null and every getter
        // returns its empty value.
        if (!m_notifier)
            m_notifier = context->providers()->chat(m_roomCode);
        if (!m_auth)
            m_auth = context->providers()->auth();
        if (!m_rooms)
            m_rooms = context->providers()->rooms();
    }
    m_messages->setNotifier(m_notifier);
    if (m_notifier) {
        m_notifier->attachViewer();
        // Only later changes count: the state found now is not "new" (no sound for it).
        connect(m_notifier, &ChatNotifier::stateChanged, this,
                &ChatScreenController::onStateChanged);
        // A room opened again already has its messages: show its newest one, as on the
        // first opening.
        const ChatState &state = m_notifier->state();
        // Primes the scroll memory the way handleMessagesChanged would on first content, so
        // existing messages are not treated as new. Example: reopening a room whose last id is 57
        // records 57; a later state whose last id is still 57 neither scrolls nor plays a sound.
        if (!state.isLoading() && !state.messages().isEmpty()) {
            m_initialScrollDone = true;
            m_lastMessageId = state.lastMessageId();
            scheduleScroll(false);
        }
    }
    if (m_auth)
        connect(m_auth, &providers::AuthNotifier::stateChanged, this,
                &ChatScreenController::userChanged);
    // The current app state is recorded so the first change can tell whether the app was away;
    // without a QGuiApplication no refresh on return happens.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_appState = gui->applicationState();
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                &ChatScreenController::onApplicationStateChanged);
    }

    // Written directly rather than through setComposerText, so the draft map is not rewritten; an
    // unknown code gives an empty text, which emits only if the field held something.
    const QString draft = drafts().value(m_roomCode);
    if (draft != m_composerText) {
        m_composerText = draft;
        emit composerTextChanged();
    }
    // Marking as read waits for the frame hook, so it happens once the screen's first frame is
    // prepared, or on the next loop turn when there is no window.
    m_frameHook(this, [this] {
        if (m_notifier)
            m_notifier->markMessagesRead();
    });
    // Every derived value is announced because the holder and the user may have just been found.
    emit notifierChanged();
    emit roomChanged();
    emit areaChanged();
    emit userChanged();
}

void ChatScreenController::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Only a return from the background reloads. A desktop window merely losing and regaining
    // focus goes Inactive -> Active: polling has kept the chat current meanwhile, and a reload
    // there would overtake a send under way.
    const Qt::ApplicationState previous = m_appState;
    m_appState = state;
    // Hidden and Suspended both count as away. Example: Hidden -> Active refreshes; Inactive ->
    // Active does not.
    const bool wasAway = previous == Qt::ApplicationHidden || previous == Qt::ApplicationSuspended;
    if (state == Qt::ApplicationActive && wasAway && m_notifier)
        m_notifier->refresh();
}

void ChatScreenController::onStateChanged()
{
    // One snapshot is handed to both handleMessagesChanged and syncLiveActivity.
    const ChatState state = m_notifier->state();
    // rowOf gives no row once the answered message has left the model; the reply is dropped before
    // the views re-read their values.
    if (m_replyTo != 0 && !m_messages->rowOf(m_replyTo))
        replyToMessage(0); // the message answered is gone (cleared)
    emit roomChanged();
    emit areaChanged();
    handleMessagesChanged(state);
    syncLiveActivity(state);
}

// --- derived view values ---

QString ChatScreenController::title() const
{
    if (!roomLoaded())
        return QStringLiteral("Загрузка...");
    return m_notifier->state().room()->displayName();
}

QString ChatScreenController::avatarUrl() const
{
    if (!roomLoaded())
        return {};
    return m_notifier->state().room()->displayAvatar().value_or(QString());
}

bool ChatScreenController::roomLoaded() const
{
    return m_notifier && m_notifier->state().room().has_value();
}

bool ChatScreenController::isOnline() const
{
    return roomLoaded() && m_notifier->state().room()->isOnline;
}

ChatScreenController::Presence ChatScreenController::presence() const
{
    // A room not yet loaded reports Group, the same as a real group room.
    if (!roomLoaded() || !m_notifier->state().room()->isDm())
        return Presence::Group;
    return isOnline() ? Presence::Online : Presence::Offline;
}

QString ChatScreenController::presenceText() const
{
    switch (presence()) {
    case Presence::Online:
        return QStringLiteral("В сети");
    case Presence::Offline:
        return QStringLiteral("Не в сети");
    case Presence::Group:
        break;
    }
    return QStringLiteral("Групповой чат");
}

QVariantList ChatScreenController::menuEntries() const
{
    // Builds one QML-readable item: action and icon are plain identifiers, label is the shown
    // text.
    auto entry = [](const char *action, const QString &label, const char *icon) {
        return QVariantMap{{QStringLiteral("action"), QString::fromLatin1(action)},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)}};
    };
    if (!roomLoaded())
        return {};
    // Only the "group" and "dm" types have entries; any other type, like an unloaded room, gives
    // an empty menu.
    const QString type = m_notifier->state().room()->type;
    if (type == QLatin1String("group"))
        return {entry("leave", QStringLiteral("Выйти из чата"), "exit")};
    if (type == QLatin1String("dm"))
        return {entry("clear", QStringLiteral("Очистить переписку"), "brush"),
                entry("delete", QStringLiteral("Удалить и закрыть чат"), "delete-forever")};
    return {};
}

ChatScreenController::Area ChatScreenController::area() const
{
    if (!m_notifier)
        return Area::Empty;
    const ChatState &state = m_notifier->state();
    // The loading and error views appear only while there are no messages; once messages exist the
    // list stays. Example: an error while 20 messages are shown still gives List.
    const bool none = state.messages().isEmpty();
    if (state.isLoading() && none)
        return Area::Loading;
    if (state.error() && none)
        return Area::Error;
    if (none)
        return Area::Empty;
    return Area::List;
}

QString ChatScreenController::errorText() const
{
    return m_notifier ? m_notifier->state().errorOrEmpty() : QString();
}

bool ChatScreenController::isSending() const
{
    return m_notifier && m_notifier->state().isSending();
}

qint64 ChatScreenController::userId() const
{
    if (!m_auth || !m_auth->state().user())
        return 0;
    return m_auth->state().user()->id;
}

void ChatScreenController::setComposerText(const QString &text)
{
    if (m_composerText == text)
        return;
    m_composerText = text;
    // An empty text removes the room's draft instead of storing an empty entry.
    if (text.isEmpty())
        drafts().remove(m_roomCode);
    else
        drafts().insert(m_roomCode, text);
    emit composerTextChanged();
}

QVariantList ChatScreenController::pendingSends() const
{
    QVariantList list;
    if (!m_notifier)
        return list;
    for (const PendingSend &p : m_notifier->state().pending()) {
        // Any kind other than Text and Gif is reported as "file".
        const char *kind = p.kind == PendingSend::Kind::Text  ? "text"
                           : p.kind == PendingSend::Kind::Gif ? "gif"
                                                              : "file";
        // Example: 512 of 2048 bytes sent gives 0.25; a total of 0 gives -1 and never divides by
        // zero.
        const double progress =
            p.bytesTotal > 0 ? double(p.bytesSent) / double(p.bytesTotal) : -1.0;
        // "sent" turns true once the entry has a server message id, while it still waits to appear
        // in the list.
        list.append(QVariantMap{{QStringLiteral("localId"), p.localId},
                                {QStringLiteral("kind"), QString::fromLatin1(kind)},
                                {QStringLiteral("text"), p.value},
                                {QStringLiteral("fileName"), p.fileName},
                                {QStringLiteral("progress"), progress},
                                {QStringLiteral("failed"), p.failed},
                                {QStringLiteral("error"), p.error},
                                {QStringLiteral("sent"), p.messageId != 0}});
    }
    return list;
}

bool ChatScreenController::hasOlder() const
{
    return m_notifier && m_notifier->state().hasOlder();
}

bool ChatScreenController::isLoadingOlder() const
{
    return m_notifier && m_notifier->state().isLoadingOlder();
}

QVariantMap ChatScreenController::replyTo() const
{
    // A reply target that has left the model reads as empty even before onStateChanged clears it.
    const auto row = m_replyTo != 0 ? m_messages->rowOf(m_replyTo) : std::nullopt;
    if (!row)
        return {};
    const models::Message &message = m_messages->messages().at(*row);
    return {{QStringLiteral("id"), message.id},
            {QStringLiteral("nick"), message.nick},
            {QStringLiteral("text"), MessagesModel::quoteText(message)}};
}

void ChatScreenController::replyToMessage(qint64 messageId)
{
    // Only a positive id present in the model is accepted; any other id, like an unloaded one,
    // clears the reply to 0.
    const qint64 next = messageId > 0 && m_messages->rowOf(messageId) ? messageId : 0;
    if (next == m_replyTo)
        return;
    m_replyTo = next;
    emit replyToChanged();
}

void ChatScreenController::loadOlder()
{
    if (m_notifier)
        m_notifier->loadOlder();
}

// --- scrolling and sounds ---

void ChatScreenController::handleMessagesChanged(const ChatState &state)
{
    // Nothing is recorded while loading or empty, so the first real content still gets the jump
    // scroll.
    if (state.isLoading() || state.messages().isEmpty())
        return;
    const models::Message &last = state.messages().last();
    // The first content jumps to the bottom with no animation and no sound.
    if (!m_initialScrollDone) {
        m_initialScrollDone = true;
        m_lastMessageId = last.id;
        scheduleScroll(false);
        return;
    }
    // The newest id is the only change test: edits, reactions or older pages loaded above keep the
    // last id and neither scroll nor sound.
    if (m_lastMessageId == last.id)
        return;
    m_lastMessageId = last.id;
    scheduleScroll(true);
    const qint64 me = userId();
    // With no known user (id 0) every new last message plays the receive sound; the user's own
    // messages play none here.
    if (me == 0 || last.userId != me)
        playReceiveSound();
}

void ChatScreenController::scheduleScroll(bool animated)
{
    // Coalesces requests: several changes before the hook runs give one scroll, with the animated
    // flag of the first request.
    if (m_scrollScheduled)
        return;
    m_scrollScheduled = true;
    m_frameHook(this, [this, animated] {
        // Cleared before emitting so a handler that causes another change can schedule a new
        // scroll.
        m_scrollScheduled = false;
        emit scrollToBottom(animated);
    });
}

platform::SoundPlayer *ChatScreenController::sendPlayer()
{
    // Created on first use when none was injected.
    if (!m_sendPlayer)
        m_sendPlayer =
            std::make_unique<platform::QtSoundPlayer>(QStringLiteral("❌ Send sound error: "));
    return m_sendPlayer.get();
}

platform::SoundPlayer *ChatScreenController::receivePlayer()
{
    if (!m_receivePlayer)
        m_receivePlayer =
            std::make_unique<platform::QtSoundPlayer>(QStringLiteral("❌ Receive sound error: "));
    return m_receivePlayer.get();
}

void ChatScreenController::playSendSound()
{
    // A std::exception from the player is logged and does not propagate to the caller.
    try {
        auto *player = sendPlayer();
        // Whatever this player is still playing is stopped before the next sound starts.
        player->stop();
        player->play(QStringLiteral("sounds/send.mp3"));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Send sound error: ") + QString::fromUtf8(e.what()));
    }
}

void ChatScreenController::playReceiveSound()
{
    try {
        auto *player = receivePlayer();
        player->stop();
        player->play(QStringLiteral("sounds/receive.mp3"));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Receive sound error: ") + QString::fromUtf8(e.what()));
    }
}

// --- notices ---

void ChatScreenController::showNotice(const QString &text, const QColor &background,
                                      const QString &icon, int durationMs, const QColor &textColor)
{
    auto *notices = app::Notices::instance();
    // One notice at a time: the current one is hidden before the new one shows.
    notices->hideCurrent();
    notices->show(text, background, icon, durationMs, textColor);
}

void ChatScreenController::showError(const QString &message)
{
    zlog(QStringLiteral("✅ Показываем SnackBar: ") + message);
    // The notice waits for the frame hook; with the controller as context, it is dropped if the
    // controller is destroyed first.
    m_frameHook(this, [this, message] {
        try {
            showNotice(message, QColor::fromRgba(0xE6F44336), QString(),
                       app::Notices::DefaultDurationMs, Qt::white);
            zlog(QStringLiteral("✅ SnackBar показан успешно"));
        } catch (const std::exception &e) {
            zlog(QStringLiteral("❌ Ошибка при показе SnackBar: ") + QString::fromUtf8(e.what()));
        }
    });
}

void ChatScreenController::showComposerError(const QString &text)
{
    showNotice(text, QColor::fromRgba(0xFFFF4D5A), QStringLiteral("error"),
               app::Notices::DefaultDurationMs, Qt::white);
}

platform::UrlLauncher *ChatScreenController::urlLauncher()
{
    // An injected service wins; otherwise the platform default is looked up on each call.
    return m_launcher ? m_launcher : platform::defaultUrlLauncher();
}

platform::Clipboard *ChatScreenController::clipboard()
{
    return m_clipboard ? m_clipboard : platform::defaultClipboard();
}

platform::ImagePicker *ChatScreenController::imagePicker()
{
    return m_imagePicker ? m_imagePicker : platform::defaultImagePicker();
}

} // namespace zelto::chat
