#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <chrono>
#include <optional>

namespace zelto::providers {
class AuthNotifier;
}

namespace zelto::profile {

// The password change screen's fields and flow: checks the three entries in a fixed order,
// sends the change through the sign-in holder, confirms and closes itself.
// PasswordScreen.qml creates one; it is "still shown" for as long as it lives.
class PasswordScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY stateChanged)
    Q_PROPERTY(bool showCurrentPassword READ showCurrentPassword NOTIFY stateChanged)
    Q_PROPERTY(bool showNewPassword READ showNewPassword NOTIFY stateChanged)
    Q_PROPERTY(bool showConfirmPassword READ showConfirmPassword NOTIFY stateChanged)
    Q_PROPERTY(
        QString currentPassword READ currentPassword WRITE setCurrentPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY fieldsChanged)
    Q_PROPERTY(
        QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY fieldsChanged)

public:
    static constexpr int MinLength = 6;
    static constexpr int MaxLength = 128;
    // How long the success notice shows before the screen closes.
    static constexpr std::chrono::milliseconds CloseDelay{700};

    // Takes the sign-in holder from AppContext when there is one.
    explicit PasswordScreenController(QObject *parent = nullptr);

    void setAuth(providers::AuthNotifier *auth) { m_auth = auth; }
    void setCloseDelay(std::chrono::milliseconds delay) { m_closeDelay = delay; }

    // The first failed rule's notice text, or none when the entries may be sent. Passwords are
    // taken exactly as typed; lengths are UTF-16 code units.
    static std::optional<QString> validate(const QString &current, const QString &next,
                                           const QString &confirm);

    bool isSaving() const { return m_isSaving; }
    bool showCurrentPassword() const { return m_showCurrent; }
    bool showNewPassword() const { return m_showNew; }
    bool showConfirmPassword() const { return m_showConfirm; }
    QString currentPassword() const { return m_current; }
    QString newPassword() const { return m_new; }
    QString confirmPassword() const { return m_confirm; }
    void setCurrentPassword(const QString &value);
    void setNewPassword(const QString &value);
    void setConfirmPassword(const QString &value);

    Q_INVOKABLE void changePassword();
    Q_INVOKABLE void toggleShowCurrentPassword();
    Q_INVOKABLE void toggleShowNewPassword();
    Q_INVOKABLE void toggleShowConfirmPassword();
    // The back arrow: closes the page unless a change is under way.
    Q_INVOKABLE void close();

signals:
    void stateChanged();
    void fieldsChanged();

private:
    QCoro::Task<> runChange(QString current, QString next);
    void showError(const QString &message);
    void showSuccess();
    void setSaving(bool saving);

    QPointer<providers::AuthNotifier> m_auth;
    std::chrono::milliseconds m_closeDelay = CloseDelay;
    bool m_isSaving = false;
    bool m_showCurrent = false;
    bool m_showNew = false;
    bool m_showConfirm = false;
    QString m_current;
    QString m_new;
    QString m_confirm;
};

} // namespace zelto::profile
