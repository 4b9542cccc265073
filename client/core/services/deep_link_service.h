#pragma once

#include "core/platform/link_listener.h"
#include "core/services/storage_service.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <chrono>
#include <functional>

namespace zelto::providers {
class ProviderScope;
}

namespace zelto::services {

// What the deep-link service needs of the root navigation: whether it can show a page yet,
// and showing one until it is closed.
class DeepLinkNavigator
{
public:
    virtual ~DeepLinkNavigator() = default;
    virtual bool isReady() const = 0;
    // Pushes the named route with its arguments; finishes when that page is closed.
    virtual QCoro::Task<> pushAndWait(QString route, QVariantMap arguments) = 0;
    // Pushes the named route without waiting for it.
    virtual void push(QString route, QVariantMap arguments) = 0;
};

struct DeepLinkDelays
{
    std::chrono::milliseconds beforeAuthRequest{300};
    std::chrono::milliseconds beforeDiary{250};
};

// Receives links of the `zelto` scheme (the start link and later ones) and dispatches them:
// zelto://ombrel opens the school diary for the signed-in user, zelto://auth?auth_data=…
// hands a service authorization request to the root view.
// The root view's answer to an authorization request (zelto://auth): without a signed-in user
// the sign-in screen is shown and the request dropped; otherwise the service authorization
// screen for the user, until it is closed.
QCoro::Task<> handleServiceAuth(providers::ProviderScope *container, DeepLinkNavigator *navigator,
                                QString authData);

class DeepLinkService : public QObject
{
    Q_OBJECT
public:
    DeepLinkService(providers::ProviderScope *container, DeepLinkNavigator *navigator,
                    platform::LinkListener *listener, StorageService *storage,
                    DeepLinkDelays delays = {}, QObject *parent = nullptr);

    // The root view's hook for authorization requests; gets the auth_data value.
    std::function<QCoro::Task<>(QString)> onAuthRequest;

    QCoro::Task<> init();
    QCoro::Task<> dispose();

    // A link from inside the program (the profile sheet's diary entry): handled exactly like one
    // that arrived from outside.
    Q_INVOKABLE void openLink(const QString &link);

    bool isStarted() const { return m_started; }
    bool isOpeningDiary() const { return m_openingDiary; }

private:
    friend struct DeepLinkServiceTestAccess;

    QCoro::Task<> handleUri(QString uri);
    QCoro::Task<> openOmbrel();

    QPointer<providers::ProviderScope> m_container;
    DeepLinkNavigator *m_navigator;
    QPointer<platform::LinkListener> m_listener;
    StorageService *m_storage;
    DeepLinkDelays m_delays;
    QMetaObject::Connection m_subscription;
    bool m_started = false;
    bool m_openingDiary = false;
};

} // namespace zelto::services
