#pragma once

#include "core/models/message.h"
#include "core/providers/auth_notifier.h"
#include "features/chat/providers/chat_notifier.h"
#include "features/chat/providers/messages_model.h"
#include "features/rooms/providers/rooms_notifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace zelto::platform {
class Clipboard;
class ImagePicker;
class SoundPlayer;
class UrlLauncher;
} // namespace zelto::platform

namespace zelto::chat {

// The chat screen's state and flows: which view the message area shows, when the list scrolls
// to the bottom and which sound plays, the composer's text (kept per room while the program
// runs), the sends with their log lines and notices, the room menu with its confirmations, and
// the actions the message bubbles hand up. ChatScreen.qml creates one per screen; the screen is
// "still shown" exactly while this object lives.
class ChatScreenController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString roomCode READ roomCode WRITE setRoomCode NOTIFY roomCodeChanged)
    Q_PROPERTY(zelto::chat::ChatNotifier *notifier READ notifier NOTIFY notifierChanged)
    Q_PROPERTY(zelto::chat::MessagesModel *messages READ messages CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY roomChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY roomChanged)
    Q_PROPERTY(bool roomLoaded READ roomLoaded NOTIFY roomChanged)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY roomChanged)
    Q_PROPERTY(Presence presence READ presence NOTIFY roomChanged)
    Q_PROPERTY(QString presenceText READ presenceText NOTIFY roomChanged)
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY roomChanged)
    Q_PROPERTY(Area area READ area NOTIFY areaChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY areaChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY areaChanged)
    Q_PROPERTY(qint64 userId READ userId NOTIFY userChanged)
    Q_PROPERTY(
        QString composerText READ composerText WRITE setComposerText NOTIFY composerTextChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY composerTextChanged)
    Q_PROPERTY(QObject *window READ window WRITE setWindow NOTIFY windowChanged)
    // The user's sends not yet in the list: {localId, kind, text, fileName, progress (0..1, -1
    // when unknown), failed, error, sent}.
    Q_PROPERTY(QVariantList pendingSends READ pendingSends NOTIFY areaChanged)
    Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY areaChanged)
    Q_PROPERTY(bool isLoadingOlder READ isLoadingOlder NOTIFY areaChanged)
    // The message the next text answers: {id, nick, text}; empty when none.
    Q_PROPERTY(QVariantMap replyTo READ replyTo NOTIFY replyToChanged)

public:
    enum class Area { Loading, Error, Empty, List };
    Q_ENUM(Area)
    enum class Presence { Online, Offline, Group };
    Q_ENUM(Presence)
    enum class SendKind { Text, Gif, File };

    // Runs `work` once the current changes have been handed to the view, unless `context` is
    // gone by then. The default runs it as the window prepares its next frame (before that
    // frame's layout, so a scroll made there is already in the frame), or on the next turn of
    // the event loop while the screen has no window.
    using FrameHook = std::function<void(QObject *context, std::function<void()> work)>;

    explicit ChatScreenController(QObject *parent = nullptr);
    ~ChatScreenController() override;

    // --- dependencies: taken from AppContext at start() unless given before ---
    void setNotifier(ChatNotifier *notifier);
    void setAuth(providers::AuthNotifier *auth);
    void setRooms(rooms::RoomsNotifier *rooms);
    void setSoundPlayers(std::unique_ptr<platform::SoundPlayer> send,
                         std::unique_ptr<platform::SoundPlayer> receive);
    void setUrlLauncher(platform::UrlLauncher *launcher);
    void setClipboard(platform::Clipboard *clipboard);
    void setImagePicker(platform::ImagePicker *picker);
    void setFrameHook(FrameHook hook);
    QObject *window() const;
    void setWindow(QObject *window);
    // The host that server-relative file addresses resolve against; the configured one if unset.
    void setServiceHost(const QString &host) { m_serviceHost = host; }

    // Attaches to the room's holder; QML calls it through componentComplete.
    void start();
    void classBegin() override {}
    void componentComplete() override { start(); }

    QString roomCode() const { return m_roomCode; }
    void setRoomCode(const QString &code);
    ChatNotifier *notifier() const { return m_notifier; }
    // The room's messages as list rows, following the holder.
    MessagesModel *messages() const { return m_messages; }

    QString title() const;
    QString avatarUrl() const;
    bool roomLoaded() const;
    bool isOnline() const;
    Presence presence() const;
    QString presenceText() const;
    QVariantList menuEntries() const;
    Area area() const;
    QString errorText() const;
    bool isSending() const;
    qint64 userId() const;
    QString composerText() const { return m_composerText; }
    void setComposerText(const QString &text);
    bool hasText() const { return !m_composerText.trimmed().isEmpty(); }
    QVariantList pendingSends() const;
    bool hasOlder() const;
    bool isLoadingOlder() const;
    QVariantMap replyTo() const;

    // The list's scroll memory, for tests.
    bool initialScrollDone() const { return m_initialScrollDone; }
    std::optional<qint64> lastMessageId() const { return m_lastMessageId; }
    bool scrollScheduled() const { return m_scrollScheduled; }

    // The line a live activity shows for the newest message.
    static QString liveActivityMessage(const models::Message &message);

    // --- composer ---
    // Sends the trimmed text and empties the field at once; puts the text back when the send
    // fails and the field is still empty, so nothing typed is lost.
    Q_INVOKABLE void submitComposer();
    Q_INVOKABLE void sendGif(const QString &url);
    Q_INVOKABLE void sendFile(const QString &path);
    // Files dropped on the screen: each local one is sent; false when none was local.
    Q_INVOKABLE bool sendUrls(const QList<QUrl> &urls);
    // A picture on the clipboard is sent as a file; false when there is none.
    Q_INVOKABLE bool pasteImage();
    // The result of the file dialog ("Файл"): a list of URLs, empty when cancelled.
    Q_INVOKABLE void filePicked(const QList<QUrl> &urls);
    Q_INVOKABLE void filePickFailed();
    // A picture chosen in the gallery dialog, or taken with the camera.
    Q_INVOKABLE void imagePicked(const QUrl &url, bool fromCamera);
    Q_INVOKABLE void cameraFailed();
    // "Камера" on a machine with no camera at all.
    Q_INVOKABLE void cameraMissing();
    // The composer's own error notice (red, error icon, 4 s).
    Q_INVOKABLE void showComposerError(const QString &text);
    // Sends a failed entry again, in place; cancels an upload or drops a failed entry (a
    // dropped text goes back into an empty composer).
    Q_INVOKABLE void retrySend(int localId);
    Q_INVOKABLE void cancelSend(int localId);
    // The next text answers this message; 0 forgets it.
    Q_INVOKABLE void replyToMessage(qint64 messageId);
    Q_INVOKABLE void cancelReply() { replyToMessage(0); }
    // The list reached its top: fetch the page before it.
    Q_INVOKABLE void loadOlder();

    // --- message area ---
    Q_INVOKABLE void retry();
    Q_INVOKABLE void editMessage(qint64 messageId, const QString &text);
    Q_INVOKABLE void deleteMessage(qint64 messageId);
    Q_INVOKABLE void react(qint64 messageId, const QString &emoji);
    Q_INVOKABLE void copyText(const QString &content);
    Q_INVOKABLE void openFile(const QVariant &fileUrl);
    // A link tapped in a message's text: opened only when it is an http or https address.
    Q_INVOKABLE void openLink(const QString &address);

    // --- room menu confirmations ---
    Q_INVOKABLE void confirmClear();
    Q_INVOKABLE void confirmLeave();
    Q_INVOKABLE void confirmDeleteRoom();

