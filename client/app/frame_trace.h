#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class QQmlApplicationEngine;
class QQuickWindow;

namespace zelto::app {

class ZeltoAppController;

// An opt-in trace for start-up measurements: with ZELTO_TRACE_FRAMES=1 in the environment it
// writes one line at the first frame swapped after the visible screen changed, naming the screen
// and the wall-clock time of the swap. Off, nothing is created and nothing is connected.
class FrameTrace : public QObject
{
    Q_OBJECT
public:
    // Starts tracing the engine's root window when the environment asks for it; the trace lives
    // as long as the window.
    static void attachIfEnabled(QQmlApplicationEngine &engine);

    // The line written for a frame of `screen` swapped at `msecsSinceEpoch`.
    static QString line(const QString &screen, qint64 msecsSinceEpoch);

private:
    explicit FrameTrace(QQuickWindow *window);

    QString currentScreen();
    void frameSwapped();

    QQuickWindow *m_window;
    QPointer<ZeltoAppController> m_gate;
    QPointer<QObject> m_screenController;
    // Written on the GUI thread before each sync, read where the frame is swapped (the render
    // thread with the threaded render loop).
    QMutex m_mutex;
    QString m_pending;
    QString m_synced;
    QString m_reported;
};

} // namespace zelto::app
