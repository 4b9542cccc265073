// Stores a signed-in session for a client profile the way the client itself does: the token,
// read from standard input, goes into the secure store under the profile's service name and the
// client's token key. The start-up benchmark uses it to open the client on its rooms screen.
//   store_session --profile NAME < token-file
// The token is never taken from the command line (other users can read that) nor printed.

#include "core/api/api_client.h"
#include "core/app_error.h"
#include "core/config/app_config.h"
#include "core/platform/keychain_secure_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

using namespace zelto;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    AppConfig config;
    try {
        // The client's own reading of the arguments gives the same service name it will use.
        config = AppConfig::load(QCoreApplication::arguments(), QProcessEnvironment(), QString());
    } catch (const ConfigError &error) {
        std::fprintf(stderr, "store_session: %s\n", qPrintable(error.message()));
        return 2;
    }
    QTextStream input(stdin);
    const QString token = input.readLine().trimmed();
    if (token.isEmpty()) {
        std::fprintf(stderr, "store_session: no token on standard input\n");
        return 2;
    }

    platform::KeychainSecureStore store(config.secureStoreService());
    const QString key = QString::fromLatin1(api::ApiClient::TokenKey);
    int rc = 1;
    auto storeAndCheck = [&]() -> QCoro::Task<> {
        try {
            co_await store.write(key, token);
            const std::optional<QString> stored = co_await store.read(key);
            if (stored == token)
                rc = 0;
            else
                std::fprintf(stderr, "store_session: the stored token reads back different\n");
        } catch (const AppError &error) {
            std::fprintf(stderr, "store_session: %s\n", qPrintable(error.message()));
        }
        QCoreApplication::exit(rc);
    };
    QTimer::singleShot(0, &app, [&] { storeAndCheck(); });
    QCoreApplication::exec();
    return rc;
}
