#pragma once

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace zelto::server {

// Every setting of one server instance. main() fills it from the command line; tests use
// short delays, a cheap password-hash cost and a fake clock.
struct ServerOptions
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8443;  // 0 picks a free port (the chosen one is printed)
    QString dataDir;      // database, uploads, generated certificates
    QString certFile;     // PEM certificate chain; empty: the local CA's certificate
    QString keyFile;      // PEM private key
    // empty: <dataDir>/zelto.sqlite; a file path, or postgresql://user@host[:port]/name
    QString databasePath;
    // The PostgreSQL password (from a file or the environment, never the command line); empty:
    // libpq's own PGPASSWORD and password file.
    QString databasePassword;
    // PostgreSQL: sessions of the pool that runs the one-row reads of every request (a poll's
    // session and membership) without blocking the event loop. SQLite has no pool.
    int databaseConnections = 2;
    // Statements in flight on one of those sessions at most; 0: the pool's own default (the
    // tests set it to see the queue fill).
    int databasePipelineDepth = 0;
    // redis://host[:port] or unix:/path: instances sharing a PostgreSQL store tell each other
    // of changes and presence through it. Empty: this instance is alone.
    QString redisUrl;
    bool seedDemo = false;
    // The key the stand-in GIF search asks for; empty: every GIF search is refused.
    QString gifsApiKey;
    // Every commit waits for the disk (SQLite synchronous=FULL), so an acknowledged write
    // survives a power loss too. Off, commits survive a crash of the process but not of the
    // machine; tests that do not test durability turn it off for speed.
    bool durableCommits = true;

    qint64 uploadLimitBytes = 50LL * 1024 * 1024;
    qint64 jsonBodyLimitBytes = 1024 * 1024;

    // Argon2id cost. The defaults are libsodium's interactive setting; tests pass the minimum.
    unsigned long long passwordOpsLimit = 2;
    size_t passwordMemLimit = 64 * 1024 * 1024;

    QString appVersion = QStringLiteral("1.0.0");
    QString downloadUrl; // empty: https://<Host of the request>/zelto/get-zelto.php

    std::chrono::milliseconds webSocketAuthTimeout{10'000};
    std::chrono::milliseconds webSocketPingInterval{30'000};
    // A WebSocket peer that takes none of what waits for it this long is dropped.
    std::chrono::milliseconds webSocketWriteStall{60'000};

    // Connections. 0 connections: from the descriptor limit read at start.
    int maxConnections = 0;
    int maxConnectionsPerAddress = 64;
    int headTimeoutMs = 30'000;  // a request head (and the TLS handshake) from its first byte
    int idleTimeoutMs = 120'000; // a keep-alive connection between requests
    // A body must average bodyMinRate bytes per second once bodyGraceMs have passed.
    int bodyGraceMs = 10'000;
    qint64 bodyMinRate = 1024;
    // Proxies (the load balancer) whose X-Forwarded-For is believed.
    QList<QHostAddress> trustedProxies;

    // Password hashes waiting or running at once, in all and per address; registrations per
    // address in a window of time.
    int maxPendingHashes = 16;
    int maxPendingHashesPerAddress = 2;
    int registrationsPerAddress = 30;
    std::chrono::milliseconds registrationWindow{3'600'000};

    // Failed sign-ins for one login: after this many in a row each further attempt waits for a
    // back-off that doubles from the base delay up to the maximum.
    int loginFailuresBeforeDelay = 5;
    std::chrono::milliseconds loginBaseDelay{1'000};
    std::chrono::milliseconds loginMaxDelay{300'000};

    bool logRequests = true;

    // The school diary. The link token and the password prefix are the values the client is
    // configured with; both empty: the web diary signs in with diary passwords only and
    // linking to messenger accounts is off.
    QString diaryLinkToken;
    QString diaryPasswordPrefix;
    // Passwords derived from the configuration and a messenger user id can be computed by
    // anyone who knows those values: accepted for the web diary only when this is set, and
    // only for a diary account linked to that messenger account.
    bool diaryAcceptDerivedPasswords = false;
    std::chrono::milliseconds diaryLinkRequestLifetime{10 * 60'000};
    std::chrono::milliseconds diaryWebSessionLifetime{12 * 3600'000};

    // Wall clock in milliseconds since the epoch (UTC).
    std::function<qint64()> clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
};

} // namespace zelto::server
