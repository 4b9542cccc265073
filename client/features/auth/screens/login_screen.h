#pragma once

#include "core/api/server_settings.h"
#include "core/providers/auth_notifier.h"
#include "features/auth/screens/connection_probe.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <optional>

namespace zelto::auth {

// The sign-in screen's state and flows: the connection check that decides which of the four
// views shows, the form's fields, and the sign-in with its notices and navigation.
// LoginScreen.qml creates one; it is "still shown" for as long as it lives.
class LoginScreenController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(View view READ view NOTIFY stateChanged)
    Q_PROPERTY(bool checkingConnection READ checkingConnection NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY stateChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)

public:
    enum View { Checking, PossibleBan, NetworkError, Form };
    Q_ENUM(View)

    // Takes the sign-in holder and the service host from AppContext when there is one.
    explicit LoginScreenController(QObject *parent = nullptr);
    ~LoginScreenController() override;

    // The view for a state of the check; the first rule that holds wins.
    static View viewFor(bool checking, std::optional<int> apiStatus, bool apiReachable,
                        bool webSocketReachable);

    void setAuth(providers::AuthNotifier *auth) { m_auth = auth; }
    void setServerSettings(api::ServerSettings settings) { m_settings = std::move(settings); }
    void setTimeouts(ProbeTimeouts timeouts) { m_timeouts = timeouts; }

    // The creation work: the check, and a refused sign-in's reason when the screen that sent
    // it has gone. The view runs it when it is complete; tests call it after injecting fakes.
    void start();

    View view() const;
    bool checkingConnection() const { return m_checking; }
    bool apiReachable() const { return m_apiReachable; }
    bool webSocketReachable() const { return m_webSocketReachable; }
    std::optional<int> apiStatusCode() const { return m_apiStatus; }
    bool loading() const { return m_loading; }
    bool passwordHidden() const { return m_passwordHidden; }
    QString login() const { return m_login; }
    QString password() const { return m_password; }
    void setLogin(const QString &login);
    void setPassword(const QString &password);

    Q_INVOKABLE void checkConnection();
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void openRegistration();

    // The red notice of the form: error icon, error red at 95 %, standard duration.
    void showError(const QString &message);

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void stateChanged();
    void loginChanged();
    void passwordChanged();

private:
    QCoro::Task<> runCheck();
    QCoro::Task<> runSignIn(QString login, QString password);

    QPointer<providers::AuthNotifier> m_auth;
    api::ServerSettings m_settings;
    ProbeTimeouts m_timeouts;

    bool m_started = false;
    bool m_checking = true;
    bool m_probeRunning = false;
    bool m_apiReachable = false;
    bool m_webSocketReachable = false;
    std::optional<int> m_apiStatus;
    bool m_loading = false;
    bool m_passwordHidden = true;
    QString m_login;
    QString m_password;
};

} // namespace zelto::auth
