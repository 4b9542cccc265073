#pragma once

#include "core/platform/biometric_authenticator.h"
#include "core/platform/link_listener.h"
#include "core/platform/preferences_store.h"
#include "core/services/deep_link_service.h"
#include "core/services/ombrel/ui/diary_context.h"
#include "core/services/storage_service.h"

#include <QObject>
#include <QQmlEngine>

#include <memory>

namespace zelto::app {

class AppContext;

// The program's ways in from outside and into the diary: the deep-link service with its
// listener (the command-line link first), the diary's context (configuration, stores,
// biometrics), and the root navigation they open pages with. QML reaches it as `DeepLinks`.
class Integrations : public QObject
{
    Q_OBJECT
public:
    explicit Integrations(AppContext *context, QObject *parent = nullptr);
    ~Integrations() override;

    services::DeepLinkService *deepLinks() const { return m_deepLinks.get(); }
    platform::CommandLineLinkListener *linkListener() const { return m_listener.get(); }
    const ombrel::DiaryContext &diaryContext() const { return m_diary; }

    // Starts the deep-link service once the first frame is shown.
    Q_INVOKABLE void start();
    // A later start's arguments (its program name left out): its link goes to the listener.
    void argumentsHandedOver(const QStringList &arguments);
    // Handles a link as if it had come from outside ("zelto://ombrel" from the profile sheet).
    Q_INVOKABLE void openLink(const QString &link);

private:
    class RootNavigator;

    std::unique_ptr<platform::PreferencesStore> m_preferences;
    std::unique_ptr<services::StorageService> m_storage;
    std::unique_ptr<platform::BiometricAuthenticator> m_biometrics;
    ombrel::DiaryContext m_diary;
    std::unique_ptr<platform::CommandLineLinkListener> m_listener;
    std::unique_ptr<RootNavigator> m_navigator;
    std::unique_ptr<services::DeepLinkService> m_deepLinks;
    bool m_started = false;
};

} // namespace zelto::app
