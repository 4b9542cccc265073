#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace zelto::app {

QStringList installQtTranslations(QCoreApplication *app)
{
    // Every text of the program is Russian whatever the system's language, so Qt's texts are.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList installed;
    for (const QString name : {QStringLiteral("qtbase_ru"), QStringLiteral("qtdeclarative_ru"),
                               QStringLiteral("qtmultimedia_ru")}) {
        auto *translator = new QTranslator(app);
        if (translator->load(name, folder) && QCoreApplication::installTranslator(translator)) {
            installed.append(name);
        } else {
            delete translator;
        }
    }
    return installed;
}

} // namespace zelto::app
