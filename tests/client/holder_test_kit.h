#pragma once

// Shared pieces of the state holder tests: a scripted server with a store and the settings
// that point at it, running a coroutine to its end, recording published states, capturing
// log lines, and JSON builders for messages and rooms.

#include "core/api/api_client.h"
#include "core/api/server_settings.h"
#include "core/app_error.h"
#include "support/fake_secure_store.h"
#include "support/log_capture.h"
#include "support/test_server.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

namespace zelto::test {

// A TestServer, an in-memory store and the settings that reach the server through its CA.
struct HolderFixture
{
    TestServer server;
    FakeSecureStore store;

    api::ServerSettings settings() const { return {server.host(), server.clientSsl()}; }
    void signIn(const QString &token = QStringLiteral("tok-1"))
    {
        store.setValue(QString::fromLatin1(api::ApiClient::TokenKey), token);
    }
    std::optional<QString> token() const
    {
        return store.value(QString::fromLatin1(api::ApiClient::TokenKey));
    }
};

// Settings for a host where nothing listens: every request fails with "connection refused".
inline api::ServerSettings unreachableSettings()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return {QStringLiteral("127.0.0.1:%1").arg(port), QSslConfiguration::defaultConfiguration()};
}

// How a coroutine ended: its value or the error it raised; done stays false while it runs.
template <typename T> struct Outcome
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;

    QString errorMessage() const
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
};

namespace detail {
template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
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
}
} // namespace detail

// A coroutine started now and followed to its end without blocking; wait() runs the event
// loop until it has ended.
template <typename T> class Started
{
public:
    explicit Started(QCoro::Task<T> &&task) : m_outcome(std::make_shared<Outcome<T>>())
    {
        detail::drive(std::move(task), m_outcome);
    }
    bool done() const { return m_outcome->done; }
    const Outcome<T> &outcome() const { return *m_outcome; }
    bool wait(int timeoutMs = 5000) const
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (m_outcome->done)
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!m_outcome->done)
            loop.exec();
        return m_outcome->done;
    }
    // The value after wait(); a default value when the task did not end with one.
    typename Outcome<T>::Value value() const
    {
        return m_outcome->value.value_or(typename Outcome<T>::Value{});
    }

private:
    std::shared_ptr<Outcome<T>> m_outcome;
};

template <typename T> Outcome<T> run(QCoro::Task<T> &&task, int timeoutMs = 5000)
{
    Started<T> started(std::move(task));
    started.wait(timeoutMs);
    return started.outcome();
}

// Runs the event loop for a while (to show that nothing happens meanwhile).
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds or the time is up.
inline bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!condition())
        loop.exec();
    return condition();
}

// Copies of every state a holder published, in order.
template <typename Holder, typename State> class StateLog
{
public:
    explicit StateLog(Holder *holder) : m_holder(holder)
    {
        QObject::connect(holder, &Holder::stateChanged, &m_context,
                         [this] { m_states.append(m_holder->state()); });
    }
    const QList<State> &states() const { return m_states; }
    qsizetype size() const { return m_states.size(); }
    const State &last() const { return m_states.last(); }
    void clear() { m_states.clear(); }

private:
    Holder *m_holder;
    QObject m_context;
    QList<State> m_states;
};

// --- JSON builders ---

inline QJsonObject reactionJson(const QString &emoji, qint64 userId, const QString &nick)
{
    return {{"reaction", emoji}, {"user_id", userId}, {"nick", nick}};
}

inline QJsonObject messageJson(qint64 id, const QString &content, const QJsonObject &extra = {})
{
    QJsonObject message{{"id", id},
                        {"user_id", 7},
                        {"nick", "Ann"},
                        {"type", "text"},
                        {"content", content},
                        {"created_at", "2024-05-01 10:00:00"},
                        {"reactions", QJsonArray()}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        message.insert(it.key(), it.value());
    return message;
}

inline QJsonObject messagesData(const QJsonArray &messages)
{
    return {{"messages", messages}};
}

inline QJsonObject roomJson(const QString &code, const QString &name = {})
{
    QJsonObject room{{"code", code}, {"type", "group"}, {"unread_count", 0}};
    if (!name.isEmpty())
        room.insert("name", name);
    return room;
}

inline QJsonObject roomsData(const QJsonArray &rooms)
{
    return {{"rooms", rooms}};
}

inline QJsonObject userJson(qint64 id, const QString &login, const QString &nick = {})
{
    return {{"id", id}, {"login", login}, {"nick", nick.isEmpty() ? login : nick}};
}

} // namespace zelto::test
