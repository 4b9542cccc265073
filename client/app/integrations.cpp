/*
 * Builds the program's outside-facing services and the diary's context. The preferences store, the
 * storage over the context's secure store, the biometrics chosen by platform and the command-line
 * link listener are created first. The diary context is then filled from them and from the
 * configuration, and made current. The deep-link service gets the providers, a RootNavigator
 * adapter over the root Navigator, the listener and storage, plus an auth handler. start() marks
 * the navigator ready and starts the service once, and the destructor clears the current diary
 * context only if it is still this one.
 */
#include "app/integrations.h"

#include "app/app_context.h"
#include "app/navigator.h"
#include "core/app_error.h"
#include "core/log.h"
#include "core/platform/settings_preferences_store.h"
#ifdef Q_OS_LINUX
#include "core/platform/fprintd_authenticator.h"
#endif

#include <QCoro/QCoroSignal>

namespace zelto::app {

// The root Navigator as the deep-link service sees it: ready once the first frame is shown; a
// page pushed there is waited for until it leaves the stack.
class Integrations::RootNavigator : public services::DeepLinkNavigator
{
public:
    bool ready = false;

    bool isReady() const override { return ready; }

    // Keeps the depth from before the push and throws AppError when the navigator refuses the
    // route. It then resumes on each stackChanged until the depth falls back, e.g. from 1 to 2 and
    // on once the stack is at 1 again; a destroyed navigator ends the wait too.
    QCoro::Task<> pushAndWait(QString route, QVariantMap arguments) override
    {
        Navigator *navigator = Navigator::instance();
        const int below = navigator->depth();
        if (!navigator->push(route, arguments))
            throw AppError(QStringLiteral("Unknown route ") + route);
        QPointer<Navigator> guard(navigator);
        while (guard && guard->depth() > below)
            co_await qCoro(guard.data(), &Navigator::stackChanged);
    }

    // Unlike pushAndWait, a refused route is ignored here.
    void push(QString route, QVariantMap arguments) override
    {
        Navigator::instance()->push(route, arguments);
    }
};

Integrations::Integrations(AppContext *context, QObject *parent)
    : QObject(parent),
      m_preferences(std::make_unique<platform::SettingsPreferencesStore>(
          platform::SettingsPreferencesStore::defaultFile())),
      m_storage(std::make_unique<services::StorageService>(context->secureStore())),
#ifdef Q_OS_LINUX
      m_biometrics(std::make_unique<platform::FprintdAuthenticator>()),
#else
      m_biometrics(std::make_unique<platform::NoBiometrics>()),
#endif
      m_listener(std::make_unique<platform::CommandLineLinkListener>(
          context->config().positionalArguments())),
      m_navigator(std::make_unique<RootNavigator>())
{
    m_diary.server = context->serverSettings();
    m_diary.linkToken = context->config().ombrelLinkToken();
    m_diary.passwordPrefix = context->config().ombrelPasswordPrefix();
    m_diary.secureStore = context->secureStore();
    m_diary.preferences = m_preferences.get();
    m_diary.storage = m_storage.get();
    m_diary.biometrics = m_biometrics.get();
    // The diary context points into this object's members, so it is made current only once filled
    // and unset in the destructor.
    ombrel::DiaryContext::setCurrent(&m_diary);

    m_deepLinks = std::make_unique<services::DeepLinkService>(
        context->providers(), m_navigator.get(), m_listener.get(), m_storage.get());
    // The handler keeps a guarded pointer, so after the provider scope is gone it passes null
    // instead of a dangling pointer.
    QPointer<providers::ProviderScope> providers(context->providers());
    RootNavigator *navigator = m_navigator.get();
    m_deepLinks->onAuthRequest = [providers, navigator](QString authData) {
        return services::handleServiceAuth(providers.data(), navigator, std::move(authData));
    };
}

Integrations::~Integrations()
{
    // Left alone when something else has since been made current.
    if (ombrel::DiaryContext::current() == &m_diary)
        ombrel::DiaryContext::setCurrent(nullptr);
}

void Integrations::start()
{
    // Later calls do nothing, so the service is started once.
    if (m_started)
        return;
    m_started = true;
    // Set before init, so anything init does finds the navigator ready.
    m_navigator->ready = true;
    m_deepLinks->init();
}

void Integrations::argumentsHandedOver(const QStringList &arguments)
{
    m_listener->deliverArguments(arguments);
}

void Integrations::openLink(const QString &link)
{
    m_deepLinks->openLink(link);
}

} // namespace zelto::app
