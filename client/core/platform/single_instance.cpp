#include "core/platform/single_instance.h"

#include "core/log.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace zelto::platform {

namespace {

// Reply of the running instance once it has the arguments.
constexpr char Accepted = 'A';
// A hand-over is a few short arguments; anything larger is not one of ours.
constexpr qint64 MaxMessageBytes = 64 * 1024;

QByteArray encode(const QStringList &arguments)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << arguments;
    QByteArray message;
    QDataStream frame(&message, QIODevice::WriteOnly);
    frame.setVersion(QDataStream::Qt_6_4);
    frame << quint32(payload.size());
    message.append(payload);
    return message;
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent), m_name(std::move(name))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &profile)
{
    const QString base = profile.isEmpty() ? QStringLiteral("zelto")
                                           : QStringLiteral("zelto-profile-") + profile;
#ifdef Q_OS_WIN
    QString user = qEnvironmentVariable("USERNAME");
    user.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return base + QLatin1Char('-') + user;
#else
    // XDG_RUNTIME_DIR, or a private folder Qt makes in the temporary folder without it.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(base + QStringLiteral(".socket"));
#endif
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments, int timeoutMs)
{
    // Two tries: when two starts race, the one that loses the listen connects to the winner.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool connected = false;
        if (handOver(arguments, timeoutMs, &connected))
            return Role::Secondary;
        if (connected) {
            // Someone listens but did not take the arguments: leave it alone.
            zlog(QStringLiteral("⚠️ The running Zelto did not take the arguments: starting on its own"));
            return Role::Alone;
        }
        if (listen())
            return Role::Primary;
    }
    zlog(QStringLiteral("⚠️ Cannot listen on %1 (%2): starting on its own")
             .arg(m_name, m_server ? m_server->errorString() : QString()));
    return Role::Alone;
}

bool SingleInstance::handOver(const QStringList &arguments, int timeoutMs, bool *connected)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    *connected = true;
    socket.write(encode(arguments));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char reply = 0;
    socket.getChar(&reply);
    socket.disconnectFromServer();
    return reply == Accepted;
}

bool SingleInstance::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        // Only this user may connect (the runtime folder already is private on Linux).
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    }
    if (m_server->listen(m_name))
        return true;
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // Nobody answered on this name a moment ago: the socket is a crashed instance's.
        // Remove it; if a live instance just took the name, the next hand-over reaches it.
        QLocalServer::removeServer(m_name);
        if (m_server->listen(m_name))
            return true;
    }
    return false;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->property("done").toBool())
                return;
            QDataStream in(socket);
            in.setVersion(QDataStream::Qt_6_4);
            in.startTransaction();
            quint32 size = 0;
            in >> size;
            if (in.status() == QDataStream::Ok && size > MaxMessageBytes) {
                in.abortTransaction();
                socket->abort();
                return;
            }
            QStringList arguments;
            in >> arguments;
            if (!in.commitTransaction())
                return; // wait for the rest
            socket->setProperty("done", true);
            socket->putChar(Accepted);
            socket->flush();
            emit argumentsReceived(arguments);
        });
    }
}

} // namespace zelto::platform
