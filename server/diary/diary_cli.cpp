/*
 * Runs the diary's two offline commands on the data folder in place of the server: importing a
 * timetable from a CSV file and adding a teacher account. runDiaryCommand checks the arguments and
 * opens the database. It then builds the same parts the server hands the diary (hasher, login
 * throttle, sessions, answer cache) into a DiaryContext with no sign-in guard, so the shared diary
 * code runs unchanged. The schedule import runs straight through; account creation is a coroutine,
 * so the function pumps the Qt event loop until it reports completion. Results go to standard
 * output, failures to standard error, and the return value is the exit code.
 */
#include "diary/diary_cli.h"

#include "diary/diary_accounts.h"
#include "diary/diary_sessions.h"
#include "diary/schedule.h"
#include "http/api_error.h"
#include "messenger/login_throttle.h"
#include "messenger/password_hasher.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace zelto::server::diary {

namespace {

// Each message is flushed at once, so lines from out and err appear in the order they were written
// when both streams share a terminal.
void out(const QString &line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

// Usage text and every failure message go here, keeping standard output for results only.
void err(const QString &line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stderr);
    std::fflush(stderr);
}

// One line of standard input without its line end; typed without echo on a terminal.
QString readSecretLine()
{
    // Echo is switched off only when standard input is a terminal, so a password piped in from a
    // file or another program is read the same way, with no prompt.
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        // The prompt goes to standard error so that standard output carries nothing but the result
        // line.
        std::fputs("Пароль: ", stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only ECHO is cleared; canonical line input stays on, so the loop below still receives a
        // whole line after Enter.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QByteArray line;
    int c = 0;
    // Reads byte by byte up to a newline or end of input; at end of input without a newline the
    // bytes read so far form the line, and empty input gives an empty password.
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        line.append(char(c));
    }
    // The saved settings are restored before anything else is printed, then a newline stands in
    // for the unechoed Enter.
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    // A trailing carriage return from a CRLF line end is dropped, so the same password piped with
    // Windows line ends gives the same string.
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

// Exit code 2 sets wrong arguments apart from runtime failures, which return 1.
int usage()
{
    err(QStringLiteral("usage: zelto-server --data DIR diary import-schedule FILE\n"
                       "       zelto-server --data DIR diary add-teacher LOGIN \"FULL NAME\"  "
                       "(password on standard input)"));
    return 2;
}

} // namespace

int runDiaryCommand(const ServerOptions &options, const QStringList &arguments)
{
    // The command name sits at index 1, so fewer than two entries cannot name one.
    if (arguments.size() < 2) {
        return usage();
    }
    const QString command = arguments.at(1);
    // Each command needs an exact count: import-schedule FILE is three entries, add-teacher LOGIN
    // NAME is four; any other count or an unknown command prints usage.
    if (!((command == QLatin1String("import-schedule") && arguments.size() == 3) ||
          (command == QLatin1String("add-teacher") && arguments.size() == 4))) {
        return usage();
    }

    // The folder is made absolute and created when missing; mkpath also succeeds when it already
    // exists.
    const QString dataDir = QDir(options.dataDir).absolutePath();
    if (!QDir().mkpath(dataDir)) {
        err(QStringLiteral("❌ the data folder %1 cannot be created").arg(dataDir));
        return 1;
    }
    // An explicit database path overrides the default zelto.sqlite inside the data folder.
    const QString dbPath = options.databasePath.isEmpty()
                               ? dataDir + QStringLiteral("/zelto.sqlite")
                               : options.databasePath;
    store::Database db(dbPath, options.durableCommits, options.databasePassword);
    QString error;
    // The error text names a running server on the same folder as a likely cause and asks the
    // operator to stop it.
    if (!db.open(&error)) {
        err(QStringLiteral("❌ database %1: %2 (is zelto-server running on this folder? stop it "
                           "first)")
                .arg(db.displayName(), error));
        return 1;
    }
    messenger::PasswordHasher hasher(options.passwordOpsLimit, options.passwordMemLimit);
    messenger::LoginThrottle throttle(options.loginFailuresBeforeDelay, options.loginBaseDelay,
                                      options.loginMaxDelay, options.clock);
    DiarySessions sessions(db, options.clock, qint64(options.diaryWebSessionLifetime.count()));
    AnswerCache cache;
    // No guard is set, so hashing from the command line is not bounded, and the alive flag stays
    // true for the whole run, so requireAlive never refuses here.
    DiaryContext ctx{db, options, hasher, throttle, sessions, cache,
                     std::make_shared<bool>(true)};

    try {
        if (command == QLatin1String("import-schedule")) {
            QFile file(arguments.at(2));
            if (!file.open(QIODevice::ReadOnly)) {
                err(QStringLiteral("❌ cannot read %1: %2").arg(file.fileName(), file.errorString()));
                return 1;
            }
            // When the report holds any error, the printed message says nothing was changed, and
            // every error line follows, indented.
            const Schedule::ImportReport report = Schedule(ctx).importCsv(file.readAll());
            if (!report.errors.isEmpty()) {
                err(QStringLiteral("❌ Расписание не загружено: ошибок %1, ничего не изменено.")
                        .arg(report.errors.size()));
                for (const QString &line : report.errors) {
                    err(QStringLiteral("   ") + line);
                }
                return 1;
            }
            out(QStringLiteral("✅ Расписание загружено: уроков %1, классы: %2")
                    .arg(report.lessons)
                    .arg(report.classes.join(QStringLiteral(", "))));
            if (!report.createdClasses.isEmpty()) {
                out(QStringLiteral("   новые классы: %1")
                        .arg(report.createdClasses.join(QStringLiteral(", "))));
            }
            if (!report.createdSubjects.isEmpty()) {
                out(QStringLiteral("   новые предметы: %1")
                        .arg(report.createdSubjects.join(QStringLiteral(", "))));
            }
            return 0;
        }

        // The password is read before the coroutine starts, so the terminal prompt comes before
        // any database work.
        const QString password = readSecretLine();
        DiaryAccounts accounts(ctx);
        bool done = false;
        int rc = 0;
        // The lambda captures locals by reference, which is why this function must keep pumping
        // events until done is set before it returns.
        auto create = [&]() -> QCoro::Task<> {
            try {
                // Role teacher with class 0, which DiaryUser treats as no class.
                const qint64 id = co_await accounts.createAccount(
                    arguments.at(2), arguments.at(3), QStringLiteral("teacher"), 0, password);
                out(QStringLiteral("✅ Учитель добавлен: %1 (id %2)")
                        .arg(arguments.at(2).trimmed())
                        .arg(id));
            } catch (const http::ApiError &e) {
                err(QStringLiteral("❌ %1").arg(e.message()));
                rc = 1;
            } catch (const std::exception &e) {
                err(QStringLiteral("❌ %1").arg(QString::fromUtf8(e.what())));
                rc = 1;
            }
            done = true;
        };
        auto task = create();
        // Blocks on Qt events until the coroutine has caught its own errors and set done; rc then
        // holds 0 or 1.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return rc;
    } catch (const std::exception &e) {
        err(QStringLiteral("❌ %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
}

} // namespace zelto::server::diary
