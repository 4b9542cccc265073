#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace zelto::ombrel {

// The diary's one error type. `message` is ready to show to the user as it is; `statusCode` is
// the HTTP status of the answer that failed, none when no answer was received or the failure was
// found before anything was sent.
class ApiException : public std::exception
{
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt)
        : m_message(std::move(message)), m_statusCode(statusCode), m_utf8(m_message.toUtf8())
    {
    }

    const QString &message() const { return m_message; }
    std::optional<int> statusCode() const { return m_statusCode; }
    QString toString() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    std::optional<int> m_statusCode;
    QByteArray m_utf8;
};

} // namespace zelto::ombrel
