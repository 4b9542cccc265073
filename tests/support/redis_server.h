#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace zelto::test {

// A throwaway redis-server of one test: a Unix socket in a temporary folder and no TCP port,
// nothing saved to disk, dying with the test process (parent-death signal). Stopped and removed
// when destroyed.
class RedisServer
{
public:
    // The program: ZELTO_REDIS_SERVER, else redis-server on PATH; empty when not installed.
    static QString program();

    RedisServer() = default;
    ~RedisServer();
    RedisServer(const RedisServer &) = delete;
    RedisServer &operator=(const RedisServer &) = delete;

    bool start(QString *error);
    void stop();
    bool isRunning() const;
    // unix:<socket>, as zelto-server's --redis takes it.
    QString url() const { return QStringLiteral("unix:") + socketPath(); }
    QString socketPath() const { return m_dir.path() + QStringLiteral("/redis.sock"); }

private:
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/zelto-redis-XXXXXX")};
    std::unique_ptr<QProcess> m_process;
};

} // namespace zelto::test
