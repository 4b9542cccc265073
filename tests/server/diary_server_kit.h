/*
 * Builds a diary-ready test server on top of ServerFixture and gives tests one-call helpers for
 * the diary endpoint. DiaryFixture puts the diary options into the base fixture's options before
 * the caller's tweak runs. Every request goes through raw(), which keeps redirects and cookies
 * visible in the answer, and call() adds the diary path and the JSON and bearer headers.
 * DiaryAnswer parses what came back. A test first needs a teacher, since addClass, addSubject,
 * pupil and addGrade all send that teacher's token; their results, such as ids, feed the later
 * helpers.
 */
#pragma once

// Shared pieces of the diary's server tests: an in-process server with the diary configured
// (link token, password prefix), accounts made directly or through the API, and a peer that
// sees redirects and cookies as a browser would receive them, not as it would follow them.

#include "diary/derived_password.h"
#include "diary/diary_router.h"
#include "server/server_test_kit.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QNetworkCookie>
#include <QUrlQuery>

namespace zelto::server::testkit {

// Every DiaryFixture copies these two values into its options, so a test can compare the server's
// links and derived passwords against the same constants.
inline const QString LinkToken = QStringLiteral("0123456789abcdef0123456789abcdef-tok");
inline const QString PasswordPrefix = QStringLiteral("ombrel-prefix-");

// Each accessor parses the body again. A body that is not a JSON object gives an empty object, so
// ok() is false and error() is empty.
struct DiaryAnswer
{
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    bool isJsonObject() const { return QJsonDocument::fromJson(body).isObject(); }
    // Only a JSON true counts; a string "true" or the number 1 does not.
    bool ok() const { return json().value(QStringLiteral("ok")) == QJsonValue(true); }
    QString error() const { return json().value(QStringLiteral("error")).toString(); }
    // A refusal as the diary client reads it: a JSON object, ok false, a message.
    bool refused() const
    {
        // Unlike Reply::refused, the HTTP status is not checked. A missing "ok" key is undefined
        // rather than false, so such an answer is not a refusal.
        return isJsonObject() && json().value(QStringLiteral("ok")) == QJsonValue(false) &&
               !error().isEmpty();
    }
    // The first match wins, compared without regard to case; an absent header gives an empty
    // array.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                return h.second;
            }
        }
        return {};
    }
    // Entries that hold several values joined by newlines are split apart: one entry "a=1\nb=2"
    // yields two values, "a=1" and "b=2".
    QList<QByteArray> headerValues(const QByteArray &name) const
    {
        QList<QByteArray> values;
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                values += h.second.split('\n');
            }
        }
        return values;
    }
};

// When sign-in fails, id stays 0 and token stays empty, because signIn copies them from the answer
// without checking ok.
struct DiaryAccount
{
    qint64 id = 0;
    QString login;
    QString password;
    QByteArray token;
};

class DiaryFixture : public ServerFixture
{
public:
    // The lambda can hold tweak by reference because the base constructor calls it before this
    // constructor returns. The tweak runs after the diary values are set, so it can override them.
    explicit DiaryFixture(const std::function<void(ServerOptions &)> &tweak = {})
        : ServerFixture([&tweak](ServerOptions &o) {
              o.diaryLinkToken = LinkToken;
              o.diaryPasswordPrefix = PasswordPrefix;
              if (tweak) {
                  tweak(o);
              }
          })
    {}

    // Sets the server's clock to local noon of the date.
    void setToday(const QDate &date)
    {
        // Advances by the difference from the current clock, which can be negative and move time
        // back; calling it twice with the same date advances by 0 the second time.
        advance(QDateTime(date, QTime(12, 0)).toMSecsSinceEpoch() - now());
    }

