/*
 * Builds the shared frame of the web diary's answers. webPage wraps a body fragment in one HTML
 * document that links /ombrel/style.css. addPageHeaders puts the security headers on every page
 * and on every seeOther redirect. styleSheet and logo serve the embedded CSS and SVG from constant
 * strings, with their own cache lifetimes and without the page headers. The page policy allows
 * styles and images only from this origin and no script at all, so any styling must come from the
 * linked stylesheet.
 */
#include "diary/web_page.h"

namespace zelto::server::diary {

using http::HttpResponse;

namespace {

// The whole stylesheet, served by styleSheet(). The pages' policy has style-src 'self' and no
// 'unsafe-inline', so every class the pages use must be defined here rather than in style
// attributes. The 480px media query folds both grids into one column.
const char Css[] = R"css(
:root { color-scheme: dark; --accent: #ffd000; --text: #f7f7f7; --muted: #aaaaaa;
  --panel: rgba(255,255,255,.055); --line: rgba(255,255,255,.1); --danger: #ff4d5a; }
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; }
body { margin: 0; background: #0d0b05; color: var(--text);
  font: 16px/1.45 "Segoe UI", Roboto, "Noto Sans", "DejaVu Sans", sans-serif;
  background-image: radial-gradient(circle at 100% 0, rgba(255,208,0,.11), transparent 340px),
    radial-gradient(circle at 0 320px, rgba(255,208,0,.045), transparent 300px); min-height: 100vh; }
header.top { display: flex; align-items: center; justify-content: space-between; gap: 12px;
  padding: 16px clamp(12px, 4vw, 32px); border-bottom: 1px solid var(--line); flex-wrap: wrap; }
.brand { display: flex; align-items: center; gap: 10px; font-weight: 700; font-size: 20px; }
.dot { width: 8px; height: 8px; border-radius: 50%; background: var(--accent);
  box-shadow: 0 0 10px rgba(255,208,0,.65); }
.who { color: var(--muted); font-size: 14px; }
main { max-width: 1180px; margin: 0 auto; padding: 16px clamp(12px, 4vw, 32px) 48px; }
main.narrow { max-width: 460px; padding-top: 10vh; }
h1 { font-size: 24px; margin: 0 0 8px; }
h2 { font-size: 20px; margin: 28px 0 12px; }
h3 { font-size: 16px; margin: 0 0 8px; color: var(--accent); }
p { margin: 0 0 12px; }
.muted { color: var(--muted); font-size: 14px; }
.card { background: var(--panel); border: 1px solid var(--line); border-radius: 20px;
  padding: 16px; overflow-x: auto; }
.card .brand { margin-bottom: 12px; }
.grid { display: grid; gap: 12px; grid-template-columns: repeat(auto-fill, minmax(260px, 1fr)); }
.grid.week { grid-template-columns: repeat(auto-fill, minmax(320px, 1fr)); }
table { width: 100%; border-collapse: collapse; font-size: 14px; }
td, th { text-align: left; padding: 6px 4px; border-top: 1px solid var(--line); vertical-align: top; }
th { color: var(--muted); font-weight: 600; border-top: none; }
td.n { width: 2em; color: var(--accent); font-weight: 700; }
td.t { white-space: nowrap; }
.marks { display: flex; flex-wrap: wrap; gap: 6px; margin: 6px 0; }
.mark { min-width: 30px; padding: 2px 8px; border-radius: 10px; text-align: center; font-weight: 700;
  border: 1px solid rgba(255,208,0,.45); background: rgba(255,208,0,.13); color: var(--accent); }
.m5 { color: #6ddb6d; border-color: rgba(109,219,109,.45); background: rgba(109,219,109,.13); }
.m4 { color: #c8e04a; border-color: rgba(200,224,74,.45); background: rgba(200,224,74,.13); }
.m2, .m1 { color: var(--danger); border-color: rgba(255,77,90,.45); background: rgba(255,77,90,.13); }
.stat { color: var(--muted); font-size: 14px; align-self: center; }
.stat b { color: var(--text); }
form { margin: 0; }
label { display: block; font-size: 14px; color: var(--muted); margin: 12px 0 4px; }
input[type=text], input[type=password] { width: 100%; padding: 12px 14px; border-radius: 14px;
  border: 1px solid var(--line); background: rgba(255,255,255,.06); color: var(--text); font-size: 16px; }
button, .button { display: inline-block; margin-top: 16px; padding: 12px 18px; border-radius: 16px;
  border: none; background: var(--accent); color: #000; font-weight: 700; font-size: 15px;
  text-decoration: none; cursor: pointer; }
button.quiet { background: rgba(255,255,255,.08); color: var(--muted); margin-top: 0; }
.actions { display: flex; gap: 8px; align-items: center; flex-wrap: wrap; }
.error { color: var(--danger); border: 1px solid rgba(255,77,90,.35); background: rgba(255,77,90,.1);
  border-radius: 15px; padding: 10px 12px; margin: 12px 0; }
.link { word-break: break-all; font-size: 14px; }
@media (max-width: 480px) { body { font-size: 15px; } h1 { font-size: 21px; }
  .grid, .grid.week { grid-template-columns: 1fr; } }
)css";

// Served as is by logo(), whose answer carries its own policy instead of the page headers.
const char Logo[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 96 96">
<circle cx="48" cy="48" r="46" fill="#1b1706" stroke="#ffd000" stroke-width="3"/>
<path d="M22 30c9-4 18-4 26 2v36c-8-6-17-6-26-2z" fill="#ffd000"/>
<path d="M74 30c-9-4-18-4-26 2v36c8-6 17-6 26-2z" fill="#ffd000" opacity=".75"/>
</svg>
)svg";

} // namespace

// Appends rather than replaces, so each response should pass through it once; webPage and seeOther
// each call it once. With default-src 'none' and only style-src and img-src opened to 'self', no
// source is left for scripts, and form-action 'self' keeps forms posting back to this server.
void addPageHeaders(HttpResponse &response)
{
    response.headers.append(qMakePair(
        QByteArray("Content-Security-Policy"),
        QByteArray("default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
                   "frame-ancestors 'none'; base-uri 'none'")));
    // X-Frame-Options repeats frame-ancestors 'none' for browsers that know only the older header.
    response.headers.append(qMakePair(QByteArray("X-Frame-Options"), QByteArray("DENY")));
    // Keeps the page's address, and anything in its query, out of requests the browser makes
    // elsewhere.
    response.headers.append(qMakePair(QByteArray("Referrer-Policy"), QByteArray("no-referrer")));
    // Session pages stay out of browser and proxy caches.
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
}

HttpResponse webPage(int status, const QString &title, const QString &bodyHtml)
{
    // Only the title is escaped here; bodyHtml goes in as is, so callers must escape any user text
    // in it. The two-argument arg() fills %1 and %2 in one pass, so a literal "%2" inside the
    // title is not replaced by the body.
    const QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>%1</title><link rel=\"stylesheet\" href=\"/ombrel/style.css\">"
                       "</head><body>%2</body></html>\n")
            .arg(title.toHtmlEscaped(), bodyHtml);
    // Sent as UTF-8 to match the meta charset in the head.
    HttpResponse response = HttpResponse::html(status, html.toUtf8());
    addPageHeaders(response);
    return response;
}

// A 303 makes the browser follow with a GET, so reloading after a posted sign-in form does not
// post it again. No body is set; the text/plain type only labels the empty body.
HttpResponse seeOther(const QString &location)
{
    HttpResponse response;
    response.status = 303;
    response.contentType = "text/plain; charset=utf-8";
    response.headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    addPageHeaders(response);
    return response;
}

// Marked compressible, so the connection gzips it when the client accepts gzip. An hour of caching
// spares a stylesheet fetch on each page, while the pages themselves are no-store.
HttpResponse styleSheet()
{
    HttpResponse response;
    response.contentType = "text/css; charset=utf-8";
    response.body = QByteArray(Css);
    response.compressible = true;
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
    return response;
}

// Not marked compressible, so it goes out as stored. Its own policy allows inline styles and
// nothing else, so the SVG opened directly as a document can run no script.
HttpResponse logo()
{
    HttpResponse response;
    response.contentType = "image/svg+xml";
    response.body = QByteArray(Logo);
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
    response.headers.append(qMakePair(QByteArray("Content-Security-Policy"),
                                      QByteArray("default-src 'none'; style-src 'unsafe-inline'")));
    return response;
}

} // namespace zelto::server::diary
