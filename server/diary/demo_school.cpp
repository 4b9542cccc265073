/*
 * Fills the diary database with a fixed demo school. seed looks for the first demo login and stops
 * if it exists. Otherwise it creates subjects and classes through SchoolCatalog and accounts
 * through DiaryAccounts, awaiting password hashing, and only then opens one transaction for the
 * timetable, grades and homework. Those rows are computed from loop indices and today's date. It
 * also links the first pupil to a messenger account if that login exists, then clears the cache.
 */
#include "diary/demo_school.h"

#include "store/database.h"

namespace zelto::server::diary {

// Order matters. seed takes the first entry as the teacher and as its existence check, and it
// links the entry at index 1. An empty class name is what makes an account a teacher.
QList<DemoSchool::Account> DemoSchool::accounts()
{
    return {
        {QStringLiteral("teacher"), QStringLiteral("Марина Сергеевна Иванова"),
         QStringLiteral("teacher-demo-1"), {}},
        {QStringLiteral("petya"), QStringLiteral("Пётр Соколов"), QStringLiteral("petya-demo-1"),
         QStringLiteral("5А")},
        {QStringLiteral("masha"), QStringLiteral("Мария Кузнецова"),
         QStringLiteral("masha-demo-1"), QStringLiteral("5А")},
        {QStringLiteral("dima"), QStringLiteral("Дмитрий Орлов"), QStringLiteral("dima-demo-1"),
         QStringLiteral("5А")},
        {QStringLiteral("anya"), QStringLiteral("Анна Смирнова"), QStringLiteral("anya-demo-1"),
         QStringLiteral("6Б")},
        {QStringLiteral("ilya"), QStringLiteral("Илья Попов"), QStringLiteral("ilya-demo-1"),
         QStringLiteral("6Б")},
        {QStringLiteral("katya"), QStringLiteral("Екатерина Волкова"),
         QStringLiteral("katya-demo-1"), QStringLiteral("6Б")},
    };
}

QCoro::Task<> DemoSchool::seed()
{
    const auto people = accounts();
    // Only the teacher's login is checked. If that row exists, nothing else is created, whatever
    // else is missing.
    if (m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM diary_users WHERE login = ?"),
                        {people.first().login})
            .isValid()) {
        co_return;
    }
    const QStringList subjects = {QStringLiteral("Математика"), QStringLiteral("Русский язык"),
                                  QStringLiteral("Литература"), QStringLiteral("Английский язык"),
                                  QStringLiteral("История")};
    QList<qint64> subjectIds;
    for (const QString &name : subjects) {
        // subjectIds keeps the order of subjects, so subjectIds[i] is the id of subjects[i] in
        // every formula below.
        subjectIds.append(m_catalog.ensureSubject(name));
    }
    const QStringList classes = {QStringLiteral("5А"), QStringLiteral("6Б")};
    QHash<QString, qint64> classIds;
    for (const QString &name : classes) {
        classIds.insert(name, m_catalog.ensureClass(name));
    }

    QList<qint64> ids;
    for (const Account &a : people) {
        // For the teacher, classIds.value on an empty name yields 0, which createAccount stores as
        // a NULL class.
        ids.append(co_await m_accounts.createAccount(
            a.login, a.fullName, a.className.isEmpty() ? QStringLiteral("teacher")
                                                       : QStringLiteral("pupil"),
            classIds.value(a.className), a.password));
    }
    const qint64 teacherId = ids.first();

    // The transaction opens after every co_await, so it never stays open while hashing is awaited.
    store::Transaction tx(m_ctx.db);
    // The timetable: five lessons a day from Monday to Friday, four on Saturday.
    static const char *const starts[] = {"08:30", "09:25", "10:25", "11:25", "12:20"};
    static const char *const ends[] = {"09:15", "10:10", "11:10", "12:10", "13:05"};
    for (int c = 0; c < classes.size(); ++c) {
        for (int day = 1; day <= 6; ++day) {
            const int count = day == 6 ? 4 : 5;
            for (int n = 1; n <= count; ++n) {
                // Example: class 0, day 1, lesson 1 gives (2 + 1 + 0) % 5 = 3, i.e. subjects[3],
                // in cabinet 200 + 0 + 3 + 1 = 204.
                const int subject = (day * 2 + n + c * 3) % subjects.size();
                m_ctx.db.run(QStringLiteral("INSERT INTO diary_lessons (class_id, day, lesson_num,"
                                            " subject_id, time_start, time_end, cabinet)"
                                            " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                             {classIds.value(classes[c]), day, n, subjectIds[subject],
                              QLatin1String(starts[n - 1]), QLatin1String(ends[n - 1]),
                              QString::number(200 + c * 10 + subject + 1)});
            }
        }
    }