    // Any raw request; no redirect followed, no cookie kept.
    DiaryAnswer raw(const QByteArray &method, const QString &pathAndQuery,
                    const QByteArray &body = {}, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        // Call this only when started is true, because the base fixture creates peer only after a
        // successful start.
        QNetworkRequest request(peer->url(pathAndQuery));
        request.setSslConfiguration(peer->ssl());
        // With manual redirects, a 3xx comes back as the answer itself, with its Location header
        // left to inspect.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // Cookies are neither loaded from nor saved to the manager's jar, so Set-Cookie stays in
        // the answer headers, and a request carries only the cookies passed in headers.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        for (const auto &h : headers) {
            request.setRawHeader(h.first, h.second);
        }
        // Only GET uses get(); every other method goes through sendCustomRequest with the body,
        // even an empty one.
        QNetworkReply *reply = method == "GET" ? peer->http().get(request)
                                               : peer->http().sendCustomRequest(request, method, body);
        // wait() gives up after 20 seconds and aborts. A transport failure leaves status 0, and
        // the Reply's networkError is not carried into DiaryAnswer.
        const Reply r = peer->wait(reply);
        return DiaryAnswer{r.status, r.body, r.headers};
    }

    // One operation of the diary endpoint, as the diary client sends it.
    DiaryAnswer call(const QByteArray &method, const QString &routeAndQuery,
                     const QByteArray &token = {}, const QByteArray &body = {})
    {
        QList<QPair<QByteArray, QByteArray>> headers = {{"Accept", "application/json"}};
        // Content-Type is sent only with a body, so body-less calls look like the client's plain
        // reads.
        if (!body.isEmpty()) {
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
        }
        if (!token.isEmpty()) {
            headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token));
        }
        // routeAndQuery is appended as given, without percent-encoding, so extra parameters such
        // as "grades&student_id=5" must already be encoded by the caller.
        return raw(method,
                   QStringLiteral("/ombrel/api/school_diary_api.php?route=") + routeAndQuery,
                   body, headers);
    }
    DiaryAnswer call(const QByteArray &method, const QString &routeAndQuery,
                     const QByteArray &token, const QJsonObject &body)
    {
        // Even an empty object serialises to "{}", which is not empty, so this overload always
        // sends the JSON Content-Type.
        return call(method, routeAndQuery, token, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // An account made directly in the store (teachers have no API to be created by).
    qint64 createAccount(const QString &login, const QString &fullName, const QString &role,
                         qint64 classId = 0, const QString &password = QStringLiteral("secret-1"))
    {
        // QCoro::waitFor runs the store coroutine to completion on this thread and returns the new
        // account's id.
        return QCoro::waitFor(server->diary().accounts().createAccount(login, fullName, role,
                                                                       classId, password));
    }

    DiaryAccount signIn(const QString &login, const QString &password = QStringLiteral("secret-1"))
    {
        // Sent without a token. The answer is not checked, so a failed sign-in returns an account
        // with id 0 and an empty token.
        const DiaryAnswer a = call("POST", QStringLiteral("login"), {},
                                   QJsonObject{{QStringLiteral("login"), login},
                                               {QStringLiteral("password"), password}});
        const QJsonObject user = a.json().value(QStringLiteral("user")).toObject();
        // The token is converted to Latin-1 bytes because call() places it in the Authorization
        // header as bytes.
        return DiaryAccount{user.value(QStringLiteral("id")).toInteger(), login, password,
                            a.json().value(QStringLiteral("token")).toString().toLatin1()};
    }

    DiaryAccount teacher(const QString &login = QStringLiteral("teacher"))
    {
        // The account is first written to the store under the fixed full name and teacher role,
        // then signed in through the API to obtain a token.
        createAccount(login, QStringLiteral("Учитель Тестов"), QStringLiteral("teacher"));
        return signIn(login);
    }

    qint64 addClass(const DiaryAccount &teacher, const QString &name)
    {
        // An answer without "id", such as a refusal, yields 0.
        return call("POST", QStringLiteral("classes"), teacher.token,
                    QJsonObject{{QStringLiteral("name"), name}})
            .json()
            .value(QStringLiteral("id"))
            .toInteger();
    }
    qint64 addSubject(const DiaryAccount &teacher, const QString &name)
    {
        return call("POST", QStringLiteral("subjects"), teacher.token,
                    QJsonObject{{QStringLiteral("name"), name}})
            .json()
            .value(QStringLiteral("id"))
            .toInteger();
    }
    // A pupil made through the API and signed in.
    DiaryAccount pupil(const DiaryAccount &teacher, const QString &login, const QString &name,
                       qint64 classId)
    {
        // A classId of 0 or less sends class_id as JSON null, making a pupil with no class. The
        // answer is not read, so a failed creation shows up only as an empty token from signIn.
        call("POST", QStringLiteral("students"), teacher.token,
             QJsonObject{{QStringLiteral("full_name"), name},
                         {QStringLiteral("class_id"), classId > 0 ? QJsonValue(classId) : QJsonValue()},
                         {QStringLiteral("login"), login},
                         {QStringLiteral("password"), QStringLiteral("secret-1")}});
        return signIn(login);
    }
    // A quarter of 0 or less is sent as null, and every grade gets the same fixed date unless the
    // caller passes one.
    qint64 addGrade(const DiaryAccount &teacher, qint64 student, qint64 subject, const QString &mark,
                    const QString &period = QStringLiteral("lesson"), int quarter = 0,
                    const QString &date = QStringLiteral("2026-12-01"))
    {
        return call("POST", QStringLiteral("grades"), teacher.token,
                    QJsonObject{{QStringLiteral("student_id"), student},
                                {QStringLiteral("subject_id"), subject},
                                {QStringLiteral("grade"), mark},
                                {QStringLiteral("period"), period},
                                {QStringLiteral("quarter"), quarter > 0 ? QJsonValue(quarter) : QJsonValue()},
                                {QStringLiteral("grade_date"), date}})
            .json()
            .value(QStringLiteral("id"))
            .toInteger();
    }
};

} // namespace zelto::server::testkit
