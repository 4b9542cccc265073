/*
 * Keeps one chat's messages as a Qt list model and applies each new message list as the smallest
 * set of row removals, moves, inserts and per-role dataChanged signals, matched by message id.
 * setNotifier subscribes to the notifier's stateChanged and passes every new list to setMessages.
 * setMessages reconciles the rows, then calls refreshQuotes, which rebuilds the id-to-row index
 * that rowOf reads and re-signals replies whose quoted author or text changed. data serves most
 * roles through roleValue (which updateRow also uses to find changed roles) and resolves the reply
 * roles from the quoted row. startsRun and endsRun compare neighbours by author and local day, and
 * revision tells views when those answers may have shifted.
 */
#include "features/chat/providers/messages_model.h"

#include "features/chat/providers/chat_notifier.h"

#include <QHash>
#include <QVariantMap>

namespace zelto::chat {

using models::Message;
using models::MessageReaction;

namespace {

// An empty optional becomes an invalid QVariant, so a missing value stays distinct from an empty
// string or zero.
QVariant optionalValue(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant optionalValue(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// Each reaction becomes a map keyed reaction, userId and nick, so views read the fields by name.
QVariantList reactionList(const QList<MessageReaction> &reactions)
{
    QVariantList list;
    list.reserve(reactions.size());
    for (const MessageReaction &reaction : reactions) {
        list.append(QVariantMap{{QStringLiteral("reaction"), reaction.reaction},
                                {QStringLiteral("userId"), reaction.userId},
                                {QStringLiteral("nick"), reaction.nick}});
    }
    return list;
}

// updateRow compares only the roles from FirstRole to LastRole. ReplyNickRole and ReplyTextRole
// fall in this span, but roleValue gives both an invalid QVariant, so they always compare equal
// there. refreshQuotes signals them instead.
constexpr int FirstRole = MessagesModel::IdRole;
constexpr int LastRole = MessagesModel::DayRole;

// The day key is the ISO date of createdAt in local time. An invalid time gives an empty string,
// so two messages that both have invalid times count as the same day in sameRun.
QString localDay(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().date().toString(Qt::ISODate) : QString();
}

} // namespace

MessagesModel::MessagesModel(QObject *parent) : QAbstractListModel(parent) {}

int MessagesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant MessagesModel::data(const QModelIndex &index, int role) const
{
    // Indexes from another model, from a child parent, or past the last row get an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Message &message = m_messages.at(index.row());
    // The reply roles depend on another row, so they are resolved here and not in the static
    // roleValue. A missing repliedTo becomes 0, which quoteOf answers with two empty strings.
    if (role == ReplyNickRole || role == ReplyTextRole) {
        const auto quote = quoteOf(message.repliedTo.value_or(0));
        return role == ReplyNickRole ? quote.first : quote.second;
    }
    return roleValue(message, role);
}

std::optional<int> MessagesModel::rowOf(qint64 messageId) const
{
    // The index is rebuilt after each change; while rows move it may be stale, so a miss is
    // checked against the rows themselves.
    const auto it = m_rowById.constFind(messageId);
    // A hash hit is trusted only when it is in range and still names the same id. Otherwise a
    // linear scan returns the first row with that id.
    if (it != m_rowById.cend() && *it < m_messages.size() && m_messages.at(*it).id == messageId)
        return *it;
    for (int row = 0; row < m_messages.size(); ++row) {
        if (m_messages.at(row).id == messageId)
            return row;
    }
    return std::nullopt;
}

// The checks run in a fixed order, so a deleted image reads as deleted and a GIF is not reported
// as an image. Text has its whitespace collapsed.
QString MessagesModel::quoteText(const Message &message)
{
    if (message.isDeleted())
        return QStringLiteral("Сообщение удалено");
    if (message.isGif())
        return QStringLiteral("GIF");
    if (message.isImage() || message.isImageFile())
        return QStringLiteral("📷 Фото");
    if (message.isVideo())
        return QStringLiteral("🎥 Видео");
    if (message.isAudio())
        return QStringLiteral("🎵 Аудио");
    if (message.isFile()) {
        const QString name = message.fileName.value_or(QString()).trimmed();
        return QStringLiteral("📎 ") + (name.isEmpty() ? QStringLiteral("Файл") : name);
    }
    QString text = message.content.simplified();
    // Long text keeps 119 characters plus an ellipsis. For example, 200 characters become 119 +
    // "…" = 120 characters.
    if (text.size() > 120)
        text = text.left(119) + QChar(0x2026);
    return text;
}

QPair<QString, QString> MessagesModel::quoteOf(qint64 repliedTo) const
{
    // Zero or negative ids mean the row is not a reply, which gives two empty strings.
    if (repliedTo <= 0)
        return {};
    const auto row = rowOf(repliedTo);
    if (!row) // older than the loaded history
        return {QString(), QStringLiteral("Сообщение")};
    const Message &quoted = m_messages.at(*row);
    return {quoted.nick, quoteText(quoted)};
}

void MessagesModel::refreshQuotes()
{
    // The index must be rebuilt before the quote pass, because quoteOf finds quoted rows through
    // rowOf. For a repeated id the hash keeps the last row.
    m_rowById.clear();
    for (int row = 0; row < m_messages.size(); ++row)
        m_rowById.insert(m_messages.at(row).id, row);
    QHash<qint64, QPair<QString, QString>> quotes;
    for (int row = 0; row < m_messages.size(); ++row) {
        const Message &message = m_messages.at(row);
        if (!message.repliedTo || *message.repliedTo <= 0)
            continue;
        const auto quote = quoteOf(*message.repliedTo);
        quotes.insert(message.id, quote);
        const auto before = m_quotes.constFind(message.id);
        // Only a quote that was reported before and now differs is signalled. A reply with no
        // earlier entry in m_quotes is not signalled here.
        if (before != m_quotes.cend() && *before != quote) {
            const QModelIndex at = index(row);
            emit dataChanged(at, at, {ReplyNickRole, ReplyTextRole});
        }
    }
    // Replacing the map drops entries for replies that are gone.
    m_quotes = quotes;
}

QHash<int, QByteArray> MessagesModel::roleNames() const
{
    return {
        {IdRole, "id"},
        {UserIdRole, "userId"},
        {NickRole, "nick"},
        {AvatarRole, "avatar"},
        {TypeRole, "type"},
        {ContentRole, "content"},
        {FileUrlRole, "fileUrl"},
        {FileNameRole, "fileName"},
        {FileSizeRole, "fileSize"},
        {RepliedToRole, "repliedTo"},
        {EditedAtRole, "editedAt"},
        {CreatedAtRole, "createdAt"},
        {ReactionsRole, "reactions"},
        {IsDeletedRole, "isDeleted"},
        {IsEditedRole, "isEdited"},
        {IsImageRole, "isImage"},
        {IsGifRole, "isGif"},
        {IsFileRole, "isFile"},
        {IsAudioRole, "isAudio"},
        {IsVideoRole, "isVideo"},
        {IsAnyImageRole, "isAnyImage"},
        {DisplayAvatarRole, "displayAvatar"},
        {ReplyNickRole, "replyNick"},
        {ReplyTextRole, "replyText"},
        {DayRole, "day"},
    };
}

// The value depends only on the message, so two versions of one message can be compared. Unknown
// roles and the reply roles give an invalid QVariant.
QVariant MessagesModel::roleValue(const Message &message, int role)
{
    switch (role) {
    case IdRole:
        return message.id;
    case UserIdRole:
        return message.userId;
    case NickRole:
        return message.nick;
    case AvatarRole:
        return optionalValue(message.avatar);
    case TypeRole:
        return message.type;
    case ContentRole:
        return message.content;
    case FileUrlRole:
        return optionalValue(message.fileUrl);
    case FileNameRole:
        return optionalValue(message.fileName);
    case FileSizeRole:
        return optionalValue(message.fileSize);
    case RepliedToRole:
        return optionalValue(message.repliedTo);
    case EditedAtRole:
        return optionalValue(message.editedAt);
    case CreatedAtRole:
        return message.createdAt;
    case ReactionsRole:
        return reactionList(message.reactions);
    case IsDeletedRole:
        return message.isDeleted();
    case IsEditedRole:
        return message.isEdited();
    case IsImageRole:
        return message.isImage();
    case IsGifRole:
        return message.isGif();
    case IsFileRole:
        return message.isFile();
    case IsAudioRole:
        return message.isAudio();
    case IsVideoRole:
        return message.isVideo();
    case IsAnyImageRole:
        return message.isAnyImage();
    case DisplayAvatarRole:
        return message.displayAvatar();
    case DayRole:
        return localDay(message.createdAt);
    default:
        return {};
    }
}

void MessagesModel::setNotifier(ChatNotifier *notifier)
{
    // Setting the same notifier again does nothing and emits nothing.
    if (m_notifier == notifier)
        return;
    // The old connection is dropped first, so only one notifier feeds the model. Passing null
    // leaves the current rows as they are.
    disconnect(m_connection);
    m_notifier = notifier;
    if (notifier) {
        m_connection = connect(notifier, &ChatNotifier::stateChanged, this,
                               [this] { setMessages(m_notifier->state().messages()); });
        // The current list is loaded right away instead of waiting for the next stateChanged.
        setMessages(notifier->state().messages());
    }
    emit notifierChanged();
}

bool MessagesModel::sameRun(int first, int second) const
{
    // Rows out of range are never in a run, so row 0 always starts a run and the last row always
    // ends one.
    if (first < 0 || second < 0 || first >= count() || second >= count())
        return false;
    const Message &a = m_messages.at(first);
    const Message &b = m_messages.at(second);
    return a.userId == b.userId && localDay(a.createdAt) == localDay(b.createdAt);
}

bool MessagesModel::startsRun(int row) const
{
    return !sameRun(row - 1, row);
}

bool MessagesModel::endsRun(int row) const
{
    return !sameRun(row, row + 1);
}

bool MessagesModel::updateRow(int row, const Message &next)
{
    const Message &current = m_messages.at(row);
    QList<int> changedRoles;
    // Every role value is compared before and after. For example, an edit that only changes
    // content signals just the roles whose values differ, such as ContentRole.
    for (int role = FirstRole; role <= LastRole; ++role) {
        if (roleValue(current, role) != roleValue(next, role))
            changedRoles.append(role);
    }
    // The row is assigned even when no role changed, so it holds the new message object.
    m_messages[row] = next;
    if (!changedRoles.isEmpty()) {
        const QModelIndex at = index(row);
        emit dataChanged(at, at, changedRoles);
    }
    // Only author and day decide runs. A createdAt change within the same local day does not
    // count.
    return changedRoles.contains(UserIdRole) || changedRoles.contains(DayRole);
}

void MessagesModel::setMessages(const QList<Message> &next)
{
    // If the incoming list shares data with the stored one, it is the same list. Because the
    // stored list is replaced by next at the end, an unchanged republish returns here.
    if (m_messages.isSharedWith(next))
        return;
    const int oldCount = count();
    bool neighboursChanged = false;

    // Rows whose id is gone (or occurs fewer times now) go first, so later steps only move,
    // insert and update. The earliest rows of a repeated id are the ones kept.
    QHash<qint64, int> wanted;
    for (const Message &message : next)
        ++wanted[message.id];
    QList<bool> removes(m_messages.size(), false);
    // Each id keeps as many old rows as it has entries in next, taking the earliest. For example,
    // if next has id 5 once and the old rows have it at rows 2 and 7, row 7 is marked for removal.
    for (qsizetype row = 0; row < m_messages.size(); ++row) {
        int &left = wanted[m_messages.at(row).id];
        if (left > 0)
            --left;
        else
            removes[row] = true;
    }
    // Marked rows are removed from the end in contiguous blocks, so earlier indexes stay valid and
    // each block is one remove signal. For example, marks at 3, 4, 5 and 8 remove 8..8 first, then
    // 3..5.
    for (qsizetype last = m_messages.size() - 1; last >= 0;) {
        if (!removes.at(last)) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && removes.at(first - 1))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        m_messages.remove(first, last - first + 1);
        endRemoveRows();
        neighboursChanged = true;
        last = first - 1;
    }

    // Every remaining row now has a place in `next`; walk it, moving rows up or inserting runs.
    QHash<qint64, int> remaining;
    // This counts, per id, the surviving rows that have not yet been placed at their position in
    // next.
    for (const Message &message : std::as_const(m_messages))
        ++remaining[message.id];
    for (qsizetype i = 0; i < next.size();) {
        const qint64 id = next.at(i).id;
        if (i < m_messages.size() && m_messages.at(i).id == id) {
            --remaining[id];
            neighboursChanged |= updateRow(int(i), next.at(i));
            ++i;
            continue;
        }
        // Rows before i are already placed and row i is a different id, so the unplaced copy lies
        // after i and the search starts at i + 1.
        if (remaining.value(id) > 0) {
            qsizetype from = i + 1;
            while (m_messages.at(from).id != id)
                ++from;
            beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(i));
            m_messages.move(from, i);
            endMoveRows();
            neighboursChanged = true;
            --remaining[id];
            // The move has already set neighboursChanged, so updateRow's result is not needed
            // here.
            updateRow(int(i), next.at(i));
            ++i;
            continue;
        }
        // Consecutive ids with no surviving row are inserted as one block. For example, with old
        // rows [1,2] and next [1,9,10,2], at i = 1 the block stops at id 2 and rows 1..2 are
        // inserted.
        qsizetype end = i + 1;
        while (end < next.size() && remaining.value(next.at(end).id) == 0)
            ++end;
        beginInsertRows(QModelIndex(), int(i), int(end - 1));
        for (qsizetype k = i; k < end; ++k)
            m_messages.insert(k, next.at(k));
        endInsertRows();
        neighboursChanged = true;
        i = end;
    }
    // Any rows left beyond next's length are dropped in one block.
    if (m_messages.size() > next.size()) {
        beginRemoveRows(QModelIndex(), int(next.size()), int(m_messages.size() - 1));
        m_messages.resize(next.size());
        endRemoveRows();
        neighboursChanged = true;
    }
    // Hold the caller's list so an unchanged republish is recognised by sharing alone.
    m_messages = next;
    // This must follow the assignment, because quotes and the id index are built from the stored
    // rows.
    refreshQuotes();
    if (count() != oldCount)
        emit countChanged();
    if (neighboursChanged) {
        // The revision rises at most once per call, however many rows shifted.
        ++m_revision;
        emit revisionChanged();
    }
}

} // namespace zelto::chat
