#pragma once

#include "core/models/message.h"
#include "core/models/room.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace zelto::platform {
class DesktopNotifier;
}

namespace zelto::services {

// Turns the rooms' unread counts into desktop notices: when a room's count grows while the
// window is not active, one notice "Новое сообщение" names the room and the sender (and carries
// the text when the user allows it). A room gets at most one notice until the window has been
// active again or the quiet period has passed, so a burst of messages gives one notice per room.
// Also keeps the unread total for the tray and the window title.
class MessageAlerts : public QObject
{
    Q_OBJECT
public:
    static constexpr auto Title = "Новое сообщение";
    static constexpr qint64 DefaultQuietMs = 60'000;

    // The newest message of a room (sender and text), or none when it cannot be had.
    using LatestMessage = std::function<QCoro::Task<std::optional<models::Message>>(QString code)>;
    using Clock = std::function<qint64()>; // milliseconds, only differences matter

    struct Settings
    {
        bool enabled = true;
        bool showText = false;
        qint64 quietMs = DefaultQuietMs;
    };

    MessageAlerts(platform::DesktopNotifier *notifier, LatestMessage latest, Clock clock,
                  Settings settings, QObject *parent = nullptr);

    // The rooms as last loaded. The first list after start or reset() only sets the counts
    // already there: those messages came before, they get no notice.
    void update(const QList<models::Room> &rooms);
    // Forgets every room (sign-out): the next list is a first one again.
    void reset();
    // While the window is active nothing is announced; becoming active ends every quiet period.
    void setWindowActive(bool active);

    int unreadTotal() const { return m_total; }
    bool isEnabled() const { return m_settings.enabled; }
    void setEnabled(bool enabled) { m_settings.enabled = enabled; }

    // The notice's text for `room`, with the newest message when known.
    static QString body(const models::Room &room, const std::optional<models::Message> &latest,
                        bool showText);

signals:
    void unreadTotalChanged(int total);
    // A notice was shown; the task behind it ended (for tests and logs).
    void noticeShown(const QString &roomCode);
    // The user clicked the notice of this room.
    void roomActivated(const QString &roomCode);

private:
    QCoro::Task<> announce(models::Room room);

    QPointer<platform::DesktopNotifier> m_notifier;
    LatestMessage m_latest;
    Clock m_clock;
    Settings m_settings;
    bool m_windowActive = true;
    bool m_haveBaseline = false;
    QHash<QString, qint64> m_counts;      // room code -> unread count last seen
    QHash<QString, qint64> m_lastNoticeAt; // room code -> clock at its last notice
    int m_total = 0;
};

} // namespace zelto::services
