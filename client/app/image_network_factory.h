#pragma once

#include "core/api/server_settings.h"

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

namespace zelto::app {

// Gives the views' network access (avatar and picture loading) a disk cache and the service's
// TLS trust, so pictures from a server with its own CA load and each is downloaded once.
class ImageNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    static constexpr qint64 CacheBytes = 64 * 1024 * 1024;

    // `cacheDir` "" uses the per-user cache folder.
    explicit ImageNetworkFactory(api::ServerSettings settings, QString cacheDir = {});

    QNetworkAccessManager *create(QObject *parent) override;

    QString cacheDir() const { return m_cacheDir; }

private:
    api::ServerSettings m_settings;
    QString m_cacheDir;
};

} // namespace zelto::app
