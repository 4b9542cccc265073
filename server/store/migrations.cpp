#include "store/migrations.h"

namespace zelto::server::store {

const QList<QStringList> &migrations()
{
    static const QList<QStringList> steps = {
        // 1: accounts, sessions, rooms, memberships, messages, reactions, uploads
        {
            QStringLiteral("CREATE TABLE users ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " login TEXT NOT NULL COLLATE NOCASE UNIQUE,"
                           " nick TEXT NOT NULL,"
                           " avatar TEXT,"
                           " bio TEXT,"
                           " search_text TEXT NOT NULL,"
                           " password_hash TEXT NOT NULL,"
                           " created_at INTEGER NOT NULL,"
                           " last_seen INTEGER)"),
            QStringLiteral("CREATE TABLE sessions ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " token_hash BLOB NOT NULL UNIQUE,"
                           " created_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX sessions_user ON sessions(user_id)"),
            QStringLiteral("CREATE TABLE rooms ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " code TEXT NOT NULL COLLATE NOCASE UNIQUE,"
                           " type TEXT NOT NULL CHECK (type IN ('group', 'dm')),"
                           " name TEXT,"
                           " avatar TEXT,"
                           " owner_id INTEGER REFERENCES users(id) ON DELETE SET NULL,"
                           " dm_key TEXT UNIQUE,"
                           " created_at INTEGER NOT NULL,"
                           " last_activity_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE memberships ("
                           " room_id INTEGER NOT NULL REFERENCES rooms(id) ON DELETE CASCADE,"
                           " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " joined_at INTEGER NOT NULL,"
                           " last_read_message_id INTEGER NOT NULL DEFAULT 0,"
                           " PRIMARY KEY (room_id, user_id)) WITHOUT ROWID"),
            QStringLiteral("CREATE INDEX memberships_user ON memberships(user_id)"),
            QStringLiteral("CREATE TABLE messages ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " room_id INTEGER NOT NULL REFERENCES rooms(id) ON DELETE CASCADE,"
                           " user_id INTEGER NOT NULL REFERENCES users(id),"
                           " type TEXT NOT NULL,"
                           " content TEXT NOT NULL,"
                           " file_url TEXT,"
                           " file_name TEXT,"
                           " file_size INTEGER,"
                           " replied_to INTEGER,"
                           " created_at INTEGER NOT NULL,"
                           " edited_at INTEGER,"
                           " deleted_at INTEGER)"),
            QStringLiteral("CREATE INDEX messages_room ON messages(room_id, id)"),
            QStringLiteral("CREATE TABLE reactions ("
                           " message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,"
                           " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " reaction TEXT NOT NULL,"
                           " created_at INTEGER NOT NULL,"
                           " PRIMARY KEY (message_id, user_id, reaction)) WITHOUT ROWID"),
            QStringLiteral("CREATE TABLE uploads ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " stored_name TEXT NOT NULL UNIQUE,"
                           " user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,"
                           " original_name TEXT NOT NULL,"
                           " size INTEGER NOT NULL,"
                           " content_type TEXT NOT NULL,"
                           " inline INTEGER NOT NULL,"
                           " created_at INTEGER NOT NULL)"),
        },
    };
    return steps;
}

} // namespace zelto::server::store
