#pragma once

#include "features/profile/screens/avatar_image.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>

#include <optional>

namespace zelto::providers {
class AuthNotifier;
}

namespace zelto::profile {

// The profile editing screen's fields and flows: the nickname and login with their checks and
// the save, and the new avatar picture (picked by the view's file dialog, prepared here, then
// uploaded). EditProfileScreen.qml creates one; it is "still shown" for as long as it lives.
class EditProfileScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname NOTIFY fieldsChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY fieldsChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY stateChanged)
    Q_PROPERTY(bool isUploadingAvatar READ isUploadingAvatar NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY userChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY userChanged)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)

public:
    static constexpr int MaxLength = 32;

    // Takes the sign-in holder from AppContext when there is one.
    explicit EditProfileScreenController(QObject *parent = nullptr);

    // Also fills the fields from the signed-in user, the first time a holder is given.
    void setAuth(providers::AuthNotifier *auth);
    void setAvatarLimits(AvatarLimits limits) { m_limits = limits; }

    // The first failed rule's notice text for the trimmed values, or none when they may be
    // saved. Lengths are UTF-16 code units.
    static std::optional<QString> validate(const QString &nickname, const QString &login);

    // What the fields count and stop at: characters as the user sees them (an emoji with its
    // modifiers is one), not code units.
    Q_INVOKABLE static int characterCount(const QString &text);
    Q_INVOKABLE static QString limitCharacters(const QString &text, int limit = MaxLength);

    QString nickname() const { return m_nickname; }
    QString login() const { return m_login; }
    void setNickname(const QString &value);
    void setLogin(const QString &value);
    bool isSaving() const { return m_isSaving; }
    bool isUploadingAvatar() const { return m_isUploadingAvatar; }
    bool busy() const { return m_isSaving || m_isUploadingAvatar; }
    QString avatarUrl() const;
    QString displayName() const;
    int maxLength() const { return MaxLength; }

    Q_INVOKABLE void saveProfile();
    // The picture the view's file dialog returned; an empty address means nothing was picked.
    Q_INVOKABLE void changeAvatar(const QUrl &picked);
    Q_INVOKABLE void openPasswordScreen();
    // The back arrow: closes the page unless the screen is busy.
    Q_INVOKABLE void close();

signals:
    void fieldsChanged();
    void stateChanged();
    void userChanged();

private:
    QCoro::Task<> runSave(QString nickname, QString login);
    QCoro::Task<> runAvatarUpload(QString path);
    void showError(const QString &message);
    void showConfirmation(const QString &message);

    QPointer<providers::AuthNotifier> m_auth;
    AvatarLimits m_limits;
    bool m_filled = false;
    QString m_nickname;
    QString m_login;
    bool m_isSaving = false;
    bool m_isUploadingAvatar = false;
};

} // namespace zelto::profile
