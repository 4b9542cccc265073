#pragma once

#include <QObject>
#include <QString>

namespace zelto::platform {

// Shows a notice on the desktop, outside the program's window.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // `key` names what the notice is about (a room code): a newer notice with the same key
    // replaces the older one, and activated() gives the key back when the user clicks it.
    virtual void show(const QString &title, const QString &body, const QString &key) = 0;

signals:
    void activated(const QString &key);
};

} // namespace zelto::platform
