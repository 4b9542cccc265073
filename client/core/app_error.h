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
    // A failure the server answered: its HTTP status and the error's code (empty when none).
    AppError(QString message, int status, QString code)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_status(status),
          m_code(std::move(code))
    {}

    const QString &message() const { return m_message; }
    // 0 when no HTTP answer came with the failure.
    int status() const { return m_status; }
    const QString &code() const { return m_code; }
    // The server refused the credentials the request carried (the token is not valid).
    bool isUnauthorized() const
    {
        return m_status == 401 || m_code == QLatin1String("401");
    }
    virtual ~AppError() = default;
    virtual QString toString() const { return QStringLiteral("Exception: ") + m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    int m_status = 0;
    QString m_code;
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
