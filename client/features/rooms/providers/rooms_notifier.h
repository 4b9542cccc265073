#pragma once

#include "core/api/server_settings.h"
#include "core/models/room.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace zelto::platform {
class SecureStore;
}
namespace zelto::api {
class ApiClient;
}

namespace zelto::rooms {

// What RoomsState::copyWith changes besides isLoading. Rooms not given stay; the error is
// never carried over: a new state has only the error given here.
struct RoomsChanges
{
    std::optional<QList<models::Room>> rooms = std::nullopt;
    std::optional<QString> error = std::nullopt;
    bool clearError = false;
};

// The rooms the signed-in account belongs to, in the server's order, whether the list is
// loading, and the last failure's full text. An immutable value made by copyWith.
class RoomsState
{
    Q_GADGET
    Q_PROPERTY(QVariantList rooms READ roomMaps)
    Q_PROPERTY(int count READ count)
    Q_PROPERTY(bool isLoading READ isLoading)
    Q_PROPERTY(bool hasError READ hasError)
    Q_PROPERTY(QString error READ errorOrEmpty)

public:
    RoomsState() = default;

    const QList<models::Room> &rooms() const { return m_rooms; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &error() const { return m_error; }
    // A list or a failure has been published since the holder was created or reset: before
    // that, an empty list means nothing yet, not "no rooms".
    bool hasAnswer() const { return m_hasAnswer; }
    // The first list is being fetched: nothing has been answered yet.
    bool firstListPending() const { return m_isLoading && !m_hasAnswer; }

    int count() const { return int(m_rooms.size()); }
    bool hasError() const { return m_error.has_value(); }
    QString errorOrEmpty() const { return m_error.value_or(QString()); }
    // The rooms' JSON forms for views.
    QVariantList roomMaps() const;

    RoomsState copyWith(bool isLoading, const RoomsChanges &changes = {}) const
    {
        RoomsState next;
        next.m_isLoading = isLoading;
        next.m_rooms = changes.rooms ? *changes.rooms : m_rooms;
        next.m_error = changes.clearError ? std::nullopt : changes.error;
        next.m_hasAnswer = m_hasAnswer || changes.rooms || changes.error;
        return next;
    }

    friend bool operator==(const RoomsState &, const RoomsState &) = default;

private:
    QList<models::Room> m_rooms;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    bool m_hasAnswer = false;
};

// Holds the rooms list and the operations that change it. Loads are folded: a load asked for
// while one runs is not started twice but repeated once after the running one ends. Failures
// are published in the state, never raised.
class RoomsNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(zelto::rooms::RoomsState state READ state NOTIFY stateChanged)

public:
    // Loads nothing until asked.
    RoomsNotifier(api::ServerSettings settings, platform::SecureStore *store,
                  QObject *parent = nullptr);
    ~RoomsNotifier() override;

    const RoomsState &state() const { return m_state; }

    // Returns at once when a pass is running (the repeat is scheduled, not awaited).
    QCoro::Task<> loadRooms(bool showLoading = true);
    // A load started before any screen asked (a stored session is being confirmed): the rooms
    // screen's first load then waits for it instead of fetching again.
    void prefetch();
    // The rooms screen's first load: none while a prefetch runs or after it brought the list.
    void loadForScreen();
    // Back to the state of a new holder (nobody signed in any more): what a load under way
    // brings is dropped.
    void reset();
    // Join or create a room, then reload the list. A refusal (or no connection) leaves the list
    // and the state's error as they were and is handed back as its full text for the screen's
    // notice; none means success.
    QCoro::Task<std::optional<QString>> joinRoom(QString code);
    QCoro::Task<std::optional<QString>> createRoom(QString code);
    // The new direct room's code, or none on failure.
    QCoro::Task<std::optional<QString>> createDMRoom(qint64 userId);
    QCoro::Task<std::optional<qint64>> getUserIdByLogin(QString login);
    // Leave or delete a room and drop it from the list. A refusal (or no connection) leaves the
    // list and the state's error as they were and is handed back as its full text for the
    // caller's notice; none means success.
    QCoro::Task<std::optional<QString>> leaveRoom(QString code);
    QCoro::Task<std::optional<QString>> deleteRoom(QString code);

    // After this, loads do nothing and a running pass stops without publishing.
    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    void stateChanged();
    // The user left or deleted this room: nothing of it is to be fetched any more.
    void roomRemoved(const QString &code);

private:
    enum class Removal { Leave, Delete };

    QCoro::Task<std::optional<QString>> joinOrCreate(QString code, bool create);
    QCoro::Task<std::optional<QString>> removeRoom(QString code, Removal kind);
    void publish(RoomsState next);

    std::unique_ptr<api::ApiClient> m_api;
    RoomsState m_state;
    bool m_running = false;
    bool m_reloadPending = false;
    bool m_showLoadingPending = false;
    bool m_disposed = false;
    bool m_prefetched = false;
    int m_generation = 0;
};

} // namespace zelto::rooms
