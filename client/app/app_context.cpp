#include "app/app_context.h"

#include "app/image_network_factory.h"
#include "app/integrations.h"

#include "core/platform/background_secure_store.h"
#include "core/platform/caching_secure_store.h"
#include "core/platform/keychain_secure_store.h"
#include "core/providers/auth_notifier.h"
#include "core/providers/provider_scope.h"
#include "features/chat/providers/chat_notifier.h"
#include "features/chat/providers/messages_model.h"
#include "features/rooms/providers/rooms_notifier.h"

#include <QQmlEngine>

namespace zelto::app {

namespace {
AppContext *g_instance = nullptr;
}

AppContext::AppContext(AppConfig config, std::unique_ptr<platform::SecureStore> store,
                       QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_settings(m_config.serverSettings()),
      // The stored token is read once per run, not for every request. The keyring is spoken
      // to from a thread of its own, so that its round trips go on while this one builds the
      // window.
      m_store(std::make_unique<platform::CachingSecureStore>(
          store ? std::move(store)
                : std::make_unique<platform::BackgroundSecureStore>(
                      [service = m_config.secureStoreService()] {
                          return std::make_unique<platform::KeychainSecureStore>(service);
                      })))
{
    m_providers = std::make_unique<providers::ProviderScope>(m_settings, m_store.get());
    m_integrations = std::make_unique<Integrations>(this);
    g_instance = this;
}

AppContext::~AppContext()
{
    // Holders go before the store they read from.
    m_integrations.reset();
    m_providers.reset();
    if (g_instance == this)
        g_instance = nullptr;
}

AppContext *AppContext::instance()
{
    return g_instance;
}

void AppContext::exposeTo(QQmlEngine *engine)
{
    // Qt 6.4 does not look in the module resources by default.
    engine->addImportPath(QStringLiteral(":/qt/qml"));
    if (!m_imageNetwork)
        m_imageNetwork = std::make_unique<ImageNetworkFactory>(m_settings);
    engine->setNetworkAccessManagerFactory(m_imageNetwork.get());
    const char *uri = "Zelto";
    const QString reason = QStringLiteral("provided by the Providers singleton");
    qmlRegisterUncreatableType<providers::AuthNotifier>(uri, 1, 0, "AuthNotifier", reason);
    qmlRegisterUncreatableType<rooms::RoomsNotifier>(uri, 1, 0, "RoomsNotifier", reason);
    qmlRegisterUncreatableType<chat::ChatNotifier>(uri, 1, 0, "ChatNotifier", reason);
    // views create their own list model and point it at a chat holder
    qmlRegisterType<chat::MessagesModel>(uri, 1, 0, "MessagesModel");
    QJSEngine::setObjectOwnership(m_providers.get(), QJSEngine::CppOwnership);
    qmlRegisterSingletonInstance(uri, 1, 0, "Providers", m_providers.get());
    QJSEngine::setObjectOwnership(m_integrations.get(), QJSEngine::CppOwnership);
    qmlRegisterSingletonInstance(uri, 1, 0, "DeepLinks", m_integrations.get());
}

} // namespace zelto::app
