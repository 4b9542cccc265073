#pragma once

#include "core/models/message.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

namespace zelto::chat {

// What a message bubble shows as its content.
enum class ContentKind { Deleted, Gif, Image, File, Text };

// One chip of a message's reactions: an emoji, how many gave it and who, in order of first use.
struct ReactionGroup
{
    QString emoji;
    int count = 0;
    QStringList nicks;

    friend bool operator==(const ReactionGroup &, const ReactionGroup &) = default;
};

// An address found in a message's text: where it starts, how long it is, and the address.
struct TextLink
{
    qsizetype start = 0;
    qsizetype length = 0;
    QString url;

    friend bool operator==(const TextLink &, const TextLink &) = default;
};

// One entry of the message menu below the emoji strip.
struct MenuEntry
{
    QString action; // "copy", "edit", "delete", "cancel"
    QString label;
    QString icon;
    QColor color;
};

// The pure rules of the message bubble: which content to show, where media is loaded from, and
// the texts of sizes and times. Kept apart from the view so they can be tested as tables.
namespace bubble {

// The lower-case extension of a name or address, without query and fragment; "" when none.
QString fileExtension(const QString &text);
bool isImageExtension(const QString &text);
bool isGifExtension(const QString &text);
// An absolute https address for a server-relative one; absolute http(s) addresses unchanged.
QString resolveUrl(const QString &text, const QString &serviceHost);
bool looksLikeGif(const models::Message &message);
bool looksLikeImage(const models::Message &message);
ContentKind contentKind(const models::Message &message);
// The address of a picture or GIF: the file address when there is one, else the content.
QString mediaAddress(const models::Message &message, const QString &serviceHost);
QString formatFileSize(qint64 bytes);
QString formatTime(const QDateTime &createdAt);
QList<ReactionGroup> groupReactions(const QList<models::MessageReaction> &reactions);
QList<MenuEntry> menuEntries(bool isMe, const QString &type);
// Rich text for a plain text: HTML-escaped, line breaks kept, and every run of emoji set in the
// colour emoji font (the default font draws them in monochrome or not at all).
QString emojiHtml(const QString &text);
// The http and https addresses in a text, in order (other schemes are left as text).
QList<TextLink> findLinks(const QString &text);
// As emojiHtml, with every address of findLinks made a link in the accent colour.
QString messageHtml(const QString &text);
// True for an absolute http or https address with a host: the only links a message opens.
bool isOpenableLink(const QString &address);
// The heading over a day's messages: "Сегодня", "Вчера", else "12 декабря", with the year
// when it is not this year's.
QString dayLabel(const QDate &day, const QDate &today);
// A file name in at most two lines of `width`: the start on the first, the rest on the second,
// cut in the middle when too long so the extension stays in view.
QStringList fileNameLines(const QString &name, const QFontMetricsF &metrics, qreal width);
// True when the text holds nothing but emoji (and blanks).
bool isEmojiOnly(const QString &text);
// The eight emoji of the reaction strip, in order.
const QStringList &reactionPalette();

} // namespace bubble

// The bubble rules for QML. Messages arrive as the role values of MessagesModel.
class MessageFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString serviceHost READ serviceHost WRITE setServiceHost NOTIFY serviceHostChanged)
    Q_PROPERTY(QStringList reactionPalette READ reactionPalette CONSTANT)
    // The local date, renewed just after midnight so "Сегодня" and "Вчера" move on.
    Q_PROPERTY(QDate today READ today NOTIFY todayChanged)

public:
    enum Kind { Deleted, Gif, Image, File, Text };
    Q_ENUM(Kind)

    explicit MessageFormat(QObject *parent = nullptr);

    // The host of the running program's configuration unless set.
    QString serviceHost() const;
    void setServiceHost(const QString &host);
    QStringList reactionPalette() const { return bubble::reactionPalette(); }

    Q_INVOKABLE int kind(const QString &type, const QVariant &fileUrl, const QVariant &fileName,
                         const QString &content) const;
    Q_INVOKABLE QString mediaAddress(const QVariant &fileUrl, const QString &content) const;
    Q_INVOKABLE QString resolveUrl(const QString &text) const;
    Q_INVOKABLE QString formatFileSize(const QVariant &bytes) const;
    Q_INVOKABLE QString formatTime(const QDateTime &createdAt) const;
    Q_INVOKABLE QString emojiHtml(const QString &text) const { return bubble::emojiHtml(text); }
    Q_INVOKABLE QString messageHtml(const QString &text) const { return bubble::messageHtml(text); }
    // The heading of a list section whose key is a local day as yyyy-MM-dd.
    Q_INVOKABLE QString dayLabel(const QString &isoDay) const;
    // The file card's name as one or two lines for a text of `font` and `width`.
    Q_INVOKABLE QString fileNameText(const QString &name, const QFont &font, qreal width) const;
    QDate today() const { return m_today; }
    // [{emoji, count, nicks}] from the reactions role.
    Q_INVOKABLE QVariantList groupReactions(const QVariantList &reactions) const;
    // [{action, label, icon, color}]
    Q_INVOKABLE QVariantList menuEntries(bool isMe, const QString &type) const;

    // A message record made from role values, enough for the content rules.
    static models::Message fromRoles(const QString &type, const QVariant &fileUrl,
                                     const QVariant &fileName, const QString &content);

signals:
    void serviceHostChanged();
    void todayChanged();

private:
    void scheduleMidnight();

    QString m_serviceHost;
    bool m_hostSet = false;
    QDate m_today;
    QTimer *m_midnight;
};

} // namespace zelto::chat
