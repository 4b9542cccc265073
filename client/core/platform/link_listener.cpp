#include "core/platform/link_listener.h"

#include "core/config/app_config.h"
#include "core/log.h"

#include <QMetaMethod>
#include <QProcessEnvironment>
#include <QTimer>

namespace zelto::platform {

void CommandLineLinkListener::deliver(const QString &link)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&LinkListener::linkReceived))) {
        m_pending.append(link);
        return;
    }
    emit linkReceived(link);
}

void CommandLineLinkListener::connectNotify(const QMetaMethod &signal)
{
    // After the connection is made, from the event loop: the listener is in place by then.
    if (signal == QMetaMethod::fromSignal(&LinkListener::linkReceived) && !m_pending.isEmpty())
        QTimer::singleShot(0, this, &CommandLineLinkListener::flushPending);
}

void CommandLineLinkListener::flushPending()
{
    const QStringList links = std::exchange(m_pending, {});
    for (const QString &link : links)
        deliver(link);
}

void CommandLineLinkListener::deliverArguments(const QStringList &arguments)
{
    QStringList positional;
    try {
        // Read like the first start's command line, without the default config file.
        const AppConfig config = AppConfig::load(QStringList{QStringLiteral("zelto")} + arguments,
                                                 QProcessEnvironment(), QString());
        positional = config.positionalArguments();
    } catch (const ConfigError &error) {
        zlog(QStringLiteral("Handed-over command line not read: ") + error.message());
        return;
    }
    if (!positional.isEmpty())
        deliver(positional.first());
}

} // namespace zelto::platform
