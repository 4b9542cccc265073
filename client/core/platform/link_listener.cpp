#include "core/platform/link_listener.h"

#include "core/config/app_config.h"
#include "core/log.h"

#include <QProcessEnvironment>

namespace zelto::platform {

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
