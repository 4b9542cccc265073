/*
 * Reads the diary service token from the secure store under one fixed key, passing the store's
 * result and exceptions straight through.
 */
#include "core/services/storage_service.h"

namespace zelto::services {

StorageService::StorageService(platform::SecureStore *store) : m_store(store) {}

QCoro::Task<std::optional<QString>> StorageService::getOmbrelServiceToken()
{
    co_return co_await m_store->read(QString::fromLatin1(OmbrelServiceTokenKey));
}

} // namespace zelto::services
