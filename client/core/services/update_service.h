#pragma once

#include "core/api/server_settings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class TestUpdateService;

namespace zelto::services {

// What the update dialog offers: the version installed here, the newer one the server names,
// and where to download it.
struct UpdateOffer
{
    QString installedVersion;
    QString serverVersion;
    QString downloadUrl;

    // The dialog's text with both versions filled in.
    QString dialogText() const;

    friend bool operator==(const UpdateOffer &, const UpdateOffer &) = default;
};

// Asks the server which version of Zelto is current and, when it is newer than the installed
// one, hands an offer to the screen's dialog. Stateless: a set of static operations, one check
// per rooms screen.
class UpdateService
{
public:
    static constexpr std::chrono::milliseconds RequestTimeout{5000};
    static constexpr auto DownloadPath = "/zelto/get-zelto.php";

    // Shows the dialog for an offer; the returned task ends when the dialog is closed.
    using ShowDialog = std::function<QCoro::Task<>(UpdateOffer)>;

    // The whole check. Silent for the user on every failure (errors and time-outs leave one
    // debug line); shows the dialog only while `screen` still exists. Never raises.
    static QCoro::Task<> checkForUpdate(api::ServerSettings settings, QPointer<QObject> screen,
                                        ShowDialog showDialog,
                                        QString installedVersion = currentVersion(),
                                        std::chrono::milliseconds timeout = RequestTimeout);

    // The version of this build, as the application reports it.
    static QString currentVersion();
    // https://<host>/zelto/get-zelto.php
    static QString fallbackDownloadUrl(const api::ServerSettings &settings);

private:
    // Positive when `a` is newer than `b`, negative when older, 0 when equal. Parts are compared
    // as integers from the left; a missing or non-numeric part counts as 0.
    static int compareVersions(const QString &a, const QString &b);

    friend class ::TestUpdateService;
};

} // namespace zelto::services
