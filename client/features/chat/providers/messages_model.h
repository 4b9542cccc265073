#pragma once

#include "core/models/message.h"
#include "features/chat/providers/chat_notifier.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include <optional>

namespace zelto::chat {

// The messages of one chat as a list model for the views. Each new message list is applied as
// a change by message id (rows removed, moved, inserted, and dataChanged with only the roles
// whose values changed), so delegates are kept and the view does not jump.
class MessagesModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(
        zelto::chat::ChatNotifier *notifier READ notifier WRITE setNotifier NOTIFY notifierChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Raised whenever a row's neighbours may have changed (rows added, removed, moved, or an
    // author or time changed), so views that ask startsRun/endsRun ask again.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        UserIdRole,
        NickRole,
        AvatarRole,
        TypeRole,
        ContentRole,
        FileUrlRole,
        FileNameRole,
        FileSizeRole,
        RepliedToRole,
        EditedAtRole,
        CreatedAtRole,
        ReactionsRole,
        IsDeletedRole,
        IsEditedRole,
        IsImageRole,
        IsGifRole,
        IsFileRole,
        IsAudioRole,
        IsVideoRole,
        IsAnyImageRole,
        DisplayAvatarRole,
        // The message a reply answers, as its quote shows it: author and a short text ("" and
        // "" when the row is not a reply).
        ReplyNickRole,
        ReplyTextRole,
        DayRole, // the local day of createdAt as yyyy-MM-dd: the list's sections
    };
    Q_ENUM(Role)

    explicit MessagesModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_messages.size()); }
    int revision() const { return m_revision; }

    // Consecutive messages of one author on one day form a run, shown with one name (at its
    // start) and one avatar (at its end).
    Q_INVOKABLE bool startsRun(int row) const;
    Q_INVOKABLE bool endsRun(int row) const;
    const QList<models::Message> &messages() const { return m_messages; }

    // Follows the notifier's state from now on; none detaches.
    ChatNotifier *notifier() const { return m_notifier; }
    void setNotifier(ChatNotifier *notifier);

    // Turns the rows into `next`, row by row.
    void setMessages(const QList<models::Message> &next);

    // The value one role has for a message (also used to tell which roles changed).
    static QVariant roleValue(const models::Message &message, int role);
    // The row of a message id, none when it is not in the list.
    std::optional<int> rowOf(qint64 messageId) const;
    // One line that stands for a message in a quote.
    static QString quoteText(const models::Message &message);

signals:
    void notifierChanged();
    void countChanged();
    void revisionChanged();

private:
    // Updates one row; true when its author or time changed.
    bool updateRow(int row, const models::Message &next);
    bool sameRun(int first, int second) const;
    QPair<QString, QString> quoteOf(qint64 repliedTo) const;
    void refreshQuotes();

    QList<models::Message> m_messages;
    QPointer<ChatNotifier> m_notifier;
    QMetaObject::Connection m_connection;
    QHash<qint64, int> m_rowById;
    // What each reply's quote showed when last told to the view, by the replying row's id.
    QHash<qint64, QPair<QString, QString>> m_quotes;
    int m_revision = 0;
};

} // namespace zelto::chat
