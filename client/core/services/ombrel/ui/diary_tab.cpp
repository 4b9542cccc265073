/*
 * Provides the base behaviour of the diary tab pages. The first load runs once, after both
 * componentComplete and an api are present, in either order. Each shown request gets a rising
 * number; its answer, error and loading state replace the page's state only if no newer request
 * was shown in the meantime. A count of unfinished requests is kept.
 */
#include "core/services/ombrel/ui/diary_tab.h"

#include "core/services/ombrel/diary_readers.h"

#include <exception>

namespace zelto::ombrel {

DiaryTabController::DiaryTabController(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTime(); })
{}

void DiaryTabController::setApi(DiaryApi *api)
{
    if (m_api == api)
        return;
    m_api = api;
    emit apiChanged();
    startWhenReady();
}

void DiaryTabController::setUser(const QVariantMap &user)
{
    setUser(QJsonObject::fromVariantMap(user));
}

void DiaryTabController::setUser(const QJsonObject &user)
{
    if (m_user == user)
        return;
    m_user = user;
    emit changed();
}

bool DiaryTabController::teacher() const
{
    return m_user.value(QLatin1String("role")).toString() == QLatin1String("teacher");
}

void DiaryTabController::start()
{
    m_complete = true;
    startWhenReady();
}

// m_started makes firstLoad run at most once, even if the api is later replaced.
void DiaryTabController::startWhenReady()
{
    if (!m_complete || m_started || !m_api)
        return;
    m_started = true;
    firstLoad();
}

// The state is reset and announced before the request is awaited. The coroutine from await is not
// itself awaited here, so show returns while the request is still running.
void DiaryTabController::show(QCoro::Task<QJsonObject> request)
{
    const int number = ++m_shown;
    m_loading = true;
    m_failed = false;
    m_error.clear();
    m_answer = {};
    emit changed();
    await(number, std::move(request));
}

// If requests 1 and 2 are shown and 1 finishes last, it sees number 1 against m_shown 2, and its
// result is discarded. Its pending count is still released.
QCoro::Task<> DiaryTabController::await(int number, QCoro::Task<QJsonObject> request)
{
    QPointer self(this);
    ++m_pending;
    QJsonObject answer;
    QString error;
    bool failed = false;
    try {
        answer = co_await std::move(request);
    } catch (...) {
        failed = true;
        error = errorText(std::current_exception());
    }
    // Once the controller is gone its counters no longer exist, so the count is left untouched.
    if (!self)
        co_return; // the page has gone
    --m_pending;
    if (number != m_shown)
        co_return; // a newer request is shown
    m_loading = false;
    m_failed = failed;
    m_error = error;
    m_answer = answer;
    emit changed();
}

// Only meaningful inside a catch handler, where std::current_exception refers to the exception
// being handled.
QString DiaryTabController::currentErrorText()
{
    return errorText(std::current_exception());
}

} // namespace zelto::ombrel
