#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace zelto::providers {
class AuthNotifier;
}

namespace zelto::auth {

// The registration screen's fields and flow: checks that every field is filled, registers
// through the sign-in holder (which then signs in), and moves on or shows the reason.
// RegisterScreen.qml creates one; it is "still shown" for as long as it lives.
class RegisterScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY fieldsChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)

public:
    // Takes the sign-in holder from AppContext when there is one.
    explicit RegisterScreenController(QObject *parent = nullptr);

    void setAuth(providers::AuthNotifier *auth) { m_auth = auth; }

    bool loading() const { return m_loading; }
    QString login() const { return m_login; }
    QString name() const { return m_name; }
    QString password() const { return m_password; }
    void setLogin(const QString &login);
    void setName(const QString &name);
    void setPassword(const QString &password);

    // Runs the registration unless one is running already (Enter in the password field).
    Q_INVOKABLE void submit();
    Q_INVOKABLE void openSignIn();

signals:
    void loadingChanged();
    void fieldsChanged();

private:
    QCoro::Task<> runRegistration(QString login, QString name, QString password);
    void showError(const QString &message);
    void setLoading(bool loading);

    QPointer<providers::AuthNotifier> m_auth;
    bool m_loading = false;
    QString m_login;
    QString m_name;
    QString m_password;
};

} // namespace zelto::auth
