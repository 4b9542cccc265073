/*
 * Implements the bubble rules as free functions and wraps them in the MessageFormat QML singleton.
 * QML passes raw role values, which fromRoles packs into a Message, so contentKind and
 * mediaAddress run on the same record type the table tests use. Results go back to QML as strings,
 * ints or QVariantMaps. All HTML goes through appendTextHtml, which escapes text, keeps line
 * breaks and wraps emoji runs; messageHtml splices findLinks' matches in as anchors. The
 * singleton's only mutable state is the service host override and today's date, which a
 * single-shot timer renews just after each local midnight.
 */
#include "features/chat/widgets/message_format.h"

#include "app/app_context.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace zelto::chat {

using models::Message;
using models::MessageReaction;

namespace bubble {

namespace {

QString trimmed(const std::optional<QString> &value)
{
    // Absent and blank values both become an empty string, so callers test emptiness only once.
    return value.value_or(QString()).trimmed();
}

// The first of file address, file name and content that says yes decides.
template <typename Test> bool anyNames(const Message &message, Test test)
{
    // Short-circuits left to right. A GIF file address therefore wins even when the content names
    // something else, and the content is looked at only when neither file field matches.
    return test(trimmed(message.fileUrl)) || test(trimmed(message.fileName)) ||
           test(message.content.trimmed());
}

} // namespace

QString fileExtension(const QString &text)
{
    QString cut = text;
    const qsizetype question = cut.indexOf(QLatin1Char('?'));
    // The query is cut before the fragment is looked for, so "a.gif?x#y" and "a.gif#y?x" both
    // reach the dot search as "a.gif".
    if (question >= 0)
        cut.truncate(question);
    const qsizetype hash = cut.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        cut.truncate(hash);
    cut = cut.toLower();
    const qsizetype dot = cut.lastIndexOf(QLatin1Char('.'));
    // No dot, or a dot at the very end, gives "": "README" and "archive." have no extension. The
    // last dot wins, so "x.tar.gz" gives "gz".
    if (dot < 0 || dot == cut.size() - 1)
        return {};
    return cut.mid(dot + 1);
}

bool isImageExtension(const QString &text)
{
    // Matched against the lower-cased extension, so "PHOTO.JPG" counts. "gif" is in this list too,
    // so looksLikeImage is also true for GIFs.
    static const QStringList images = {
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("gif"),
        QStringLiteral("avif"), QStringLiteral("heic"), QStringLiteral("heif")};
    return images.contains(fileExtension(text));
}

bool isGifExtension(const QString &text)
{
    return fileExtension(text) == QLatin1String("gif");
}

QString resolveUrl(const QString &text, const QString &serviceHost)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return {};
    if (value.startsWith(QLatin1String("http://")) || value.startsWith(QLatin1String("https://")))
        return value;
    if (value.startsWith(QLatin1Char('/')))
        return QStringLiteral("https://") + serviceHost + value;
    return QStringLiteral("https://") + serviceHost + QLatin1Char('/') + value;
}

bool looksLikeGif(const Message &message)
{
    return message.type == QLatin1String("gif") || anyNames(message, isGifExtension);
}

bool looksLikeImage(const Message &message)
{
    return message.isAnyImage() || anyNames(message, isImageExtension);
}

ContentKind contentKind(const Message &message)
{
    // Order matters. Deleted is tested first, so a deleted GIF shows as deleted. GIF comes before
    // image because the image list also accepts "gif". Files come next, and anything else is text.
    if (message.type == QLatin1String("deleted"))
        return ContentKind::Deleted;
    if (looksLikeGif(message))
        return ContentKind::Gif;
    if (looksLikeImage(message))
        return ContentKind::Image;
    if (message.isVideo() || message.isAudio() || message.type == QLatin1String("file"))
        return ContentKind::File;
    return ContentKind::Text;
}

QString mediaAddress(const Message &message, const QString &serviceHost)
{
    const QString file = trimmed(message.fileUrl);
    // An empty or blank file address falls back to the message content.
    return resolveUrl(file.isEmpty() ? message.content : file, serviceHost);
}

