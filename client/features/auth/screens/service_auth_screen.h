#pragma once

#include "core/services/service_auth.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QSslConfiguration>

#include <optional>

class QNetworkAccessManager;

namespace zelto::platform {
class UrlLauncher;
}

namespace zelto::auth {

// The screen on which the signed-in user links the account to another service: it fetches the
// service's request description, shows who asks and where the answer goes, and on confirmation
// opens the service's answer address in the browser with the login, the id, a derived password
// and the service's token filled in. ServiceAuthScreen.qml creates one; it is "still shown" for
// as long as it lives.
class ServiceAuthScreenController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString authDataUrl READ authDataUrl WRITE setAuthDataUrl NOTIFY inputChanged)
    Q_PROPERTY(qint64 userId READ userId WRITE setUserId NOTIFY inputChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY inputChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl WRITE setAvatarUrl NOTIFY inputChanged)
    Q_PROPERTY(View view READ view NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool authorizing READ authorizing NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString serviceName READ serviceName NOTIFY stateChanged)
    Q_PROPERTY(QString serviceLogo READ serviceLogo NOTIFY stateChanged)
    Q_PROPERTY(QString answerHost READ answerHost NOTIFY stateChanged)

public:
    enum View { Loading, Error, Request };
    Q_ENUM(View)

    static constexpr auto DefaultError = "Не удалось загрузить данные сервиса";

    explicit ServiceAuthScreenController(QObject *parent = nullptr);
    ~ServiceAuthScreenController() override;

    // Injected by tests; the program takes the service's TLS trust, the configured password
    // prefix and the system browser.
    void setSslConfiguration(const QSslConfiguration &ssl) { m_ssl = ssl; }
    void setPasswordPrefix(const QString &prefix) { m_prefix = prefix; }
    void setUrlLauncher(platform::UrlLauncher *launcher) { m_launcher = launcher; }

    // The creation work (the first load). The view runs it when complete; tests call it.
    void start();

    QString authDataUrl() const { return m_authDataUrl; }
    void setAuthDataUrl(const QString &url);
    qint64 userId() const { return m_userId; }
    void setUserId(qint64 id);
    QString login() const { return m_login; }
    void setLogin(const QString &login);
    QString avatarUrl() const { return m_avatarUrl; }
    void setAvatarUrl(const QString &url);

    View view() const;
    bool loading() const { return m_loading; }
    bool authorizing() const { return m_authorizing; }
    QString errorText() const;
    QString serviceName() const { return m_data ? m_data->serviceName : QString(); }
    QString serviceLogo() const { return m_data ? m_data->serviceLogo : QString(); }
    // The host the answer (with the derived password) goes to.
    QString answerHost() const;

    // The answer address for the loaded request; empty without one.
    QString buildAnswerUrl() const;

    Q_INVOKABLE void loadAuthData();
    Q_INVOKABLE void authorize();
    Q_INVOKABLE void cancel();

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void inputChanged();
    void stateChanged();
    // The screen is to be closed (the view pops it).
    void closeRequested();
    // A notice for the user ("Не удалось открыть браузер: …").
    void notice(const QString &text);

private:
    QCoro::Task<> runLoad();
    platform::UrlLauncher *launcher() const;

    QSslConfiguration m_ssl;
    QString m_prefix;
    platform::UrlLauncher *m_launcher = nullptr;
    QNetworkAccessManager *m_network = nullptr;

    QString m_authDataUrl;
    qint64 m_userId = 0;
    QString m_login;
    QString m_avatarUrl;

    bool m_started = false;
    std::optional<services::ServiceAuthData> m_data;
    bool m_loading = true;
    bool m_authorizing = false;
    std::optional<QString> m_error;
};

} // namespace zelto::auth
