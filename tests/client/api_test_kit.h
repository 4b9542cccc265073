#pragma once

// Shared pieces of the ApiClient tests: running a coroutine to its end (result or error),
// capturing log lines, and the friend that reaches ApiClient's private transport.

#include "core/api/api_client.h"
#include "core/app_error.h"
#include "support/log_capture.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zelto::api {

// Declared a friend by ApiClient: the tests' way to its private transport.
struct ApiClientTestAccess
{
    using Fields = ApiClient::JsonFields;

    static QCoro::Task<QJsonObject> request(ApiClient &client, QString method, QUrl url,
                                            std::optional<Fields> body = std::nullopt)
    {
        return client.request(std::move(method), std::move(url), std::move(body));
    }
    static QCoro::Task<QHash<QString, QString>> headers(ApiClient &client)
    {
        return client.headers();
    }
    static QUrl apiUrl(const ApiClient &client, const ServerSettings::Query &query)
    {
        return client.apiUrl(query);
    }
};

} // namespace zelto::api

namespace zelto::test {

// How a coroutine ended: its value, or the error it raised, or neither while it still runs.
template <typename T> struct Outcome
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;

    bool ok() const { return done && !error; }
    // The AppError's message, or a marker text for anything else.
    QString errorText() const
    {
        if (!error)
            return QStringLiteral("<no error>");
        try {
            std::rethrow_exception(error);
        } catch (const AppError &e) {
            return e.message();
        } catch (...) {
            return QStringLiteral("<not an AppError>");
        }
    }
    bool isNetworkError() const
    {
        if (!error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const NetworkError &) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

namespace detail {

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, Outcome<T> *outcome, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = std::monostate{};
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}

} // namespace detail

// Runs the event loop until the task ends (or the time is up, leaving done false). Unlike
// QCoro::waitFor this also returns when the task raises.
template <typename T> Outcome<T> run(QCoro::Task<T> &&task, int timeoutMs = 10000)
{
    Outcome<T> outcome;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    detail::drive(std::move(task), &outcome, &loop);
    if (!outcome.done)
        loop.exec();
    return outcome;
}

} // namespace zelto::test
