#pragma once

#include "core/config/app_config.h"
#include "core/platform/secure_store.h"
#include "core/providers/provider_scope.h"

#include <QObject>

#include <memory>

class QQmlEngine;

namespace zelto::app {

class ImageNetworkFactory;
class Integrations;

// Owns what the running program shares: the configuration, the platform facilities and the
// provider scope with the global state holders; makes them reachable from QML.
class AppContext : public QObject
{
    Q_OBJECT
public:
    // `store` may be given by tests; by default the operating system's secure store is used.
    explicit AppContext(AppConfig config, std::unique_ptr<platform::SecureStore> store = nullptr,
                        QObject *parent = nullptr);
    ~AppContext() override;

    static AppContext *instance();

    const AppConfig &config() const { return m_config; }
    const api::ServerSettings &serverSettings() const { return m_settings; }
    platform::SecureStore *secureStore() const { return m_store.get(); }
    providers::ProviderScope *providers() const { return m_providers.get(); }
    Integrations *integrations() const { return m_integrations.get(); }

    // Registers the singletons (Providers, AppContext) and the holder types with `engine`'s
    // module "Zelto", and gives its network access (pictures) the service's TLS trust and a
    // disk cache. Call before loading any view; the engine must not outlive this context.
    void exposeTo(QQmlEngine *engine);

private:
    AppConfig m_config;
    api::ServerSettings m_settings;
    std::unique_ptr<platform::SecureStore> m_store;
    std::unique_ptr<providers::ProviderScope> m_providers;
    std::unique_ptr<ImageNetworkFactory> m_imageNetwork;
    std::unique_ptr<Integrations> m_integrations;
};

} // namespace zelto::app
