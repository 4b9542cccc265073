#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace zelto::platform {

// One running program per user and profile. The first start listens on a local socket named
// after the user and the profile; a later start with the same profile connects to it, hands
// over its arguments (a zelto:// link among them) and is told to exit. A socket left behind by a
// crashed instance answers no connection: it is removed and the new start takes its place.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process is the running instance and receives later starts
        Secondary, // the running instance took the arguments: exit
        Alone,     // neither listening nor handing over worked: run without the hand-over
    };

    // `name` as QLocalServer takes it: serverName() for the program, a test's own otherwise.
    explicit SingleInstance(QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The name for this user and `profile` ("" is the default profile). On Unix, a socket in
    // the user's runtime folder (only the user may enter it); on Windows, a pipe name that
    // carries the user name, as pipes are shared by the whole machine.
    static QString serverName(const QString &profile);

    // Blocks at most about `timeoutMs` for the hand-over; call once, before the event loop runs.
    Role start(const QStringList &arguments, int timeoutMs = 3000);

    const QString &name() const { return m_name; }

signals:
    // A later start's arguments (its program name left out), in order.
    void argumentsReceived(const QStringList &arguments);

private:
    bool handOver(const QStringList &arguments, int timeoutMs, bool *connected);
    bool listen();
    void acceptConnections();

    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace zelto::platform
