#pragma once

#include "core/models/message.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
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
    // [{emoji, count, nicks}] from the reactions role.
    Q_INVOKABLE QVariantList groupReactions(const QVariantList &reactions) const;
    // [{action, label, icon, color}]
    Q_INVOKABLE QVariantList menuEntries(bool isMe, const QString &type) const;

    // A message record made from role values, enough for the content rules.
    static models::Message fromRoles(const QString &type, const QVariant &fileUrl,
                                     const QVariant &fileName, const QString &content);

signals:
    void serviceHostChanged();

private:
    QString m_serviceHost;
    bool m_hostSet = false;
};

} // namespace zelto::chat
