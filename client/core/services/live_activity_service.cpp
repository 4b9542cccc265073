#include "core/services/live_activity_service.h"

namespace zelto::services {

QCoro::Task<bool> LiveActivityService::isSupported()
{
    co_return false;
}

QCoro::Task<std::optional<QString>> LiveActivityService::start(std::optional<QString>, QString,
                                                               QString, QString, QString)
{
    co_return std::nullopt;
}

QCoro::Task<bool> LiveActivityService::update(QString, std::optional<QString>, QString, QString)
{
    co_return false;
}

} // namespace zelto::services
