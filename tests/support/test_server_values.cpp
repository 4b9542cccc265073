// The value types of the TestServer's script and record: what was received, what to answer,
// which requests an answer is for.

#include "support/test_server.h"

#include <QJsonDocument>

namespace zelto::test {

// --- RecordedRequest ---

std::optional<QString> RecordedRequest::queryValue(const QString &key) const
{
    // Compares keys exactly and case-sensitively. With a repeated key only the first pair's value
    // is returned. A missing key gives nullopt, so it differs from a key that is present with an
    // empty value.
    for (const auto &[k, v] : query) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

std::optional<QByteArray> RecordedRequest::header(QByteArrayView name) const
{
    // Header names are compared without regard to case, so "content-type" finds "Content-Type".
    // The first matching header wins, and nullopt means no header of that name.
    for (const auto &[k, v] : headers) {
        if (QByteArrayView(k).compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

QJsonObject RecordedRequest::json() const
{
    // A body that is not a JSON object, such as an empty body, an array or malformed text, yields
    // an empty object rather than an error.
    return QJsonDocument::fromJson(body).object();
}

const MultipartPart *RecordedRequest::part(QByteArrayView name) const
{
    // The returned pointer points into `parts`. It stays valid only while this request and its
    // parts list live unchanged, and it is nullptr when no part has that name.
    for (const MultipartPart &p : parts) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

// --- Answer ---

Answer Answer::raw(int status, QByteArray body, HeaderList headers)
{
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

Answer Answer::json(int status, const QJsonObject &body)
{
    // The body is written compact and a JSON Content-Type header is the only header set.
    return raw(status, QJsonDocument(body).toJson(QJsonDocument::Compact),
               {{"Content-Type", "application/json"}});
}

Answer Answer::data(const QJsonObject &data)
{
    // Wraps `data` in the success envelope with status 200, for example
    // {"success":true,"data":{...}}.
    return json(200,
                QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}});
}

Answer Answer::error(const QString &message, const QJsonValue &code, int status)
{
    QJsonObject error{{QStringLiteral("message"), message}};
    // "code" is added only when one is given. So error("x") produces
    // {"success":false,"error":{"message":"x"}} with no code key.
    if (!code.isUndefined())
        error.insert(QStringLiteral("code"), code);
    return json(status,
                QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}});
}

Answer Answer::dropped()
{
    // Only the drop flag is set, and every other field keeps its default.
    Answer a;
    a.drop = true;
    return a;
}

Answer Answer::after(std::chrono::milliseconds wait) const
{
    // Each modifier returns a changed copy and leaves this answer untouched, so one base answer
    // can be reused with different delays, holds or headers.
    Answer a = *this;
    a.delay = wait;
    return a;
}

Answer Answer::heldBy(const Hold &h) const
{
    Answer a = *this;
    a.hold = h;
    return a;
}

Answer Answer::withHeader(QByteArray name, QByteArray value) const
{
    Answer a = *this;
    // Appends rather than replaces, so a name that is already present is then sent twice.
    a.headers.append({std::move(name), std::move(value)});
    return a;
}

Answer Answer::closingConnection() const
{
    Answer a = *this;
    a.closeAfter = true;
    return a;
}

// --- Match ---

Match Match::action(QByteArray method, QString action, QString sub)
{
    Match m;
    m.method = std::move(method);
    // Sets no path, so any path matches. "sub" is required only when non-empty.
    m.query.append({QStringLiteral("action"), std::move(action)});
    if (!sub.isEmpty())
        m.query.append({QStringLiteral("sub"), std::move(sub)});
    return m;
}

Match Match::at(QByteArray method, QString path)
{
    Match m;
    m.method = std::move(method);
    m.path = std::move(path);
    return m;
}

bool Match::matches(const RecordedRequest &request) const
{
    // An empty method or path matches any. Each query pair must appear in the request with the
    // same key and value, while extra request pairs are allowed. The predicate runs last, and only
    // when set.
    if (!method.isEmpty() && method != request.method)
        return false;
    if (!path.isEmpty() && path != request.path)
        return false;
    for (const auto &pair : query) {
        if (!request.query.contains(pair))
            return false;
    }
    return !predicate || predicate(request);
}

} // namespace zelto::test
