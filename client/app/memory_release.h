#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class QQuickWindow;

namespace zelto::app {

// Gives the memory a closed screen leaves free back to the system. The allocator keeps freed
// blocks for reuse, and a room's pictures, textures and layers lie scattered among blocks that
// stay in use, so they would stay resident after the room has gone. A moment after a screen
// closes (time for the render thread to delete its textures and for the pictures to leave the
// cache), the allocator is asked to return every free page; closing several screens in a row
// asks once.
//
// The same is done once a screen has settled: building a screen and drawing its first frames
// (shader programs, glyphs, layers, the list's first answer) leaves freed blocks behind in the
// main thread's and the render thread's allocation areas. After a screen change the watched
// window's frames are followed until none has come for a moment, and then the free pages are
// returned once; later frames of the same screen do not ask again, so an idle program stays
// idle and a screen that animates is not trimmed over and over.
class MemoryRelease : public QObject
{
    Q_OBJECT
public:
    static MemoryRelease *instance();

    // A screen that held pictures or layers has closed.
    void screenClosed();

    // Follows `window`'s frames for the settling described above (one window at a time); the
    // screen it shows now counts as changed.
    void watch(QQuickWindow *window);
    // Another screen is shown: free memory is returned once its frames have settled.
    void screenChanged();
    // Waiting for the frames of a changed screen to stop.
    bool isSettling() const { return m_settle.isActive(); }
    void setSettleDelay(std::chrono::milliseconds delay) { m_settle.setInterval(delay); }
    static constexpr std::chrono::milliseconds defaultSettleDelay{1000};

    // How the memory is handed back (tests count the calls) and how long after the last close.
    void setRelease(std::function<void()> release) { m_release = std::move(release); }
    void setDelay(std::chrono::milliseconds delay) { m_timer.setInterval(delay); }
    bool isPending() const { return m_timer.isActive(); }

    // Returns the allocator's free pages to the system (nothing where the allocator has no such
    // call).
    static void releaseFreeMemory();

    // Called once at start, before other threads exist: blocks of 1 MiB and more (decoded
    // pictures, their scaled copies, texture uploads) get pages of their own that go back to the
    // system when freed. By default glibc raises that limit to the largest block freed so far
    // (up to 32 MiB), so after the first picture every later one was carved out of a thread's
    // allocation area and its pages stayed there, resident, after it was freed.
    static void keepLargeBlocksSeparate();
    static constexpr int largeBlockBytes = 1024 * 1024;

private:
    MemoryRelease();
    void frameDrawn();
    void settled();

    QTimer m_timer;
    QTimer m_settle;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frames;
    std::function<void()> m_release = releaseFreeMemory;
};

} // namespace zelto::app
