#pragma once

#include "core/services/ombrel/diary_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace zelto::ombrel {

struct DiaryContext;

// The diary's main screen once signed in: the tabs of the user's role, the selected tab, the
// profile menu's texts and the way to the web diary (biometric check or a typed password, then
// the web page with the derived password). DiaryShell.qml creates one.
class DiaryShellController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap user READ user WRITE setUser NOTIFY userChanged)
    Q_PROPERTY(qint64 zeltoUserId READ zeltoUserId WRITE setZeltoUserId NOTIFY inputChanged)
    Q_PROPERTY(QString zeltoToken READ zeltoToken WRITE setZeltoToken NOTIFY inputChanged)
    Q_PROPERTY(bool teacher READ teacher NOTIFY userChanged)
    Q_PROPERTY(QString name READ name NOTIFY userChanged)
    Q_PROPERTY(QString roleText READ roleText NOTIFY userChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY userChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
    Q_PROPERTY(QString webLabel READ webLabel NOTIFY openingChanged)

public:
    static constexpr auto BiometricReason = "Подтвердите вход в веб-дневник";

    explicit DiaryShellController(QObject *parent = nullptr);

    void setContext(const DiaryContext *context) { m_context = context; }

    // Teacher: the role "teacher"; anyone else is a pupil.
    static bool isTeacher(const QJsonObject &user);
    // full_name, else login, else "Пользователь".
    static QString nameOf(const QJsonObject &user);
    // The tab pages of a role, in order: {key, label, icon, subtitle}.
    static QVariantList tabsFor(bool teacher);

    QVariantMap user() const { return m_user.toVariantMap(); }
    void setUser(const QVariantMap &user);
    qint64 zeltoUserId() const { return m_zeltoUserId; }
    void setZeltoUserId(qint64 id);
    QString zeltoToken() const { return m_zeltoToken; }
    void setZeltoToken(const QString &token);
    bool teacher() const { return isTeacher(m_user); }
    QString name() const { return nameOf(m_user); }
    QString roleText() const;
    QVariantList tabs() const { return tabsFor(teacher()); }
    int selectedIndex() const { return m_selectedIndex; }
    QString subtitle() const;
    bool opening() const { return m_opening; }
    QString webLabel() const;

    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void openWebDiary();
    // The view's answer to passwordRequested: the typed text, or none (null / undefined).
    Q_INVOKABLE void passwordDialogClosed(const QVariant &password);
    // The view's report that the web page opened by webDiaryRequested was closed.
    Q_INVOKABLE void webDiaryClosed();

signals:
    void userChanged();
    void inputChanged();
    void selectedIndexChanged();
    void openingChanged();
    void snack(const QString &text);
    void passwordRequested();
    void passwordAnswered(std::optional<QString> password);
    void webDiaryRequested(const QString &url);
    void webDiaryFinished();

private:
    QCoro::Task<> runOpenWebDiary();
    QCoro::Task<bool> authenticateBiometrics();
    QCoro::Task<std::optional<QString>> askPassword();
    void setOpening(bool opening);

    const DiaryContext *m_context = nullptr;
    QJsonObject m_user;
    qint64 m_zeltoUserId = 0;
    QString m_zeltoToken;
    int m_selectedIndex = 0;
    bool m_opening = false;
};

} // namespace zelto::ombrel