QString formatFileSize(qint64 bytes)
{
    constexpr qint64 Kb = 1024;
    constexpr qint64 Mb = Kb * 1024;
    constexpr qint64 Gb = Mb * 1024;
    // Uses binary units and one decimal place. For example, 1023 gives "1023 B", 1536 gives "1.5
    // KB" and 1048576 gives "1.0 MB". Negative values are below Kb and print as bytes.
    if (bytes < Kb)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < Mb)
        return QString::number(double(bytes) / Kb, 'f', 1) + QStringLiteral(" KB");
    if (bytes < Gb)
        return QString::number(double(bytes) / Mb, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / Gb, 'f', 1) + QStringLiteral(" GB");
}

QString formatTime(const QDateTime &createdAt)
{
    // The time is converted to local time first, so a UTC timestamp shows the viewer's clock.
    return createdAt.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QList<ReactionGroup> groupReactions(const QList<MessageReaction> &reactions)
{
    QList<ReactionGroup> groups;
    // A linear search for each reaction keeps both emoji and nicks in first-use order. For
    // example, [👍 a, ❤️ b, 👍 c] gives 👍 with count 2 and [a, c], then ❤️ with count 1 and [b].
    for (const MessageReaction &reaction : reactions) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const ReactionGroup &group) {
            return group.emoji == reaction.reaction;
        });
        if (it == groups.end()) {
            groups.append({reaction.reaction, 0, {}});
            // The iterator is taken after the append, because append may reallocate the list and
            // leave older iterators invalid.
            it = groups.end() - 1;
        }
        ++it->count;
        it->nicks.append(reaction.nick);
    }
    return groups;
}

QList<MenuEntry> menuEntries(bool isMe, const QString &type)
{
    const QColor main(0xF7, 0xF7, 0xF7);
    // The order is reply, copy, edit, delete, cancel. Edit appears only for your own text
    // messages; delete appears for any of your own messages, deleted ones included.
    QList<MenuEntry> entries;
    // A deleted message has nothing left to answer.
    if (type != QLatin1String("deleted"))
        entries.append(
            {QStringLiteral("reply"), QStringLiteral("Ответить"), QStringLiteral("reply"), main});
    entries.append(
        {QStringLiteral("copy"), QStringLiteral("Копировать"), QStringLiteral("copy"), main});
    if (isMe && type == QLatin1String("text"))
        entries.append({QStringLiteral("edit"), QStringLiteral("Редактировать"),
                        QStringLiteral("edit"), main});
    if (isMe)
        entries.append({QStringLiteral("delete"), QStringLiteral("Удалить"),
                        QStringLiteral("delete"), QColor(0xFF, 0x4D, 0x5A)});
    entries.append({QStringLiteral("cancel"), QStringLiteral("Отмена"), QStringLiteral("close"),
                    QColor(0x6F, 0x6F, 0x6F)});
    return entries;
}

namespace {

bool isEmojiCodePoint(char32_t c)
{
    // Tested on the decoded UCS-4 value rather than on UTF-16 units, so emoji outside the basic
    // plane are seen whole.
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) ||
           (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0x2300 && c <= 0x23FF) || c == 0x2122 ||
           c == 0x2139 || (c >= 0x2190 && c <= 0x21FF) || c == 0x3030 || c == 0x303D ||
           c == 0x3297 || c == 0x3299 || c == 0x00A9 || c == 0x00AE;
}

// Joiners, variation selectors and skin tones belong to the emoji before them.
bool isEmojiJoiner(char32_t c)
{
    return c == 0x200D || c == 0xFE0F || c == 0xFE0E || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           c == 0x20E3;
}

} // namespace

