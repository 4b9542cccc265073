#pragma once

#include "core/services/ombrel/diary_api.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantMap>

#include <functional>

namespace zelto::ombrel {

// What the diary's tab pages share: the client and the signed-in user they are handed, the role
// test, the clock that says what "today" is, and the shown request of the page. Each load gets a
// new number and becomes the shown one; an older request that ends later is dropped, and so is
// every answer that arrives after the page has gone ("still shown" = the controller lives).
// The first load starts once the view is complete and the client is there.
class DiaryTabController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(zelto::ombrel::DiaryApi *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QVariantMap user READ userMap WRITE setUser NOTIFY changed)
    Q_PROPERTY(bool teacher READ teacher NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    using Clock = std::function<QDateTime()>;

    explicit DiaryTabController(QObject *parent = nullptr);

    DiaryApi *api() const { return m_api; }
    void setApi(DiaryApi *api);
    QVariantMap userMap() const { return m_user.toVariantMap(); }
    const QJsonObject &user() const { return m_user; }
    void setUser(const QVariantMap &user);
    void setUser(const QJsonObject &user);
    // Teacher: the role "teacher"; anyone else is a pupil.
    bool teacher() const;
    // What "now" is (tests fix it); the local clock by default.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    QString error() const { return m_error; }
    // Requests of this page still on their way, the shown one and older ones.
    int pendingRequests() const { return m_pending; }
    // The shown request's answer (empty while loading or after a failure).
    const QJsonObject &answer() const { return m_answer; }

    // Marks the page complete; the first load starts as soon as the client is there too.
    void start();
    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void apiChanged();
    void changed();
    // A notice for the diary's snack bar.
    void snack(const QString &text);

protected:
    // The page's first request (the view is complete and the client is set).
    virtual void firstLoad() {}
    // Makes `request` the shown one: the page shows the loading state until it ends, then its
    // answer or its error, unless a newer request has been shown meanwhile.
    void show(QCoro::Task<QJsonObject> request);
    // The text of the exception being handled, for the snack bar.
    static QString currentErrorText();

private:
    void startWhenReady();
    QCoro::Task<> await(int number, QCoro::Task<QJsonObject> request);

    QPointer<DiaryApi> m_api;
    QJsonObject m_user;
    Clock m_clock;
    bool m_complete = false;
    bool m_started = false;
    int m_shown = 0;
    int m_pending = 0;
    bool m_loading = false;
    bool m_failed = false;
    QString m_error;
    QJsonObject m_answer;
};

} // namespace zelto::ombrel
