/*
 * Keeps serialised pages per room, keyed by limit and offset, with a running byte total that every
 * add and removal adjusts. find serves a page only when its revision matches the caller's. store
 * replaces any page at the same key, and addGzip attaches the compressed form later, counted in
 * the same total.
 */
#include "messenger/message_cache.h"

namespace zelto::server::messenger {

MessageCache::Answer *MessageCache::find(qint64 roomId, qint64 limit, qint64 offset,
                                         qint64 revision)
{
    const auto room = m_rooms.find(roomId);
    if (room != m_rooms.end()) {
        const auto it = room->find(Key(limit, offset));
        // A page built at an older revision counts as a miss; the caller then stores a fresh page
        // over it under the new revision.
        if (it != room->end() && it->revision == revision) {
            ++m_hits;
            return &it.value();
        }
    }
    ++m_misses;
    return nullptr;
}

MessageCache::Answer &MessageCache::store(qint64 roomId, qint64 limit, qint64 offset,
                                          qint64 revision, QByteArray plain)
{
    if (m_bytes + plain.size() > m_maxBytes) {
        // Rare: far more rooms are polled than fit. Starting over is simpler than an LRU
        // and costs one serialisation per room on the next poll.
        clear();
    }
    // Removing the old page first subtracts its plain and gzip bytes, so a replaced page is never
    // counted twice in the total.
    invalidateRoomEntry(roomId, limit, offset);
    m_bytes += plain.size();
    Answer &answer = m_rooms[roomId][Key(limit, offset)];
    answer.plain = std::move(plain);
    answer.revision = revision;
    return answer;
}

void MessageCache::invalidateRoomEntry(qint64 roomId, qint64 limit, qint64 offset)
{
    const auto room = m_rooms.find(roomId);
    if (room == m_rooms.end()) {
        return;
    }
    const auto it = room->find(Key(limit, offset));
    if (it != room->end()) {
        m_bytes -= it->plain.size() + it->gzip.size();
        room->erase(it);
    }
}

void MessageCache::addGzip(Answer &answer, QByteArray gzip)
{
    m_bytes += gzip.size();
    answer.gzip = std::move(gzip);
}

void MessageCache::invalidateRoom(qint64 roomId)
{
    const auto room = m_rooms.find(roomId);
    if (room == m_rooms.end()) {
        return;
    }
    // Subtracts both forms of every page before erasing, keeping the total equal to the sum of
    // what remains.
    for (const Answer &answer : *room) {
        m_bytes -= answer.plain.size() + answer.gzip.size();
    }
    m_rooms.erase(room);
}

void MessageCache::clear()
{
    m_rooms.clear();
    m_bytes = 0;
}

} // namespace zelto::server::messenger
