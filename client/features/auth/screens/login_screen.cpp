#include "features/auth/screens/login_screen.h"

#include "app/app_context.h"
#include "app/navigator.h"
#include "app/notices.h"
#include "config/palette.h"
#include "core/log.h"
#include "core/providers/auth_notifier.h"

namespace zelto::auth {

namespace {

// A sign-in whose screen may be gone before the answer comes: the gate swaps its home view
// for the progress page while the holder is loading, and builds a new sign-in screen when a
// refusal ends the loading. That new screen shows the reason once, in place of the old one.
struct PendingSignIn
{
    bool active = false;
    QPointer<LoginScreenController> from;
};

PendingSignIn &pendingSignIn()
{
    static PendingSignIn pending;
    return pending;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

LoginScreenController::LoginScreenController(QObject *parent) : QObject(parent)
{
    if (auto *context = app::AppContext::instance()) {
        m_auth = context->providers()->auth();
        m_settings = context->serverSettings();
    }
}

LoginScreenController::~LoginScreenController() = default;

LoginScreenController::View LoginScreenController::viewFor(bool checking,
                                                           std::optional<int> apiStatus,
                                                           bool apiReachable,
                                                           bool webSocketReachable)
{
    if (checking)
        return Checking;
    if (apiStatus == 403)
        return PossibleBan;
    if (apiReachable || webSocketReachable)
        return Form;
    return NetworkError;
}

LoginScreenController::View LoginScreenController::view() const
{
    return viewFor(m_checking, m_apiStatus, m_apiReachable, m_webSocketReachable);
}

void LoginScreenController::start()
{
    if (m_started)
        return;
    m_started = true;

    PendingSignIn &pending = pendingSignIn();
    if (pending.active && !pending.from && m_auth) {
        const providers::AuthState &state = m_auth->state();
        if (!state.isLoading()) {
            pending = {};
            if (state.hasError())
                showError(state.errorOrEmpty());
        }
    }
    checkConnection();
}

void LoginScreenController::setLogin(const QString &login)
{
    if (login == m_login)
        return;
    m_login = login;
    emit loginChanged();
}

void LoginScreenController::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit passwordChanged();
}

void LoginScreenController::togglePasswordHidden()
{
    m_passwordHidden = !m_passwordHidden;
    emit stateChanged();
}

void LoginScreenController::openRegistration()
{
    if (m_loading)
        return;
    app::Navigator::instance()->push(QStringLiteral("/register"));
}

void LoginScreenController::checkConnection()
{
    // The checking view offers no retry, so this only guards against a doubled call.
    if (m_probeRunning)
        return;
    runCheck();
}

QCoro::Task<> LoginScreenController::runCheck()
{
    QPointer self(this);
    m_probeRunning = true;
    m_checking = true;
    m_apiStatus.reset();
    emit stateChanged();

    const api::ServerSettings settings = m_settings;
    const ProbeTimeouts timeouts = m_timeouts;
    traceStep("probe-start");
    const ApiProbeResult api = co_await probeApi(settings, timeouts);
    const bool webSocket = co_await probeWebSocket(settings, timeouts);
    if (!self)
        co_return;
    traceStep("probe-done");

    m_probeRunning = false;
    m_apiReachable = api.reachable;
    m_webSocketReachable = webSocket;
    m_apiStatus = api.statusCode;
    m_checking = false;
    emit stateChanged();
    zlog(QStringLiteral("🌐 Zelto connection check: API=") + flag(m_apiReachable) +
         QStringLiteral(", API_STATUS=") +
         (m_apiStatus ? QString::number(*m_apiStatus) : QStringLiteral("null")) +
         QStringLiteral(", WS=") + flag(m_webSocketReachable));
}

void LoginScreenController::signIn()
{
    // A second Enter or click while a request runs is ignored.
    if (m_loading)
        return;
    const QString login = m_login.trimmed();
    if (login.isEmpty() || m_password.isEmpty()) {
        showError(QStringLiteral("Введите логин и пароль"));
        return;
    }
    if (!m_auth)
        return;
    m_loading = true;
    emit stateChanged();
    runSignIn(login, m_password);
}

QCoro::Task<> LoginScreenController::runSignIn(QString login, QString password)
{
    QPointer self(this);
    pendingSignIn() = {true, this};
    const bool ok = co_await m_auth->login(login, password);
    PendingSignIn &pending = pendingSignIn();
    if (!self) {
        // A refusal stays pending for the sign-in screen the gate builds next.
        if (ok && pending.active && !pending.from)
            pending = {};
        co_return;
    }
    if (pending.from == this)
        pending = {};

    m_loading = false;
    emit stateChanged();
    if (ok) {
        // The gate's home view is the rooms screen now; close any page above it rather than
        // open a second rooms screen (with its own WebSocket and update check).
        app::Navigator::instance()->popToHome();
        co_return;
    }
    const QString reason = m_auth ? m_auth->state().errorOrEmpty() : QString();
    showError(reason.isEmpty() ? QStringLiteral("Ошибка входа") : reason);
}

void LoginScreenController::showError(const QString &message)
{
    app::Notices *notices = app::Notices::instance();
    notices->hideCurrent();
    notices->show(message, theme::withOpacity(theme::Error, 95), QStringLiteral("error"),
                  app::Notices::DefaultDurationMs, QColor(Qt::white));
}

} // namespace zelto::auth
