/*
 * Keeps the database schema as a sequence of steps, one sequence for SQLite and one for
 * PostgreSQL, each step being a list of SQL statements. Each sequence is built once, on first use,
 * as a function-local static and handed out by reference, so every caller reads the same list.
 * migrations() is the only way out of the file and picks the sequence by engine. Both sequences
 * have three steps in the same order. PostgreSQL's first step opens with two statements that
 * SQLite has no need of: one loading the citext extension and one defining instr().
 */
#include "store/migrations.h"

namespace zelto::server::store {

namespace {

// SQLite: INTEGER is 64 bits, NOCASE folds ASCII letters, WITHOUT ROWID stores a table in its
// primary key.
const QList<QStringList> &sqliteSteps()
{
    // Built on the first call only; C++ runs a function-local static's initializer exactly once,
    // even with concurrent callers. The steps hold 10, 17 and 3 statements. Within a step, each
    // table is created before any table whose foreign key names it, as with rooms before
    // memberships. A composite primary key serves lookups by its leading columns only. For
    // memberships (room_id, user_id), a query by room alone uses the key, while a query by user
    // alone needs memberships_user. For the same reason, reactions needs no index of its own for
    // lookups by message.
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
        // 2: the school diary: its own accounts and sessions, classes, subjects, the timetable,
        // grades, homework, and the links of diary accounts to messenger accounts
        {
            QStringLiteral("CREATE TABLE diary_classes ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " name TEXT NOT NULL COLLATE NOCASE UNIQUE)"),
            QStringLiteral("CREATE TABLE diary_subjects ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " name TEXT NOT NULL COLLATE NOCASE UNIQUE)"),
            QStringLiteral("CREATE TABLE diary_users ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " login TEXT NOT NULL COLLATE NOCASE UNIQUE,"
                           " full_name TEXT NOT NULL,"
                           " role TEXT NOT NULL CHECK (role IN ('teacher', 'pupil')),"
                           " class_id INTEGER REFERENCES diary_classes(id) ON DELETE RESTRICT,"
                           " password_hash TEXT NOT NULL,"
                           " created_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX diary_users_class ON diary_users(class_id)"),
            // kind 'api': bearer tokens of the diary API; 'web': cookies of the web diary.
            QStringLiteral("CREATE TABLE diary_sessions ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " user_id INTEGER NOT NULL REFERENCES diary_users(id) ON DELETE CASCADE,"
                           " kind TEXT NOT NULL CHECK (kind IN ('api', 'web')),"
                           " token_hash BLOB NOT NULL UNIQUE,"
                           " created_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX diary_sessions_user ON diary_sessions(user_id)"),
            QStringLiteral("CREATE TABLE diary_lessons ("
                           " class_id INTEGER NOT NULL REFERENCES diary_classes(id) ON DELETE CASCADE,"
                           " day INTEGER NOT NULL CHECK (day BETWEEN 1 AND 6),"
                           " lesson_num INTEGER NOT NULL,"
                           " subject_id INTEGER NOT NULL REFERENCES diary_subjects(id) ON DELETE RESTRICT,"
                           " time_start TEXT NOT NULL,"
                           " time_end TEXT NOT NULL,"
                           " cabinet TEXT NOT NULL,"
                           " PRIMARY KEY (class_id, day, lesson_num)) WITHOUT ROWID"),
            QStringLiteral("CREATE INDEX diary_lessons_subject ON diary_lessons(subject_id)"),
            QStringLiteral("CREATE TABLE diary_grades ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " student_id INTEGER NOT NULL REFERENCES diary_users(id) ON DELETE CASCADE,"
                           " subject_id INTEGER NOT NULL REFERENCES diary_subjects(id) ON DELETE RESTRICT,"
                           " teacher_id INTEGER REFERENCES diary_users(id) ON DELETE SET NULL,"
                           " grade TEXT NOT NULL,"
                           " period TEXT NOT NULL CHECK (period IN ('lesson', 'quarter', 'year')),"
                           " quarter INTEGER,"
                           " grade_date TEXT NOT NULL,"
                           " created_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX diary_grades_student ON diary_grades(student_id, subject_id)"),
            QStringLiteral("CREATE INDEX diary_grades_subject ON diary_grades(subject_id)"),
            QStringLiteral("CREATE INDEX diary_grades_teacher ON diary_grades(teacher_id, id)"),
            QStringLiteral("CREATE TABLE diary_homework ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " class_id INTEGER NOT NULL REFERENCES diary_classes(id) ON DELETE CASCADE,"
                           " subject_id INTEGER NOT NULL REFERENCES diary_subjects(id) ON DELETE RESTRICT,"
                           " teacher_id INTEGER REFERENCES diary_users(id) ON DELETE SET NULL,"
                           " lesson_date TEXT NOT NULL,"
                           " description TEXT NOT NULL,"
                           " created_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX diary_homework_class ON diary_homework(class_id, lesson_date)"),
            QStringLiteral("CREATE INDEX diary_homework_subject ON diary_homework(subject_id)"),
            // One messenger account per diary account, set by the service authorization.
            QStringLiteral("CREATE TABLE diary_links ("
                           " diary_user_id INTEGER PRIMARY KEY"
                           "  REFERENCES diary_users(id) ON DELETE CASCADE,"
                           " zelto_user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " linked_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE diary_link_requests ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " diary_user_id INTEGER NOT NULL REFERENCES diary_users(id) ON DELETE CASCADE,"
                           " token_hash BLOB NOT NULL UNIQUE,"
                           " expires_at INTEGER NOT NULL,"
                           " used_at INTEGER)"),
        },
        // 3: what several instances sharing the store must agree on: a room's revision, raised
        // by every change of its messages, so an instance can tell whether a page it keeps is
        // still current whichever instance made the change; failed sign-ins
        {
            QStringLiteral("ALTER TABLE rooms ADD COLUMN revision INTEGER NOT NULL DEFAULT 0"),
            // Failed sign-ins, where instances share the store (a single instance counts
            // them in memory).
            QStringLiteral("CREATE TABLE login_throttle ("
                           " scope TEXT NOT NULL,"
                           " key TEXT NOT NULL,"
                           " failures INTEGER NOT NULL,"
                           " blocked_until INTEGER NOT NULL,"
                           " last_failure INTEGER NOT NULL,"
                           " PRIMARY KEY (scope, key)) WITHOUT ROWID"),
            QStringLiteral("CREATE INDEX login_throttle_age ON login_throttle(last_failure)"),
        },
    };
    // The reference stays valid for the rest of the program, because it names the static and not a
    // temporary.
    return steps;
}

// PostgreSQL: the same tables, columns, keys and indexes; BIGINT for SQLite's INTEGER, CITEXT
// for its NOCASE text, BYTEA for its BLOB and for password hashes, which are read as bytes.
const QList<QStringList> &postgresSteps()
{
    // Same ordering rules as the SQLite list, with these differences. Identity columns stand in
    // for AUTOINCREMENT; BY DEFAULT still accepts an explicit id on insert. WITHOUT ROWID has no
    // PostgreSQL form and is left out, so those tables are keyed normally. citext must be loaded
    // before the first CITEXT column, so it leads step 1. instr() maps to strpos(), which, like
    // SQLite's instr, returns a 1-based position, or 0 when the needle is absent; instr('abc',
    // 'c') gives 3. STRICT makes it return NULL when either argument is NULL.
    static const QList<QStringList> steps = {
        // 1: accounts, sessions, rooms, memberships, messages, reactions, uploads
        {
            // Logins and codes compare without regard to case, as SQLite's NOCASE columns do.
            QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"),
            // The user search's substring test, under the name SQLite gives it, so one query
            // text serves both engines.
            QStringLiteral("CREATE FUNCTION instr(haystack text, needle text) RETURNS integer"
                           " LANGUAGE sql IMMUTABLE STRICT AS 'SELECT strpos(haystack, needle)'"),
            QStringLiteral("CREATE TABLE users ("
                           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                           " login CITEXT NOT NULL UNIQUE,"
                           " nick TEXT NOT NULL,"
                           " avatar TEXT,"
                           " bio TEXT,"
                           " search_text TEXT NOT NULL,"
                           " password_hash BYTEA NOT NULL,"
                           " created_at BIGINT NOT NULL,"
                           " last_seen BIGINT)"),
            QStringLiteral("CREATE TABLE sessions ("
                           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                           " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " token_hash BYTEA NOT NULL UNIQUE,"
                           " created_at BIGINT NOT NULL)"),
            QStringLiteral("CREATE INDEX sessions_user ON sessions(user_id)"),
            QStringLiteral("CREATE TABLE rooms ("
                           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                           " code CITEXT NOT NULL UNIQUE,"
                           " type TEXT NOT NULL CHECK (type IN ('group', 'dm')),"
                           " name TEXT,"
                           " avatar TEXT,"
                           " owner_id BIGINT REFERENCES users(id) ON DELETE SET NULL,"
                           " dm_key TEXT UNIQUE,"
                           " created_at BIGINT NOT NULL,"
                           " last_activity_at BIGINT NOT NULL)"),
            QStringLiteral("CREATE TABLE memberships ("
                           " room_id BIGINT NOT NULL REFERENCES rooms(id) ON DELETE CASCADE,"
                           " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " joined_at BIGINT NOT NULL,"
                           " last_read_message_id BIGINT NOT NULL DEFAULT 0,"
                           " PRIMARY KEY (room_id, user_id))"),
            QStringLiteral("CREATE INDEX memberships_user ON memberships(user_id)"),
            QStringLiteral("CREATE TABLE messages ("
                           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                           " room_id BIGINT NOT NULL REFERENCES rooms(id) ON DELETE CASCADE,"
                           " user_id BIGINT NOT NULL REFERENCES users(id),"
                           " type TEXT NOT NULL,"
                           " content TEXT NOT NULL,"
                           " file_url TEXT,"
                           " file_name TEXT,"
                           " file_size BIGINT,"
                           " replied_to BIGINT,"
                           " created_at BIGINT NOT NULL,"
                           " edited_at BIGINT,"
                           " deleted_at BIGINT)"),
            QStringLiteral("CREATE INDEX messages_room ON messages(room_id, id)"),
            QStringLiteral("CREATE TABLE reactions ("
                           " message_id BIGINT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,"
                           " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " reaction TEXT NOT NULL,"
                           " created_at BIGINT NOT NULL,"
                           " PRIMARY KEY (message_id, user_id, reaction))"),
            QStringLiteral("CREATE TABLE uploads ("
                           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                           " stored_name TEXT NOT NULL UNIQUE,"
                           " user_id BIGINT REFERENCES users(id) ON DELETE SET NULL,"
                           " original_name TEXT NOT NULL,"
                           " size BIGINT NOT NULL,"
                           " content_type TEXT NOT NULL,"
                           " inline BIGINT NOT NULL,"
                           " created_at BIGINT NOT NULL)"),
        },
        // 2: the school diary: its own accounts and sessions, classes, subjects, the timetable,
        // grades, homework, and the links of diary accounts to messenger accounts
        {
            QStringLiteral("CREATE TABLE diary_classes ("
                           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                           " name CITEXT NOT NULL UNIQUE)"),
            QStringLiteral("CREATE TABLE diary_subjects ("
                           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                           " name CITEXT NOT NULL UNIQUE)"),
            QStringLiteral("CREATE TABLE diary_users ("
                           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                           " login CITEXT NOT NULL UNIQUE,"
                           " full_name TEXT NOT NULL,"
                           " role TEXT NOT NULL CHECK (role IN ('teacher', 'pupil')),"
                           " class_id BIGINT REFERENCES diary_classes(id) ON DELETE RESTRICT,"
                           " password_hash BYTEA NOT NULL,"
                           " created_at BIGINT NOT NULL)"),
            QStringLiteral("CREATE INDEX diary_users_class ON diary_users(class_id)"),
            // kind 'api': bearer tokens of the diary API; 'web': cookies of the web diary.
            QStringLiteral("CREATE TABLE diary_sessions ("
                           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                           " user_id BIGINT NOT NULL REFERENCES diary_users(id) ON DELETE CASCADE,"
                           " kind TEXT NOT NULL CHECK (kind IN ('api', 'web')),"
                           " token_hash BYTEA NOT NULL UNIQUE,"
                           " created_at BIGINT NOT NULL)"),
            QStringLiteral("CREATE INDEX diary_sessions_user ON diary_sessions(user_id)"),
            QStringLiteral(
                "CREATE TABLE diary_lessons ("
                " class_id BIGINT NOT NULL REFERENCES diary_classes(id) ON DELETE CASCADE,"
                " day BIGINT NOT NULL CHECK (day BETWEEN 1 AND 6),"
                " lesson_num BIGINT NOT NULL,"
                " subject_id BIGINT NOT NULL REFERENCES diary_subjects(id) ON DELETE RESTRICT,"
                " time_start TEXT NOT NULL,"
                " time_end TEXT NOT NULL,"
                " cabinet TEXT NOT NULL,"
                " PRIMARY KEY (class_id, day, lesson_num))"),
            QStringLiteral("CREATE INDEX diary_lessons_subject ON diary_lessons(subject_id)"),
            QStringLiteral(
                "CREATE TABLE diary_grades ("
                " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                " student_id BIGINT NOT NULL REFERENCES diary_users(id) ON DELETE CASCADE,"
                " subject_id BIGINT NOT NULL REFERENCES diary_subjects(id) ON DELETE RESTRICT,"
                " teacher_id BIGINT REFERENCES diary_users(id) ON DELETE SET NULL,"
                " grade TEXT NOT NULL,"
                " period TEXT NOT NULL CHECK (period IN ('lesson', 'quarter', 'year')),"
                " quarter BIGINT,"
                " grade_date TEXT NOT NULL,"
                " created_at BIGINT NOT NULL)"),
            QStringLiteral(
                "CREATE INDEX diary_grades_student ON diary_grades(student_id, subject_id)"),
            QStringLiteral("CREATE INDEX diary_grades_subject ON diary_grades(subject_id)"),
            QStringLiteral("CREATE INDEX diary_grades_teacher ON diary_grades(teacher_id, id)"),
            QStringLiteral(
                "CREATE TABLE diary_homework ("
                " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                " class_id BIGINT NOT NULL REFERENCES diary_classes(id) ON DELETE CASCADE,"
                " subject_id BIGINT NOT NULL REFERENCES diary_subjects(id) ON DELETE RESTRICT,"
                " teacher_id BIGINT REFERENCES diary_users(id) ON DELETE SET NULL,"
                " lesson_date TEXT NOT NULL,"
                " description TEXT NOT NULL,"
                " created_at BIGINT NOT NULL)"),
            QStringLiteral(
                "CREATE INDEX diary_homework_class ON diary_homework(class_id, lesson_date)"),
            QStringLiteral("CREATE INDEX diary_homework_subject ON diary_homework(subject_id)"),
            // One messenger account per diary account, set by the service authorization.
            QStringLiteral("CREATE TABLE diary_links ("
                           " diary_user_id BIGINT PRIMARY KEY"
                           "  REFERENCES diary_users(id) ON DELETE CASCADE,"
                           " zelto_user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " linked_at BIGINT NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE diary_link_requests ("
                " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                " diary_user_id BIGINT NOT NULL REFERENCES diary_users(id) ON DELETE CASCADE,"
                " token_hash BYTEA NOT NULL UNIQUE,"
                " expires_at BIGINT NOT NULL,"
                " used_at BIGINT)"),
        },
        // 3: what several instances sharing the store must agree on: a room's revision, raised
        // by every change of its messages, so an instance can tell whether a page it keeps is
        // still current whichever instance made the change; failed sign-ins
        {
            QStringLiteral("ALTER TABLE rooms ADD COLUMN revision BIGINT NOT NULL DEFAULT 0"),
            // Failed sign-ins, where instances share the store (a single instance counts
            // them in memory).
            QStringLiteral("CREATE TABLE login_throttle ("
                           " scope TEXT NOT NULL,"
                           " key TEXT NOT NULL,"
                           " failures BIGINT NOT NULL,"
                           " blocked_until BIGINT NOT NULL,"
                           " last_failure BIGINT NOT NULL,"
                           " PRIMARY KEY (scope, key))"),
            QStringLiteral("CREATE INDEX login_throttle_age ON login_throttle(last_failure)"),
        },
    };
    // Static storage, as with the SQLite list: the same object on every call.
    return steps;
}

} // namespace

// Chooses the statement list for the engine in use. Both lists number their steps alike, so a
// stored schema version means the same point in either list.
const QList<QStringList> &migrations(Engine engine)
{
    // Only Engine::Sqlite selects the SQLite list; any other value yields the PostgreSQL steps.
    // For example, Engine::Sqlite returns sqliteSteps(), and every other enumerator falls to
    // postgresSteps().
    return engine == Engine::Sqlite ? sqliteSteps() : postgresSteps();
}

} // namespace zelto::server::store
