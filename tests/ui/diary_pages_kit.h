#pragma once

// Shared pieces of the diary page tests: a scripted diary server with a client signed in to it,
// matching requests by route, and answering with JSON written as text.

#include "core/services/ombrel/diary_api.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

namespace zelto::test {

struct DiaryPagesFixture
{
    TestServer server;
    FakeSecureStore store;
    ombrel::DiaryApi api{ombrel::DiaryApi::endpointFor(server.host()), server.clientSsl(), &store,
                         nullptr, std::chrono::milliseconds(5000)};

    DiaryPagesFixture() { store.setValue(QStringLiteral("school_diary_api_token"), QStringLiteral("tok")); }

    static Match route(QByteArray method, const QString &route)
    {
        Match m = Match::at(std::move(method), QString::fromLatin1(ombrel::DiaryApi::ApiPath));
        m.query = {{QStringLiteral("route"), route}};
        return m;
    }
    static Answer json(const char *body, int status = 200)
    {
        return Answer::raw(status, QByteArray(body), {{"Content-Type", "application/json"}});
    }
    void answer(QByteArray method, const QString &r, const char *body, int status = 200)
    {
        server.enqueue(route(std::move(method), r), json(body, status));
    }
    QList<RecordedRequest> sent(QByteArray method, const QString &r) const
    {
        return server.requestsMatching(route(std::move(method), r));
    }
};

// Counts the answers the client has finished reading, so a test can tell when a late answer has
// been taken in.
inline std::unique_ptr<QSignalSpy> finishedReplies(ombrel::DiaryApi &api)
{
    return std::make_unique<QSignalSpy>(api.findChild<QNetworkAccessManager *>(),
                                        &QNetworkAccessManager::finished);
}

inline bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace zelto::test
