#pragma once

#include "core/api/server_settings.h"
#include "core/platform/biometric_authenticator.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secure_store.h"
#include "core/services/storage_service.h"

#include <QString>

#include <chrono>

namespace zelto::ombrel {

// What the diary's screens take from the program: the service, the configured diary values
// and the platform facilities. The running program builds it from AppContext; tests install
// their own with setCurrent.
struct DiaryContext
{
    api::ServerSettings server;
    QString linkToken;      // the 36-character diary link token (configuration)
    QString passwordPrefix; // the 14-character prefix of derived passwords (configuration)
    platform::SecureStore *secureStore = nullptr;
    platform::PreferencesStore *preferences = nullptr;
    services::StorageService *storage = nullptr;
    platform::BiometricAuthenticator *biometrics = nullptr;
    std::chrono::milliseconds requestTimeout{20000};

    // The installed context, or null.
    static const DiaryContext *current();
    // Installs `context` (not owned; null removes it).
    static void setCurrent(const DiaryContext *context);

    // The diary endpoint on the configured service.
    QString endpoint() const;
    // https://<host>/ombrel/?username=…&password=…&token=…&from=zelto_ombrel
    QString webDiaryUrl(const QString &username, const QString &password) const;
};

} // namespace zelto::ombrel