namespace {

// Appends `text` as HTML: escaped, line breaks kept, emoji runs in the colour emoji font.
void appendTextHtml(QString &html, const QString &text)
{
    bool inEmoji = false;
    // Decoding to UCS-4 makes a surrogate pair one value, so an emoji is never split across a span
    // boundary.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        // A joiner counts only while a run is already open. A lone variation selector after plain
        // text therefore stays outside any span.
        const bool emoji = isEmojiCodePoint(c) || (inEmoji && isEmojiJoiner(c));
        // The span opens before the first emoji is written and closes before the first non-emoji.
        // For example, "a😀😀b" gives a, then one span holding both emoji, then b.
        if (emoji && !inEmoji)
            html += QStringLiteral("<span style=\"font-family:'Noto Color Emoji'\">");
        else if (!emoji && inEmoji)
            html += QStringLiteral("</span>");
        inEmoji = emoji;
        // Markup characters are escaped so message text shows literally. The same routine also
        // builds href values, which is why the double quote is escaped too.
        switch (c) {
        case '<':
            html += QStringLiteral("&lt;");
            break;
        case '>':
            html += QStringLiteral("&gt;");
            break;
        case '&':
            html += QStringLiteral("&amp;");
            break;
        case '"':
            html += QStringLiteral("&quot;");
            break;
        case '\n':
            html += QStringLiteral("<br>");
            break;
        default: {
            // Every other character is written back one at a time; fromUcs4 produces a surrogate
            // pair for characters outside the basic plane.
            const char32_t one = c;
            html += QString::fromUcs4(&one, 1);
        }
        }
    }
    // A text that ends inside an emoji run still gets its span closed.
    if (inEmoji)
        html += QStringLiteral("</span>");
}

QString preWrap(const QString &html)
{
    // Keep runs of blanks as typed.
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + html +
           QStringLiteral("</span>");
}

} // namespace

QString emojiHtml(const QString &text)
{
    QString html;
    html.reserve(text.size() + 16);
    appendTextHtml(html, text);
    return preWrap(html);
}

QList<TextLink> findLinks(const QString &text)
{
    // An address runs to the next blank or angle bracket or quote; punctuation that ends a
    // sentence after it is not part of it, nor is a closing bracket that was never opened.
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\w/])https?://[^\s<>"]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QString trailing = QStringLiteral(".,;:!?'»…");
    QList<TextLink> links;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString address = match.captured(0);
        for (;;) {
            if (address.isEmpty())
                break;
            const QChar last = address.back();
            if (trailing.contains(last)) {
                address.chop(1);
                continue;
            }
            static const QString closers = QStringLiteral(")]}");
            static const QString openers = QStringLiteral("([{");
            const qsizetype kind = closers.indexOf(last);
            if (kind >= 0 && address.count(openers.at(kind)) < address.count(last)) {
                address.chop(1);
                continue;
            }
            break;
        }
        const QUrl url(address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            continue;
        // The start is the match's position in the original text and the length is the trimmed
        // size, so any trimmed tail stays ordinary text in messageHtml.
        links.append({match.capturedStart(0), address.size(), address});
    }
    return links;
}

QString messageHtml(const QString &text)
{
    QString html;
    html.reserve(text.size() + 32);
    qsizetype at = 0;
    // Links arrive in text order without overlap, so `at` only grows. The gap before each link,
    // the link text and the final tail are each escaped separately.
    for (const TextLink &link : findLinks(text)) {
        appendTextHtml(html, text.mid(at, link.start - at));
        QString href;
        // The address is escaped with the same routine before it goes into the attribute, so an
        // ampersand in it becomes &amp;.
        appendTextHtml(href, link.url);
        html += QStringLiteral("<a href=\"") + href +
                QStringLiteral("\" style=\"color:#FFD000;text-decoration:underline\">");
        appendTextHtml(html, text.mid(link.start, link.length));
        html += QStringLiteral("</a>");
        at = link.start + link.length;
    }
    appendTextHtml(html, text.mid(at));
    return preWrap(html);
}

