// Qt's own texts (standard buttons, the file dialog) come in Russian like the program's.

#include "app/translations.h"

#include <QCoreApplication>
#include <QTest>

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void qtTextsAreRussian_data();
    void qtTextsAreRussian();
};

void TestTranslations::qtTextsAreRussian_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("russian");
    QTest::newRow("standard button") << "QPlatformTheme" << "Cancel" << "Отмена";
    QTest::newRow("file dialog title") << "QFileDialog" << "Open" << "Открыть";
}

void TestTranslations::qtTextsAreRussian()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, russian);
    // The static means the Qt translations are installed only once across all data rows; the
    // returned names are printed if qtbase_ru is missing.
    static const QStringList installed = zelto::app::installQtTranslations(qApp);
    QVERIFY2(installed.contains(QStringLiteral("qtbase_ru")), qPrintable(installed.join(',')));
    // The lookup uses the same context and source text that Qt's own widgets use, so a match here
    // means those widgets show Russian.
    QCOMPARE(QCoreApplication::translate(context.toUtf8(), source.toUtf8()), russian);
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
