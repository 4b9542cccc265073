#pragma once

#include "core/services/ombrel/diary_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantMap>

namespace zelto::ombrel {

struct DiaryContext;

// The diary page's entry: settles the messenger token the web diary needs (the handed service
// token, else the stored one, else the diary link token) before the session gate shows.
// SchoolDiary.qml creates one; "still shown" while it lives.
class SchoolDiaryController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(qint64 userId READ userId WRITE setUserId NOTIFY inputChanged)
    Q_PROPERTY(QString serviceToken READ serviceToken WRITE setServiceToken NOTIFY inputChanged)
    Q_PROPERTY(QString zeltoToken READ zeltoToken NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)

public:
    explicit SchoolDiaryController(QObject *parent = nullptr);

    void setContext(const DiaryContext *context) { m_context = context; }
    // Runs loadToken once; the view runs it when complete, tests after injecting a context.
    void start();

    qint64 userId() const { return m_userId; }
    void setUserId(qint64 id);
    QString serviceToken() const { return m_serviceToken; }
    void setServiceToken(const QString &token);
    QString zeltoToken() const { return m_zeltoToken; }
    bool loading() const { return m_loading; }

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void inputChanged();
    void stateChanged();

private:
    QCoro::Task<> loadToken();

    const DiaryContext *m_context = nullptr;
    qint64 m_userId = 0;
    QString m_serviceToken;
    QString m_zeltoToken;
    bool m_loading = true;
    bool m_started = false;
};

// The diary's own sign-in: restores it from the stored diary token, or leaves the sign-in
// screen to get one; holds the diary client that every diary screen uses.
class SessionGateController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(zelto::ombrel::DiaryApi *api READ api CONSTANT)
    Q_PROPERTY(View view READ view NOTIFY stateChanged)
    Q_PROPERTY(bool restoring READ restoring NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap user READ userMap NOTIFY stateChanged)
    Q_PROPERTY(QString restoreError READ restoreError NOTIFY stateChanged)
    Q_PROPERTY(int session READ session NOTIFY stateChanged)

public:
    enum View { Loading, Retry, Login, Shell };
    Q_ENUM(View)

    explicit SessionGateController(QObject *parent = nullptr);

    // Replaces the context (tests); builds a new client.
    void setContext(const DiaryContext *context);
    void start();

    DiaryApi *api() const { return m_api; }
    View view() const;
    bool restoring() const { return m_restoring; }
    bool signedIn() const { return m_user.has_value(); }
    QVariantMap userMap() const { return m_user ? m_user->toVariantMap() : QVariantMap(); }
    std::optional<QJsonObject> user() const { return m_user; }
    QString restoreError() const { return m_restoreError; }
    // Counts sign-ins, so a new sign-in gets a fresh shell.
    int session() const { return m_session; }

    // Shows the shell for a user the sign-in screen got.
    Q_INVOKABLE void signedIn(const QVariantMap &user);
    void signedIn(const QJsonObject &user);
    // Signs out on the server (failures ignored) and shows the sign-in screen.
    Q_INVOKABLE void signOut();
    // Tries the stored sign-in again after the server could not be reached.
    Q_INVOKABLE void retry();

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void stateChanged();
    void signOutFinished();

private:
    QCoro::Task<> restore();
    QCoro::Task<> signedOut();

    const DiaryContext *m_context = nullptr;
    DiaryApi *m_api = nullptr;
    bool m_started = false;
    bool m_restoring = true;
    std::optional<QJsonObject> m_user;
    QString m_restoreError;
    int m_session = 0;
};

// The diary sign-in screen's state: the two fields, the busy flag and the error banner.
class DiaryLoginController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelto::ombrel::DiaryApi *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool passwordShown READ passwordShown NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)

public:
    explicit DiaryLoginController(QObject *parent = nullptr) : QObject(parent) {}

    DiaryApi *api() const { return m_api; }
    void setApi(DiaryApi *api);
    QString login() const { return m_login; }
    void setLogin(const QString &login);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool busy() const { return m_busy; }
    bool passwordShown() const { return m_passwordShown; }
    QString error() const { return m_error; }

    Q_INVOKABLE void submit();
    Q_INVOKABLE void togglePasswordShown();

signals:
    void apiChanged();
    void fieldsChanged();
    void stateChanged();
    void signedIn(const QVariantMap &user);

private:
    QCoro::Task<> runSubmit(QString login, QString password);

    QPointer<DiaryApi> m_api;
    QString m_login;
    QString m_password;
    bool m_busy = false;
    bool m_passwordShown = false;
    QString m_error;
};

} // namespace zelto::ombrel
