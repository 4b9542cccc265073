#pragma once

#include <QStringList>

class QCoreApplication;

namespace zelto::app {

// Installs Qt's own Russian texts (standard buttons, the file dialog, sizes such as "КБ") on the
// application, so the few texts Qt draws itself match the program's Russian ones. Returns the
// catalogues that were found and installed (none when Qt's translations are not present).
QStringList installQtTranslations(QCoreApplication *app);

} // namespace zelto::app
