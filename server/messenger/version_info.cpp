/*
 * Answers the client's version check and serves the HTML download page. version() reports the
 * configured version and a download address: the configured one, or else one built from the
 * request's Host header when that header is a plain host or bracketed address with an optional
 * port. downloadPage() fills the version into a fixed Russian page.
 */
#include "messenger/version_info.h"

#include <QRegularExpression>

namespace zelto::server::messenger {

QJsonObject VersionInfo::version(const http::HttpRequest &request) const
{
    static const QRegularExpression hostPattern(
        QStringLiteral("^([A-Za-z0-9.-]{1,253}|\\[[0-9A-Fa-f:.]{2,45}\\])(:[0-9]{1,5})?$"));
    QJsonObject data;
    data.insert(QStringLiteral("version"), m_options.appVersion);
    QString url = m_options.downloadUrl;
    const QString host = QString::fromLatin1(request.header("host"));
    if (url.isEmpty() && hostPattern.match(host).hasMatch()) {
        url = QStringLiteral("https://") + host + QStringLiteral("/zelto/get-zelto.php");
    }
    if (!url.isEmpty()) {
        data.insert(QStringLiteral("download_url"), url);
    }
    return data;
}

http::HttpResponse VersionInfo::downloadPage() const
{
    // Escaped because it is placed into HTML.
    const QString version = m_options.appVersion.toHtmlEscaped();
    const QString page = QStringLiteral(R"(<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Zelto — загрузка</title>
<style>
body { background: #0D0B05; color: #F7F7F7; font-family: sans-serif; max-width: 640px;
       margin: 48px auto; padding: 0 20px; line-height: 1.5; }
h1 { color: #FFD000; }
code, pre { background: #151515; border-radius: 8px; padding: 2px 6px; }
pre { padding: 12px; overflow-x: auto; }
.muted { color: #AAAAAA; }
</style>
</head>
<body>
<h1>Zelto</h1>
<p>Актуальная версия клиента: <b>%1</b>.</p>
<p>Zelto собирается из исходного кода. На Debian 12 или новее:</p>
<pre>bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
./build/client/zelto --server-host ВАШ_СЕРВЕР</pre>
<p>Если сервер использует собственный сертификат, укажите файл его центра сертификации:
<code>--server-ca-file ca.pem</code>.</p>
<p class="muted">Обратитесь к администратору этого сервера, если у вас нет доступа к исходному
коду.</p>
</body>
</html>
)")
                             .arg(version);
    return http::HttpResponse::html(200, page.toUtf8());
}

} // namespace zelto::server::messenger
