#pragma once

#include <QByteArray>
#include <QHash>

namespace zelto::server::messenger {

// Serialised `messages` answers per room, kept until the room changes. Polling is the
// dominant load (every open room of every client asks every 3 s) and a room changes far less
// often than it is asked, so most polls are answered with bytes prepared earlier. The gzip form
// is made on first demand and kept beside the plain one. Each page is kept with the room's
// revision it was built at and served only while the room is still at that revision, so a
// change made by another instance sharing the store is never hidden by a kept page.
class MessageCache
{
public:
    struct Answer
    {
        QByteArray plain;
        QByteArray gzip;
        qint64 revision = 0;
    };

    explicit MessageCache(qint64 maxBytes = 64LL * 1024 * 1024) : m_maxBytes(maxBytes) {}

    Answer *find(qint64 roomId, qint64 limit, qint64 offset, qint64 revision);
    Answer &store(qint64 roomId, qint64 limit, qint64 offset, qint64 revision, QByteArray plain);
    void addGzip(Answer &answer, QByteArray gzip);
    void invalidateRoom(qint64 roomId);
    void clear();

    qint64 bytes() const { return m_bytes; }
    qint64 hits() const { return m_hits; }
    qint64 misses() const { return m_misses; }

private:
    void invalidateRoomEntry(qint64 roomId, qint64 limit, qint64 offset);

    using Key = QPair<qint64, qint64>;
    QHash<qint64, QHash<Key, Answer>> m_rooms;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    qint64 m_hits = 0;
    qint64 m_misses = 0;
};

} // namespace zelto::server::messenger