bool isOpenableLink(const QString &address)
{
    // Applies the same final test findLinks uses, on a trimmed address.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString dayLabel(const QDate &day, const QDate &today)
{
    // Month names in the form used after a day number, indexed by month() - 1.
    static const char16_t *const months[] = {u"января", u"февраля", u"марта",    u"апреля",
                                             u"мая",    u"июня",    u"июля",     u"августа",
                                             u"сентября", u"октября", u"ноября", u"декабря"};
    // An invalid date, for example one from a key that does not parse, gives an empty label.
    if (!day.isValid())
        return {};
    if (day == today)
        return QStringLiteral("Сегодня");
    // addDays crosses month and year ends, so the day before the first of a month is still
    // labelled "Вчера".
    if (day == today.addDays(-1))
        return QStringLiteral("Вчера");
    QString label = QString::number(day.day()) + QLatin1Char(' ') +
                    QString::fromUtf16(months[day.month() - 1]);
    // The year is added whenever it differs from today's, even for a day only a week back across
    // New Year.
    if (day.year() != today.year())
        label += QLatin1Char(' ') + QString::number(day.year());
    return label;
}

QStringList fileNameLines(const QString &name, const QFontMetricsF &metrics, qreal width)
{
    // A non-positive width or an empty name comes back as a single line without being measured.
    if (width <= 0 || name.isEmpty())
        return {name};
    if (metrics.horizontalAdvance(name) <= width)
        return {name};
    // The first line takes as much of the start as fits; the second line holds the rest, cut
    // in its middle if it is still too long, so the end of the name (its extension) stays.
    qsizetype fit = 0;
    // Grows the prefix one UTF-16 unit at a time and measures it again each time, stopping just
    // before the text would overflow `width`.
    while (fit < name.size() && metrics.horizontalAdvance(name.left(fit + 1)) <= width)
        ++fit;
    // Stepping back off a high surrogate keeps a surrogate pair from being split between the two
    // lines.
    if (fit > 0 && name.at(fit - 1).isHighSurrogate())
        --fit;
    // At least one unit goes on the first line, even when a single character is wider than
    // `width`.
    fit = std::max<qsizetype>(fit, 1);
    const QString rest = name.mid(fit);
    return {name.left(fit), metrics.elidedText(rest, Qt::ElideMiddle, width)};
}

bool isEmojiOnly(const QString &text)
{
    bool any = false;
    // Blanks are skipped, so an empty or all-blank text returns false because `any` stays false.
    // Joiners pass here even without an emoji before them.
    for (const uint c : text.toUcs4()) {
        if (QChar::isSpace(c))
            continue;
        if (!isEmojiCodePoint(c) && !isEmojiJoiner(c))
            return false;
        any = true;
    }
    return any;
}

const QStringList &reactionPalette()
{
    // A fixed order; the QML property reading this list is declared CONSTANT.
    static const QStringList palette = {
        QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"), QStringLiteral("😮"),
        QStringLiteral("😢"), QStringLiteral("😡"),      QStringLiteral("🔥"), QStringLiteral("💀")};
    return palette;
}

} // namespace bubble

MessageFormat::MessageFormat(QObject *parent)
    : QObject(parent), m_today(QDate::currentDate()), m_midnight(new QTimer(this))
{
    m_midnight->setSingleShot(true);
    // The timer is single-shot and re-armed inside its own handler, so each wake-up schedules the
    // next one.
    connect(m_midnight, &QTimer::timeout, this, [this] {
        const QDate now = QDate::currentDate();
        // The date is compared rather than assumed to have changed, so an early or repeated
        // wake-up emits nothing.
        if (now != m_today) {
            m_today = now;
            emit todayChanged();
        }
        scheduleMidnight();
    });
    scheduleMidnight();
}

void MessageFormat::scheduleMidnight()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime next(now.date().addDays(1), QTime(0, 0, 1));
    // Aims one second past the next local midnight, clamped to between 1 s and 24 h. For example,
    // at 23:59:59.500 the wait is 1500 ms. A target already in the past still waits a second.
    m_midnight->start(int(std::clamp<qint64>(now.msecsTo(next), 1000, 24 * 3600 * 1000)));
}

