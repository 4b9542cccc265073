/*
 * Keeps the rooms list as an immutable RoomsState that every operation replaces through publish,
 * which emits stateChanged and does nothing once disposed. loadRooms folds requests: m_running
 * marks a pass, and calls made during it only set m_reloadPending and m_showLoadingPending, which
 * the running pass's loop picks up for one more fetch. m_generation lets reset drop answers that
 * arrive after it. Join, create, leave and delete raise the loading flag, call the server, then
 * reload or edit the list; their refusals are handed back to the caller rather than kept in the
 * state's error.
 */
#include "features/rooms/providers/rooms_notifier.h"

#include "core/api/api_client.h"
#include "core/log.h"
#include "core/providers/error_text.h"

#include <QPointer>

#include <utility>

namespace zelto::rooms {

using models::Room;
using providers::errorText;

// Keeps the server's order of the rooms.
QVariantList RoomsState::roomMaps() const
{
    QVariantList list;
    list.reserve(m_rooms.size());
    for (const Room &room : m_rooms)
        list.append(room.toJson().toVariantMap());
    return list;
}

RoomsNotifier::RoomsNotifier(api::ServerSettings settings, platform::SecureStore *store,
                             QObject *parent)
    : QObject(parent), m_api(std::make_unique<api::ApiClient>(std::move(settings), store))
{}

RoomsNotifier::~RoomsNotifier() = default;

void RoomsNotifier::publish(RoomsState next)
{
    if (m_disposed)
        return;
    m_state = std::move(next);
    emit stateChanged();
}

void RoomsNotifier::dispose()
{
    m_disposed = true;
}

QCoro::Task<> RoomsNotifier::loadRooms(bool showLoading)
{
    if (m_disposed)
        co_return;
    // The flags are plain booleans, so any number of calls during one pass add a single repeat.
    if (m_running) {
        m_reloadPending = true;
        if (showLoading)
            m_showLoadingPending = true;
        zlog(QStringLiteral("🔄 loadRooms: запрос уже идёт, запланировано обновление"));
        co_return;
    }

    QPointer self(this);
    m_running = true;
    // Only the first pass uses the caller's flag; later passes show loading only when a folded
    // call asked for it.
    bool passShowLoading = showLoading;
    for (;;) {
        m_reloadPending = false;
        const bool showsLoading = passShowLoading || m_showLoadingPending;
        m_showLoadingPending = false;
        if (showsLoading)
            publish(m_state.copyWith(true));

        // Taken before the fetch so a reset during it can be detected afterwards.
        const int generation = m_generation;
        std::optional<QList<Room>> rooms;
        QString failure;
        try {
            rooms = co_await m_api->getRooms();
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        // Destroyed while suspended: nothing of this object may be touched any more.
        if (!self)
            co_return;
        // Disposed: the loop ends and m_running is cleared without publishing.
        if (m_disposed)
            break;

        // The answer is dropped, yet the loop still repeats when a reload was folded in meanwhile.
        if (generation != m_generation) {
            // reset meanwhile: this answer belongs to a session that has ended
        } else if (rooms) {
            traceStep("rooms-answered");
            publish(m_state.copyWith(false, {.rooms = *rooms}));
            zlog(QStringLiteral("✅ loadRooms: загружено %1 комнат").arg(rooms->size()));
        } else {
            publish(m_state.copyWith(false, {.error = failure}));
            zlog(QStringLiteral("❌ loadRooms: ") + failure);
        }
        if (!m_reloadPending || m_disposed)
            break;
        passShowLoading = false;
    }
    m_running = false;
}

void RoomsNotifier::prefetch()
{
    if (m_disposed)
        return;
    m_prefetched = true;
    loadRooms();
}

void RoomsNotifier::loadForScreen()
{
    // A prefetch that failed is tried again: the screen would otherwise open on its error.
    if (std::exchange(m_prefetched, false) && (m_running || !m_state.hasError()))
        return;
    loadRooms();
}

void RoomsNotifier::reset()
{
    // A pass under way keeps running but its answer no longer matches and is dropped; the state is
    // replaced only when it differs, so an already empty holder emits nothing.
    ++m_generation;
    m_prefetched = false;
    if (!(m_state == RoomsState()))
        publish(RoomsState());
}

QCoro::Task<std::optional<QString>> RoomsNotifier::joinRoom(QString code)
{
    return joinOrCreate(std::move(code), false);
}

QCoro::Task<std::optional<QString>> RoomsNotifier::createRoom(QString code)
{
    return joinOrCreate(std::move(code), true);
}

QCoro::Task<std::optional<QString>> RoomsNotifier::joinOrCreate(QString code, bool create)
{
    QPointer self(this);
    // Keeps the rooms and clears any error while the call runs.
    publish(m_state.copyWith(true, {.clearError = true}));
    QString failure;
    try {
        if (create)
            co_await m_api->createGroupRoom(code);
        else
            co_await m_api->joinRoom(code);
        if (!self)
            co_return std::nullopt;
        // If a pass is already running this returns at once; the list arrives with the folded
        // repeat.
        co_await loadRooms();
        co_return std::nullopt;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // Destroyed meanwhile: the reason is still handed back, with nothing published.
    if (!self)
        co_return failure;
    // A refused action is not a failure of the list: the rooms stay on screen and the caller
    // tells the user in a notice.
    zlog((create ? QStringLiteral("❌ createRoom: ") : QStringLiteral("❌ joinRoom: ")) + failure);
    // Ends loading with no error, since copyWith carries none over and the start cleared it.
    publish(m_state.copyWith(false));
    co_return failure;
}

QCoro::Task<std::optional<QString>> RoomsNotifier::createDMRoom(qint64 userId)
{
    QPointer self(this);
    publish(m_state.copyWith(true, {.clearError = true}));
    // Checked after the loading flag was raised, so the rejection is published as the state's
    // error and loading is cleared with it.
    if (userId < 1) {
        publish(m_state.copyWith(false, {.error = QStringLiteral("Неверный ID пользователя")}));
        co_return std::nullopt;
    }

    QString failure;
    try {
        const QString code = co_await m_api->createDMRoom(userId);
        if (!self)
            co_return std::nullopt;
        // The loading flag set above is cleared by whichever pass publishes the list.
        co_await loadRooms(false);
        co_return code;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return std::nullopt;
    zlog(QStringLiteral("❌ createDMRoom error: ") + failure);
    publish(m_state.copyWith(false, {.error = failure}));
    // The reload's publish carries no error, so the one published just before gives way once the
    // list arrives.
    co_await loadRooms(false);
    co_return std::nullopt;
}

QCoro::Task<std::optional<qint64>> RoomsNotifier::getUserIdByLogin(QString login)
{
    // An empty login returns none without asking the server.
    if (login.isEmpty())
        co_return std::nullopt;
    QString failure;
    try {
        co_return co_await m_api->getUserIdByLogin(login);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // Only a log line: the rooms state does not change for a lookup.
    zlog(QStringLiteral("❌ getUserIdByLogin error: ") + failure);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> RoomsNotifier::leaveRoom(QString code)
{
    return removeRoom(std::move(code), Removal::Leave);
}

QCoro::Task<std::optional<QString>> RoomsNotifier::deleteRoom(QString code)
{
    return removeRoom(std::move(code), Removal::Delete);
}

QCoro::Task<std::optional<QString>> RoomsNotifier::removeRoom(QString code, Removal kind)
{
    QPointer self(this);
    publish(m_state.copyWith(true, {.clearError = true}));
    QString failure;
    try {
        if (kind == Removal::Leave)
            co_await m_api->leaveRoom(code);
        else
            co_await m_api->deleteRoom(code);
        if (!self)
            co_return std::nullopt;
        // Dropped locally instead of reloading; every room with that code is removed.
        QList<Room> remaining = m_state.rooms();
        remaining.removeIf([&code](const Room &room) { return room.code == code; });
        publish(m_state.copyWith(false, {.rooms = remaining, .clearError = true}));
        zlog(kind == Removal::Leave
                 ? QStringLiteral("✅ Выход из комнаты ") + code + QStringLiteral(" успешен")
                 : QStringLiteral("✅ Комната ") + code + QStringLiteral(" удалена"));
        // Emitted after the new list is published, so listeners already see the room gone.
        emit roomRemoved(code);
        co_return std::nullopt;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return failure;
    zlog((kind == Removal::Leave ? QStringLiteral("❌ Ошибка выхода из комнаты: ")
                                 : QStringLiteral("❌ Ошибка удаления комнаты: ")) +
         failure);
    // As with a refused join: the list stays on screen (beside the chat on a wide window)
    // rather than giving way to the error view; the caller tells the user in a notice.
    publish(m_state.copyWith(false));
    co_return failure;
}

} // namespace zelto::rooms
