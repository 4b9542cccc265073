#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace zelto::test {

// Runs the event loop until `done` holds or `timeoutMs` has passed, checking every `pollMs`;
// true when `done` held. Unlike QTest::qWaitFor it does not sleep between rounds, so a request
// that needs several rounds of the loop (client write, server read, server write, client read)
// is not slowed to 10 ms per round.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10'000, int pollMs = 1)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool result = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            result = true;
            loop.quit();
        } else if (clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(pollMs);
    loop.exec();
    return result;
}

} // namespace zelto::test
