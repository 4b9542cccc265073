#include "core/services/message_alerts.h"

#include "core/log.h"
#include "core/platform/desktop_notifier.h"

#include <algorithm>
#include <limits>

namespace zelto::services {

namespace {

// A notice is a glance, not a reading view.
constexpr int MaxTextChars = 200;

QString preview(const models::Message &message)
{
    if (message.isDeleted())
        return {};
    if (message.isGif())
        return QStringLiteral("GIF");
    if (message.isAnyImage())
        return QStringLiteral("Фото");
    if (!message.isText())
        return QStringLiteral("Файл: ") + message.fileName.value_or(QString());
    QString text = message.content.simplified();
    if (text.size() > MaxTextChars)
        text = text.left(MaxTextChars - 1) + QChar(0x2026);
    return text;
}

} // namespace

MessageAlerts::MessageAlerts(platform::DesktopNotifier *notifier, LatestMessage latest,
                             Clock clock, Settings settings, QObject *parent)
    : QObject(parent), m_notifier(notifier), m_latest(std::move(latest)),
      m_clock(std::move(clock)), m_settings(settings)
{
    if (m_notifier) {
        connect(m_notifier, &platform::DesktopNotifier::activated, this,
                &MessageAlerts::roomActivated);
    }
}

void MessageAlerts::update(const QList<models::Room> &rooms)
{
    QHash<QString, qint64> counts;
    qint64 total = 0;
    QList<models::Room> grown;
    for (const models::Room &room : rooms) {
        const qint64 count = std::max<qint64>(room.unreadCount, 0);
        counts.insert(room.code, count);
        total += count;
        if (m_haveBaseline && count > m_counts.value(room.code, 0))
            grown.append(room);
    }
    m_counts = counts;
    m_haveBaseline = true;
    const int clamped = int(std::min<qint64>(total, std::numeric_limits<int>::max()));
    if (clamped != m_total) {
        m_total = clamped;
        emit unreadTotalChanged(m_total);
    }

    if (!m_settings.enabled || m_windowActive)
        return;
    const qint64 now = m_clock();
    for (const models::Room &room : grown) {
        const auto last = m_lastNoticeAt.constFind(room.code);
        if (last != m_lastNoticeAt.constEnd() && now - *last < m_settings.quietMs)
            continue;
        m_lastNoticeAt.insert(room.code, now);
        announce(room);
    }
}

void MessageAlerts::reset()
{
    m_counts.clear();
    m_lastNoticeAt.clear();
    m_haveBaseline = false;
    if (m_total != 0) {
        m_total = 0;
        emit unreadTotalChanged(0);
    }
}

void MessageAlerts::setWindowActive(bool active)
{
    m_windowActive = active;
    if (active)
        m_lastNoticeAt.clear();
}

QString MessageAlerts::body(const models::Room &room,
                            const std::optional<models::Message> &latest, bool showText)
{
    // A direct room is named after the other person, who is also the sender.
    const QString roomName = room.displayName();
    QString sender = latest ? latest->nick : QString();
    if (sender.isEmpty() && room.isDm())
        sender = roomName;
    QString text;
    if (room.isDm())
        text = sender;
    else if (sender.isEmpty())
        text = QStringLiteral("«") + roomName + QStringLiteral("»");
    else
        text = sender + QStringLiteral(" в «") + roomName + QStringLiteral("»");
    if (showText && latest) {
        const QString shown = preview(*latest);
        if (!shown.isEmpty())
            text += QLatin1Char('\n') + shown;
    }
    return text;
}

QCoro::Task<> MessageAlerts::announce(models::Room room)
{
    QPointer<MessageAlerts> self(this);
    std::optional<models::Message> latest;
    if (m_latest) {
        try {
            auto fetching = m_latest(room.code);
            latest = co_await fetching;
        } catch (const std::exception &error) {
            zlog(QStringLiteral("⚠️ Notice without the newest message of %1: %2")
                     .arg(room.code, QString::fromUtf8(error.what())));
        }
    }
    if (!self || !self->m_notifier || !self->m_settings.enabled)
        co_return;
    self->m_notifier->show(QString::fromUtf8(Title), body(room, latest, self->m_settings.showText),
                           room.code);
    emit self->noticeShown(room.code);
}

} // namespace zelto::services
