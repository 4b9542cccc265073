#include "app/image_network_factory.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QStandardPaths>

namespace zelto::app {

namespace {

// Puts the service's TLS configuration on every request (QML image requests carry none) and
// prefers the disk cache, so a picture seen once is not fetched again.
class ImageNetworkAccessManager : public QNetworkAccessManager
{
public:
    ImageNetworkAccessManager(QSslConfiguration ssl, QObject *parent)
        : QNetworkAccessManager(parent), m_ssl(std::move(ssl))
    {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original,
                                 QIODevice *outgoingData) override
    {
        QNetworkRequest request(original);
        if (request.url().scheme() == QLatin1String("https"))
            request.setSslConfiguration(m_ssl);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::PreferCache);
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }

private:
    QSslConfiguration m_ssl;
};

} // namespace

ImageNetworkFactory::ImageNetworkFactory(api::ServerSettings settings, QString cacheDir)
    : m_settings(std::move(settings)), m_cacheDir(std::move(cacheDir))
{
    if (m_cacheDir.isEmpty()) {
        m_cacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                     QStringLiteral("/images");
    }
}

QNetworkAccessManager *ImageNetworkFactory::create(QObject *parent)
{
    // Called on the engine's loader threads: everything made here belongs to that call.
    auto *manager = new ImageNetworkAccessManager(m_settings.ssl, parent);
    auto *cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(m_cacheDir);
    cache->setMaximumCacheSize(CacheBytes);
    manager->setCache(cache);
    return manager;
}

} // namespace zelto::app
