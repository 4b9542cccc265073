/*
 * Serves the two public addresses of account linking and keeps the request and link rows they act
 * on. start stores only a digest of a fresh random token with an expiry and hands back the
 * description address plus an app link that carries it percent-encoded. description answers the
 * messenger with JSON naming the service and an answer address template. answer checks the token,
 * its use and expiry, the messenger login and id and the derived password, then marks the request
 * used and writes or replaces the link. Both readers find a request by digesting the token from
 * the query.
 */
#include "diary/account_link.h"

#include "diary/derived_password.h"
#include "diary/diary_sessions.h"
#include "diary/web_page.h"
#include "store/database.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace zelto::server::diary {

using http::HttpRequest;
using http::HttpResponse;

namespace {

// handles matches these paths exactly, and start and description build their URLs from the same
// strings, so changing one changes both routing and the addresses handed out.
const QString RequestPath = QStringLiteral("/ombrel/link/request");
const QString AnswerPath = QStringLiteral("/ombrel/link/answer");

// Builds the page a browser lands on after the answer. Title and text are HTML-escaped before
// insertion, so a login placed in the text shows as plain text.
HttpResponse page(int status, const QString &title, const QString &text)
{
    return webPage(status, title,
                   QStringLiteral("<main class=\"narrow\"><section class=\"card\"><h1>%1</h1>"
                                  "<p>%2</p><p><a class=\"button\" href=\"/ombrel/\">"
                                  "Открыть дневник</a></p></section></main>")
                       .arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
}

} // namespace

QString requestOrigin(const HttpRequest &request)
{
    static const QRegularExpression host(
        QStringLiteral("^([A-Za-z0-9.-]{1,253}|\\[[0-9A-Fa-f:.]{2,45}\\])(:[0-9]{1,5})?$"));
    const QString value = QString::fromLatin1(request.header("host")).trimmed();
    return host.match(value).hasMatch() ? QStringLiteral("https://") + value : QString();
}

bool AccountLink::handles(const QString &path)
{
    return path == RequestPath || path == AnswerPath;
}

QCoro::Task<HttpResponse> AccountLink::handle(HttpRequest request)
{
    // HEAD is let through with GET, so both readers build the same response for either method.
    if (request.method != "GET" && request.method != "HEAD") {
        co_return errorAnswer(405, QStringLiteral("Метод не поддерживается"));
    }
    // handles has already matched one of the two paths, so any path that is not RequestPath is the
    // answer path.
    co_return request.path == RequestPath ? description(request) : answer(request);
}

AccountLink::Started AccountLink::start(qint64 diaryUserId, const QString &origin)
{
    const QByteArray token = DiarySessions::randomToken();
    // Requests nobody answered pile up otherwise.
    m_ctx.db.run(QStringLiteral("DELETE FROM diary_link_requests WHERE expires_at < ?"),
                 {m_ctx.now() - 24 * 3600'000LL});
    // The purge above removes only requests that expired over a day ago (24 × 3,600,000 ms). A
    // recently expired request therefore still answers 410 rather than 404.
    m_ctx.db.run(QStringLiteral("INSERT INTO diary_link_requests (diary_user_id, token_hash,"
                                " expires_at) VALUES (?, ?, ?)"),
                 {diaryUserId, DiarySessions::digest(token),
                  m_ctx.now() + qint64(m_ctx.options.diaryLinkRequestLifetime.count())});
    Started started;
    // The raw token appears only in this URL; the table holds its digest. The whole description
    // URL is then percent-encoded into auth_data, so its own ? and = survive inside the app link.
    started.descriptionUrl =
        origin + RequestPath + QStringLiteral("?token=") + QString::fromLatin1(token);
    started.appLink = QStringLiteral("zelto://auth?auth_data=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(started.descriptionUrl));
    return started;
}

QString AccountLink::linkedLogin(qint64 diaryUserId)
{
    return m_ctx.db
        .scalar(QStringLiteral("SELECT u.login FROM diary_links l JOIN users u"
                               " ON u.id = l.zelto_user_id WHERE l.diary_user_id = ?"),
                {diaryUserId})
        .toString();
}

HttpResponse AccountLink::description(const HttpRequest &request)
{
    const QString token = request.query.value(QStringLiteral("token"));
    const QString origin = requestOrigin(request);
    if (origin.isEmpty()) {
        return errorAnswer(400, QStringLiteral("Некорректный заголовок Host"));
    }
    QSqlQuery &q = m_ctx.db.run(QStringLiteral("SELECT expires_at, used_at FROM"
                                               " diary_link_requests WHERE token_hash = ?"),
                                {DiarySessions::digest(token.toLatin1())});
    // An empty token is refused even when a row matched. finish is called on every path before the
    // query reference is left.
    if (token.isEmpty() || !q.next()) {
        q.finish();
        return errorAnswer(404, QStringLiteral("Запрос на связывание не найден"));
    }
    const qint64 expiresAt = q.value(0).toLongLong();
    const bool used = !q.value(1).isNull();
    q.finish();
    // Unknown tokens get 404, while known ones that are used or expired get 410.
    if (used || expiresAt < m_ctx.now()) {
        return errorAnswer(410, QStringLiteral("Запрос на связывание уже использован или истёк"));
    }
    QJsonObject json;
    json.insert(QStringLiteral("serviceName"), QLatin1String(ServiceName));
    json.insert(QStringLiteral("serviceLogo"), origin + QStringLiteral("/ombrel/logo.svg"));
    json.insert(QStringLiteral("token"), token);
    // The braced placeholders are left for the messenger to fill in. answer reads login, user_id,
    // password and token under exactly these query names.
    json.insert(QStringLiteral("urlAnswer"),
                origin + AnswerPath +
                    QStringLiteral("?login={zelto_username}&user_id={zelto_user_id}"
                                   "&password={zelto_password}&token={token_from_service}"));
    return HttpResponse::json(200, okBytes(json));
}

HttpResponse AccountLink::answer(const HttpRequest &request)
{
    const QString failed = QStringLiteral("Связать аккаунты не удалось");
    // Without a prefix the derived password cannot be recomputed, so every answer would fail.
    if (!enabled()) {
        return page(503, failed, QStringLiteral("Связывание с Zelto не настроено на сервере."));
    }
    const QString token = request.query.value(QStringLiteral("token"));
    const QString login = request.query.value(QStringLiteral("login"));
    const QString password = request.query.value(QStringLiteral("password"));
    bool idOk = false;
    // A missing, non-numeric or non-positive user_id skips the lookup below. That leaves
    // storedLogin empty and ends in 403.
    const qint64 zeltoId = request.query.value(QStringLiteral("user_id")).toLongLong(&idOk);

    QSqlQuery &q = m_ctx.db.run(QStringLiteral("SELECT id, diary_user_id, expires_at, used_at"
                                               " FROM diary_link_requests WHERE token_hash = ?"),
                                {DiarySessions::digest(token.toLatin1())});
    if (token.isEmpty() || !q.next()) {
        q.finish();
        return page(404, failed, QStringLiteral("Запрос на связывание не найден."));
    }
    const qint64 requestId = q.value(0).toLongLong();
    const qint64 diaryUserId = q.value(1).toLongLong();
    const qint64 expiresAt = q.value(2).toLongLong();
    const bool used = !q.value(3).isNull();
    q.finish();
    if (used) {
        return page(410, failed, QStringLiteral("Этот запрос уже использован. Начните "
                                                "связывание заново в веб-дневнике."));
    }
    if (expiresAt < m_ctx.now()) {
        return page(410, failed, QStringLiteral("Запрос истёк. Начните связывание заново в "
                                                "веб-дневнике."));
    }
    const QString storedLogin =
        idOk && zeltoId > 0
            ? m_ctx.db.scalar(QStringLiteral("SELECT login FROM users WHERE id = ?"), {zeltoId})
                  .toString()
            : QString();
    // The login is compared without regard to case, and the stored spelling is the one shown on
    // success.
    if (storedLogin.isEmpty() || storedLogin.compare(login, Qt::CaseInsensitive) != 0) {
        return page(403, failed, QStringLiteral("Аккаунт Zelto не найден."));
    }
    // The expected password is the prefix followed by 2 × id characters cycled from the token.
    // With prefix "p", token "ab" and id 3 it is "pababab". The check compares UTF-8 bytes.
    if (!sameSecret(password,
                    derivedPassword(m_ctx.options.diaryPasswordPrefix, token, zeltoId))) {
        return page(403, failed, QStringLiteral("Подтверждение от Zelto не прошло проверку."));
    }
    {
        // Commit is reached only after both statements have run. A request is therefore marked
        // used in the same transaction that writes its link.
        store::Transaction tx(m_ctx.db);
        m_ctx.db.run(QStringLiteral("UPDATE diary_link_requests SET used_at = ? WHERE id = ?"),
                     {m_ctx.now(), requestId});
        // A diary account that links again replaces its previous messenger id and link time
        // instead of failing on the unique diary_user_id.
        m_ctx.db.run(QStringLiteral("INSERT INTO diary_links (diary_user_id, zelto_user_id,"
                                    " linked_at) VALUES (?, ?, ?) ON CONFLICT (diary_user_id)"
                                    " DO UPDATE SET zelto_user_id = excluded.zelto_user_id,"
                                    " linked_at = excluded.linked_at"),
                     {diaryUserId, zeltoId, m_ctx.now()});
        tx.commit();
    }
    return page(200, QStringLiteral("Аккаунты связаны"),
                QStringLiteral("Дневник связан с аккаунтом Zelto %1. Теперь веб-дневник можно "
                               "открывать из приложения Zelto.")
                    .arg(storedLogin));
}

} // namespace zelto::server::diary