public slots:
    void onApplicationStateChanged(Qt::ApplicationState state);

signals:
    void roomCodeChanged();
    void notifierChanged();
    void roomChanged();
    void areaChanged();
    void userChanged();
    void composerTextChanged();
    void windowChanged();
    void replyToChanged();
    // Bring the list to its end: glide over 300 ms (ease-out cubic) or jump.
    void scrollToBottom(bool animated);
    // A send finished: `ok` tells whether it went out.
    void sendFinished(bool ok);

private:
    void onStateChanged();
    void handleMessagesChanged(const ChatState &state);
    void scheduleScroll(bool animated);
    void playSendSound();
    void playReceiveSound();
    void showError(const QString &message);
    void showNotice(const QString &text, const QColor &background, const QString &icon,
                    int durationMs, const QColor &textColor);
    platform::SoundPlayer *sendPlayer();
    platform::SoundPlayer *receivePlayer();
    platform::UrlLauncher *urlLauncher();
    platform::Clipboard *clipboard();
    platform::ImagePicker *imagePicker();

    QCoro::Task<> send(SendKind kind, QString value);
    QCoro::Task<> clearChat();
    QCoro::Task<> removeRoom(bool leave);
    QCoro::Task<> syncLiveActivity(ChatState state);
    QCoro::Task<> runAction(std::function<QCoro::Task<bool>(ChatNotifier *)> action);

    QString m_roomCode;
    bool m_started = false;
    QPointer<ChatNotifier> m_notifier;
    MessagesModel *m_messages;
    QPointer<providers::AuthNotifier> m_auth;
    QPointer<rooms::RoomsNotifier> m_rooms;
    std::unique_ptr<platform::SoundPlayer> m_sendPlayer;
    std::unique_ptr<platform::SoundPlayer> m_receivePlayer;
    platform::UrlLauncher *m_launcher = nullptr;
    platform::Clipboard *m_clipboard = nullptr;
    platform::ImagePicker *m_imagePicker = nullptr;
    FrameHook m_frameHook;
    QPointer<QQuickWindow> m_window;
    std::optional<QString> m_serviceHost;

    QString m_composerText;
    bool m_initialScrollDone = false;
    std::optional<qint64> m_lastMessageId;
    bool m_scrollScheduled = false;
    std::optional<QString> m_liveActivityId;
    std::optional<qint64> m_liveActivityMessageId;
    std::optional<QString> m_liveActivityText;
    bool m_liveActivitySyncRunning = false;
    Qt::ApplicationState m_appState = Qt::ApplicationActive;
    qint64 m_replyTo = 0;
};

} // namespace zelto::chat
