#pragma once

#include <QString>

#include <stdexcept>

namespace zelto::server::http {

// A refusal that the client sees: the HTTP status and the Russian message that goes into the
// envelope's error. Thrown by handlers and validators, answered by the router.
class ApiError : public std::runtime_error
{
public:
    ApiError(int status, QString message)
        : std::runtime_error(message.toStdString()), m_status(status), m_message(std::move(message))
    {}

    int status() const { return m_status; }
    const QString &message() const { return m_message; }

    static ApiError badRequest(const QString &message) { return {400, message}; }
    static ApiError unauthorized() { return {401, QStringLiteral("Требуется авторизация")}; }
    static ApiError forbidden(const QString &message) { return {403, message}; }
    static ApiError notFound(const QString &message) { return {404, message}; }
    static ApiError conflict(const QString &message) { return {409, message}; }

private:
    int m_status;
    QString m_message;
};

} // namespace zelto::server::http