QString MessageFormat::dayLabel(const QString &isoDay) const
{
    // A key that does not parse as yyyy-MM-dd gives an invalid date, and therefore an empty label.
    return bubble::dayLabel(QDate::fromString(isoDay, Qt::ISODate), m_today);
}

QString MessageFormat::fileNameText(const QString &name, const QFont &font, qreal width) const
{
    // The one or two lines are joined by a newline, ready for a plain-text item.
    return bubble::fileNameLines(name, QFontMetricsF(font), width).join(QLatin1Char('\n'));
}

QString MessageFormat::serviceHost() const
{
    // Once set, even to an empty string, the override is used. Otherwise the context's server
    // settings are read on every call, and when there is no context the host is empty.
    if (m_hostSet)
        return m_serviceHost;
    const auto *context = app::AppContext::instance();
    return context ? context->serverSettings().host : QString();
}

void MessageFormat::setServiceHost(const QString &host)
{
    // Marked as set before the equality check, so setting the value it already holds, such as the
    // initial "", still pins it without emitting a signal.
    m_hostSet = true;
    if (m_serviceHost == host)
        return;
    m_serviceHost = host;
    emit serviceHostChanged();
}

namespace {
std::optional<QString> optionalText(const QVariant &value)
{
    // Invalid and null variants both become an absent value rather than an empty string, which
    // matches the optional fields of a Message.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}
} // namespace

Message MessageFormat::fromRoles(const QString &type, const QVariant &fileUrl,
                                 const QVariant &fileName, const QString &content)
{
    Message message;
    message.type = type;
    message.fileUrl = optionalText(fileUrl);
    message.fileName = optionalText(fileName);
    message.content = content;
    return message;
}

int MessageFormat::kind(const QString &type, const QVariant &fileUrl, const QVariant &fileName,
                        const QString &content) const
{
    // The bubble enum is cast to int, so MessageFormat::Kind must keep the same names in the same
    // order for QML comparisons to hold.
    return int(bubble::contentKind(fromRoles(type, fileUrl, fileName, content)));
}

QString MessageFormat::mediaAddress(const QVariant &fileUrl, const QString &content) const
{
    // Only the file address and the content affect mediaAddress, so the type and the name are left
    // empty.
    return bubble::mediaAddress(fromRoles(QString(), fileUrl, QVariant(), content), serviceHost());
}

QString MessageFormat::resolveUrl(const QString &text) const
{
    return bubble::resolveUrl(text, serviceHost());
}

QString MessageFormat::formatFileSize(const QVariant &bytes) const
{
    // A missing size gives "" rather than "0 B".
    if (!bytes.isValid() || bytes.isNull())
        return {};
    return bubble::formatFileSize(bytes.toLongLong());
}

QString MessageFormat::formatTime(const QDateTime &createdAt) const
{
    return bubble::formatTime(createdAt);
}

QVariantList MessageFormat::groupReactions(const QVariantList &reactions) const
{
    QList<MessageReaction> list;
    list.reserve(reactions.size());
    for (const QVariant &value : reactions) {
        const QVariantMap map = value.toMap();
        // userId is carried over, but grouping uses only the reaction text and the nick.
        list.append({map.value(QStringLiteral("reaction")).toString(),
                     map.value(QStringLiteral("userId")).toLongLong(),
                     map.value(QStringLiteral("nick")).toString()});
    }
    QVariantList out;
    for (const ReactionGroup &group : bubble::groupReactions(list)) {
        out.append(QVariantMap{{QStringLiteral("emoji"), group.emoji},
                               {QStringLiteral("count"), group.count},
                               {QStringLiteral("nicks"), group.nicks}});
    }
    return out;
}

QVariantList MessageFormat::menuEntries(bool isMe, const QString &type) const
{
    QVariantList out;
    for (const MenuEntry &entry : bubble::menuEntries(isMe, type)) {
        out.append(QVariantMap{{QStringLiteral("action"), entry.action},
                               {QStringLiteral("label"), entry.label},
                               {QStringLiteral("icon"), entry.icon},
                               {QStringLiteral("color"), entry.color}});
    }
    return out;
}

} // namespace zelto::chat
