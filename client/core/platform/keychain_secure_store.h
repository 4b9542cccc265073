#pragma once

#include "core/platform/secure_store.h"

#include <QString>

namespace zelto::platform {

// The SecureStore of the operating system, through QtKeychain: Credential Manager on Windows,
// the Secret Service on Linux. All entries live under one service name.
class KeychainSecureStore : public SecureStore
{
public:
    static constexpr auto ServiceName = "Zelto";

    explicit KeychainSecureStore(QString service = QString::fromLatin1(ServiceName));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

} // namespace zelto::platform
