#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace zelto::platform {

// The operating system's protected per-user key-value store (Credential Manager on Windows,
// Secret Service on Linux). Values are texts; a key that is not there reads as none.
// Failures of the store itself are raised as zelto::AppError.
class SecureStore
{
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace zelto::platform