    // Grades of this school year up to today: lesson marks in the first and second quarter
    // and the first quarter's marks.
    const QDate today = m_ctx.today();
    // The school year is taken to start in September. In March, for example, the start year is the
    // previous calendar year.
    const int startYear = today.month() >= 9 ? today.year() : today.year() - 1;
    const QDate firstQuarter(startYear, 9, 8);
    const QDate secondQuarter(startYear, 11, 10);
    const QDate firstQuarterEnd(startYear, 10, 27);
    const auto grade = [&](qint64 pupil, qint64 subject, const QString &mark,
                           const QString &period, QVariant quarter, const QDate &date) {
        m_ctx.db.run(QStringLiteral("INSERT INTO diary_grades (student_id, subject_id, teacher_id,"
                                    " grade, period, quarter, grade_date, created_at)"
                                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {pupil, subject, teacherId, mark, period, quarter,
                      date.toString(Qt::ISODate), m_ctx.now()});
    };
    for (int p = 1; p < people.size(); ++p) {
        for (int s = 0; s < subjects.size(); ++s) {
            int sum = 0;
            int count = 0;
            for (int k = 0; k < 8; ++k) {
                // Lessons 0–3 fall every 12 days from the first quarter's start and 4–7 every 9
                // days from the second's, each shifted by the subject index. Dates after today are
                // skipped.
                const QDate date = (k < 4 ? firstQuarter.addDays(k * 12 + s)
                                          : secondQuarter.addDays((k - 4) * 9 + s));
                if (date > today) {
                    continue;
                }
                // 2 plus a value mod 4 gives 2–5, and the bonus can make it 6, hence the cap at 5.
                // For p=1, s=0, k=0: 2 + 7 % 4 = 5, and (1 + 0) % 3 ≠ 0, so the mark is 5.
                const int value = 2 + (p * 7 + s * 3 + k * 5) % 4 + ((p + k) % 3 == 0 ? 1 : 0);
                const int mark = qMin(5, value);
                // Now and then a pupil misses a lesson.
                if ((p + s + k) % 11 == 0) {
                    grade(ids[p], subjectIds[s], QStringLiteral("Н"), QStringLiteral("lesson"), {},
                          date);
                    continue;
                }
                grade(ids[p], subjectIds[s], QString::number(mark), QStringLiteral("lesson"), {},
                      date);
                // Only first-quarter lesson marks feed the quarter mark.
                if (k < 4) {
                    sum += mark;
                    ++count;
                }
            }
            // (sum × 2 + count) / (2 × count) rounds the mean half up: sum 17 over 4 gives 38/8 =
            // 4, and sum 18 gives 40/8 = 5. It is written only once today is past the quarter's
            // end, and it is dated on that end.
            if (count > 0 && today > firstQuarterEnd) {
                grade(ids[p], subjectIds[s], QString::number((sum * 2 + count) / (2 * count)),
                      QStringLiteral("quarter"), 1, firstQuarterEnd);
            }
        }
    }

    // Homework: two past and three coming.
    const QStringList tasks = {
        QStringLiteral("Упражнения 112–115, повторить правило."),
        QStringLiteral("Задачи № 241, 243, 250 (б)."),
        QStringLiteral("Прочитать главы 3–4, ответить на вопросы в конце главы."),
        QStringLiteral("Выучить слова урока 7, упражнение 5 письменно."),
        QStringLiteral("Параграф 12, подготовить краткий пересказ."),
    };
    // These are days relative to today: two past, three coming. The same index (i + c) % 5 picks
    // both the subject and its task text.
    const int offsets[] = {-6, -2, 1, 2, 4};
    for (int c = 0; c < classes.size(); ++c) {
        for (int i = 0; i < 5; ++i) {
            const int subject = (i + c) % subjects.size();
            m_ctx.db.run(QStringLiteral("INSERT INTO diary_homework (class_id, subject_id,"
                                        " teacher_id, lesson_date, description, created_at)"
                                        " VALUES (?, ?, ?, ?, ?, ?)"),
                         {classIds.value(classes[c]), subjectIds[subject], teacherId,
                          today.addDays(offsets[i]).toString(Qt::ISODate), tasks[subject],
                          m_ctx.now()});
        }
    }

    // The first pupil's account is linked to the messenger's demo account, so the web diary
    // can be opened from the messenger straight away.
    const QVariant zeltoId = m_ctx.db.scalar(QStringLiteral("SELECT id FROM users WHERE login = ?"),
                                             {linkedMessengerLogin()});
    // The link is written only when the messenger login exists. ids[1] is the first pupil.
    if (zeltoId.isValid()) {
        m_ctx.db.run(QStringLiteral("INSERT INTO diary_links (diary_user_id, zelto_user_id,"
                                    " linked_at) VALUES (?, ?, ?)"),
                     {ids[1], zeltoId, m_ctx.now()});
    }
    tx.commit();
    // The cache is cleared after the commit, once all seeded rows are stored.
    m_ctx.cache.clear();
}

} // namespace zelto::server::diary
