#pragma once

#include <QString>

#include <exception>

namespace zelto {

// The program's plain error value: a message whose text form is "Exception: " + message.
// Transport and operation failures are raised as AppError.
class AppError : public std::exception
{
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const { return m_message; }
    virtual ~AppError() = default;
    virtual QString toString() const { return QStringLiteral("Exception: ") + m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failure of the HTTP or WebSocket client itself (no connection, TLS, refused).
// Its text is the client's own error string, passed through unchanged.
class NetworkError : public AppError
{
public:
    using AppError::AppError;
    QString toString() const override { return message(); }
};

} // namespace zelto
