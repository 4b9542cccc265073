#pragma once

#include "core/platform/secure_store.h"

#include <QString>

#include <optional>

namespace zelto::services {

// The one shared reader of the diary service token in the secure store. The application
// context owns the instance and hands it to the deep-link service and the diary entry.
class StorageService
{
public:
    static constexpr auto OmbrelServiceTokenKey = "ombrel_service_token";

    explicit StorageService(platform::SecureStore *store);

    // The stored diary service token, or none. Failures of the store raise zelto::AppError.
    QCoro::Task<std::optional<QString>> getOmbrelServiceToken();

private:
    platform::SecureStore *m_store;
};

} // namespace zelto::services
