#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace zelto::services {

// Keeps a system "live activity" (an always-visible card with the newest message) in step with
// a room. The desktop has no such surface: the service reports itself unsupported and its
// operations have no effect.
class LiveActivityService
{
public:
    static QCoro::Task<bool> isSupported();
    // The new activity's identifier, or none.
    static QCoro::Task<std::optional<QString>> start(std::optional<QString> pictureUrl,
                                                     QString roomCode, QString roomName,
                                                     QString preview, QString senderNick);
    static QCoro::Task<bool> update(QString activityId, std::optional<QString> pictureUrl,
                                    QString preview, QString senderNick);
};

} // namespace zelto::services
