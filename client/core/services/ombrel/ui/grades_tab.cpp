/*
 * Runs the grades tab and its add-grade dialog. GradesTabController asks DiaryApi for grades of
 * the chosen pupil, of the chosen class, or of all, and groups them by subject. It exposes a
 * status, an error and the groups; each reload takes a generation number, so only the newest
 * answer is applied. Teachers start with an empty loaded view and choose a class or a pupil
 * through sheets the controller requests by signal and the view answers with chooseClass or
 * chooseStudent. Adding a grade fetches subjects and requests a dialog, whose
 * AddGradeDialogController builds the body that saveGrade sends. Every successful write ends in a
 * reload and a snack.
 */
#include "core/services/ombrel/ui/grades_tab.h"

#include "core/services/ombrel/diary_readers.h"
#include "core/services/ombrel/ui/diary_shell.h"

#include <QHash>
#include <QJsonArray>
#include <QMetaObject>

namespace zelto::ombrel {

namespace {

// The group name for grades whose subject is missing or null.
const QString NoSubject = QStringLiteral("Без предмета");

// Present-but-null counts as absent, while 0 or an empty string counts as present. So a summary
// with "average": null gets no average row.
bool has(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return !value.isUndefined() && !value.isNull();
}

QString markText(const QJsonValue &value)
{
    const QString text = textOf(value);
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// The diary's records hold ids as integers or texts; the API takes integers.
std::optional<qint64> idOf(const QJsonObject &object)
{
    return toInt(object.value(QLatin1String("id")));
}

// The {value, text} shape used by every picker list the dialog offers.
QVariantMap entry(const QVariant &value, const QString &text)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("text"), text}};
}

} // namespace

// --- GradesTabController ---

GradesTabController::GradesTabController(QObject *parent) : QObject(parent) {}

// The start is queued rather than called directly, so it runs only after control returns to the
// event loop. Properties assigned after api in the same pass, such as user, are then in place when
// start asks teacher(). start guards against running twice if the api is set again.
void GradesTabController::setApi(DiaryApi *api)
{
    if (m_api == api)
        return;
    m_api = api;
    emit apiChanged();
    if (api && !m_started)
        QMetaObject::invokeMethod(this, &GradesTabController::start, Qt::QueuedConnection);
}

// Setting the user does not reload; the role only matters when start runs.
void GradesTabController::setUser(const QVariantMap &user)
{
    m_user = QJsonObject::fromVariantMap(user);
    emit userChanged();
}

bool GradesTabController::teacher() const
{
    return DiaryShellController::isTeacher(m_user);
}

// No class chosen, meaning all classes, is exposed as an undefined QVariant rather than an id.
QVariant GradesTabController::selectedClass() const
{
    return m_classId ? QVariant(*m_classId) : QVariant();
}

QString GradesTabController::studentName(const QJsonObject &student)
{
    for (const char *key : {"full_name", "login"}) {
        const QString text = textOf(student.value(QLatin1String(key)));
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("Ученик");
}

// The class name is appended only when known: "Петров Иван" in class "7Б" gives "Петров Иван ·
// 7Б".
QString GradesTabController::studentLabel(const QJsonObject &student)
{
    const QString className = textOf(student.value(QLatin1String("class_name")));
    return className.isEmpty() ? studentName(student)
                               : studentName(student) + QStringLiteral(" · ") + className;
}

QString GradesTabController::pupilButtonLabel() const
{
    return m_pupil ? studentName(*m_pupil) : QStringLiteral("Выбрать ученика");
}

QString GradesTabController::listSubtitle() const
{
    return m_pupil ? QStringLiteral("Оценки: ") + studentName(*m_pupil)
                   : QStringLiteral("Оценки по предметам");
}

// A teacher's first view is an already loaded, empty list. Nothing is requested until a class or
// pupil is chosen, whereas a pupil's own grades load at once.
void GradesTabController::start()
{
    if (m_started)
        return;
    m_started = true;
    if (teacher()) {
        // nothing is asked before the teacher chooses: an answer without grades
        show(Loaded);
        return;
    }
    reload();
}

// A chosen pupil takes precedence and is asked by student id alone. Otherwise the class filter is
// sent, and no class means every class. chooseClass and chooseStudent each clear the other choice,
// so both are never set together.
void GradesTabController::reload()
{
    const int generation = ++m_generation;
    show(Loading);
    if (m_pupil)
        load(generation, std::nullopt, idOf(*m_pupil));
    else
        load(generation, m_classId, std::nullopt);
}

// Every state change goes through here, so the status, error and groups always change together
// under one shownChanged.
void GradesTabController::show(Status status, QString error, QVariantList groups)
{
    m_status = status;
    m_error = std::move(error);
    m_groups = std::move(groups);
    emit shownChanged();
}

// A missing api is thrown as an ApiException with a connection message, so it ends in the same
// Failed state as a network error.
QCoro::Task<> GradesTabController::load(int generation, std::optional<qint64> classId,
                                        std::optional<qint64> studentId)
{
    QPointer self(this);
    QJsonObject answer;
    std::optional<QString> failure;
    try {
        if (!m_api)
            throw ApiException(QStringLiteral("Не удалось подключиться к серверу. Проверь URL и соединение."));
        QCoro::Task<QJsonObject> request = m_api->grades(classId, studentId);
        answer = co_await std::move(request);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // With reloads 3 and then 4 in flight, an answer for 3 arriving after 4 started is dropped,
    // even if 4 fails later.
    if (!self || generation != m_generation)
        co_return; // a newer request is the shown one
    if (failure)
        show(Failed, *failure);
    else
        show(Loaded, {}, groupsOf(answer));
}

// Groups follow the order in which subjects first appear among the grades. Every grade opens its
// subject's group, so a subject with only quarter or year marks still gets a group with an empty
// lesson list. Summaries are matched by subject text; if two summaries share a subject, the later
// one replaces the earlier.
QVariantList GradesTabController::groupsOf(const QJsonObject &answer)
{
    const QList<QJsonObject> grades = toList(answer.value(QLatin1String("grades")));
    QHash<QString, QJsonObject> summaries;
    for (const QJsonObject &summary : toList(answer.value(QLatin1String("summary"))))
        summaries.insert(textOf(summary.value(QLatin1String("subject"))), summary);

    QStringList order;
    QHash<QString, QVariantList> lessons;
    for (const QJsonObject &grade : grades) {
        const QJsonValue subject = grade.value(QLatin1String("subject"));
        // A missing or null subject groups under "Без предмета". A subject that is present but
        // reads as empty text groups under the empty name.
        const QString key = subject.isUndefined() || subject.isNull() ? NoSubject : textOf(subject);
        if (!lessons.contains(key)) {
            order.append(key);
            lessons.insert(key, {});
        }
        // Only lesson marks become chips; a grade with another period still opened its group
        // above.
        if (textOf(grade.value(QLatin1String("period"))) != QLatin1String("lesson"))
            continue; // quarter and year marks come from the summary
        lessons[key].append(QVariantMap{
            {QStringLiteral("id"), toInt(grade.value(QLatin1String("id")))},
            {QStringLiteral("mark"), markText(grade.value(QLatin1String("grade")))},
            {QStringLiteral("date"), displayDate(grade.value(QLatin1String("grade_date")))},
        });
    }

    QVariantList groups;
    for (const QString &subject : std::as_const(order)) {
        const QJsonObject summary = summaries.value(subject);
        QVariantList quarters;
        const QJsonValue quarterMarks = summary.value(QLatin1String("quarters"));
        // QJsonObject iterates its keys in sorted order, so quarter marks are listed by key, with
        // {"2":"4","1":"5"} giving "1 четв." and then "2 четв.". A non-object value gives no
        // quarter entries.
        if (quarterMarks.isObject()) {
            const QJsonObject marks = quarterMarks.toObject();
            for (auto it = marks.constBegin(); it != marks.constEnd(); ++it) {
                quarters.append(QVariantMap{
                    {QStringLiteral("mark"), textOf(it.value())},
                    {QStringLiteral("caption"), it.key() + QStringLiteral(" четв.")},
                });
            }
        }
        // The has* flags tell a missing value from an empty one, so the view can hide a row
        // instead of showing a blank.
        groups.append(QVariantMap{
            {QStringLiteral("subject"), subject},
            {QStringLiteral("hasAverage"), has(summary, "average")},
            {QStringLiteral("average"), textOf(summary.value(QLatin1String("average")))},
            {QStringLiteral("lessons"), lessons.value(subject)},
            {QStringLiteral("quarters"), quarters},
            {QStringLiteral("hasYear"), has(summary, "year")},
            {QStringLiteral("year"), textOf(summary.value(QLatin1String("year")))},
        });
    }
    return groups;
}

void GradesTabController::pickClass()
{
    runPickClass();
}

// With no api the picker silently does nothing. A failed request becomes a snack, and a successful
// one opens the sheet even when the class list is empty.
QCoro::Task<> GradesTabController::runPickClass()
{
    QPointer self(this);
    QVariantList classes;
    try {
        if (!m_api)
            co_return;
        QCoro::Task<QJsonObject> request = m_api->classes();
        const QJsonObject answer = co_await std::move(request);
        if (!self)
            co_return;
        for (const QJsonObject &c : toList(answer.value(QLatin1String("classes")))) {
            classes.append(QVariantMap{{QStringLiteral("id"), toInt(c.value(QLatin1String("id")))},
                                       {QStringLiteral("name"), textOf(c.value(QLatin1String("name")))}});
        }
    } catch (...) {
        if (self)
            emit snack(errorText(std::current_exception()));
        co_return;
    }
    emit classSheetRequested(classes);
}

// The AllClasses sentinel clears the class filter. Any choice drops the chosen pupil and reloads
// right away.
void GradesTabController::chooseClass(qint64 id)
{
    m_classId = id == AllClasses ? std::nullopt : std::optional<qint64>(id);
    m_pupil.reset();
    emit choiceChanged();
    reload();
}

void GradesTabController::pickStudent()
{
    // The class filter is passed by value, so a class changed while the list loads does not alter
    // this request.
    runPickStudent(m_classId);
}

// Unlike the class picker, an empty student list gives a notice instead of an empty sheet.
QCoro::Task<> GradesTabController::runPickStudent(std::optional<qint64> classId)
{
    QPointer self(this);
    QList<QJsonObject> students;
    try {
        if (!m_api)
            co_return;
        QCoro::Task<QJsonObject> request = m_api->students(classId);
        const QJsonObject answer = co_await std::move(request);
        if (!self)
            co_return;
        students = toList(answer.value(QLatin1String("students")));
    } catch (...) {
        if (self)
            emit snack(errorText(std::current_exception()));
        co_return;
    }
    if (students.isEmpty()) {
        emit snack(QStringLiteral("Нет учеников для выбора."));
        co_return;
    }
    QVariantList entries;
    for (const QJsonObject &student : std::as_const(students)) {
        entries.append(QVariantMap{{QStringLiteral("label"), studentLabel(student)},
                                   {QStringLiteral("student"), student.toVariantMap()}});
    }
    emit studentSheetRequested(entries);
}

// Choosing a pupil drops the class filter, since reload asks by student id alone when a pupil is
// set.
void GradesTabController::chooseStudent(const QVariantMap &student)
{
    m_pupil = QJsonObject::fromVariantMap(student);
    m_classId.reset();
    emit choiceChanged();
    reload();
}

// A grade needs a target pupil, so without one the user is told to pick first and no subjects are
// requested.
void GradesTabController::addGrade()
{
    if (!m_pupil) {
        emit snack(QStringLiteral("Сначала выберите ученика."));
        return;
    }
    runAddGrade();
}

QCoro::Task<> GradesTabController::runAddGrade()
{
    QPointer self(this);
    QVariantList subjects;
    try {
        if (!m_api)
            co_return;
        QCoro::Task<QJsonObject> request = m_api->subjects();
        const QJsonObject answer = co_await std::move(request);
        if (!self)
            co_return;
        for (const QJsonObject &subject : toList(answer.value(QLatin1String("subjects"))))
            subjects.append(subject.toVariantMap());
    } catch (...) {
        if (self)
            emit snack(errorText(std::current_exception()));
        co_return;
    }
    if (subjects.isEmpty()) {
        emit snack(QStringLiteral("На сервере должны быть предметы."));
        co_return;
    }
    // chooseClass may have cleared the pupil while subjects were loading, and the dialog needs
    // one.
    if (!m_pupil)
        co_return; // the choice was cleared meanwhile
    emit gradeDialogRequested(m_pupil->toVariantMap(), subjects);
}

// Reads the dialog's map, where values arrive as QML types, through JSON values so the same
// readers as for server records apply. Only the first ten characters of grade_date are parsed, so
// "2024-09-02" and "2024-09-02T10:00" give the same day; anything unparsable leaves an invalid
// date.
GradeBody GradesTabController::gradeBodyFrom(const QVariantMap &body)
{
    auto json = [&body](const char *key) {
        return QJsonValue::fromVariant(body.value(QLatin1String(key)));
    };
    GradeBody grade;
    grade.studentId = toInt(json("student_id"));
    grade.subjectId = toInt(json("subject_id"));
    grade.grade = textOf(json("grade"));
    grade.period = textOf(json("period"));
    grade.quarter = int(toInt(json("quarter")));
    grade.gradeDate = QDate::fromString(textOf(json("grade_date")).left(10), Qt::ISODate);
    return grade;
}

// Without an api the save is dropped without any message.
void GradesTabController::saveGrade(const QVariantMap &body)
{
    if (m_api)
        finishWrite(m_api->addGrade(gradeBodyFrom(body)), QStringLiteral("Оценка добавлена."));
}

// Pupils never delete; the role check returns before any request is made.
void GradesTabController::deleteGrade(qint64 id)
{
    if (!teacher())
        return; // a pupil's chips carry no action
    if (m_api)
        finishWrite(m_api->deleteGrade(id), QStringLiteral("Оценка удалена."));
}

// On failure only the error is shown and the list stays as it was. On success the list reloads and
// then the done notice appears.
QCoro::Task<> GradesTabController::finishWrite(QCoro::Task<QJsonObject> request, QString done)
{
    QPointer self(this);
    try {
        co_await std::move(request);
    } catch (...) {
        if (self)
            emit snack(errorText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    reload();
    emit snack(done);
}

// --- AddGradeDialogController ---

AddGradeDialogController::AddGradeDialogController(QObject *parent)
    : QObject(parent), m_date(QDate::currentDate())
{}

// Replacing the pupil changes only the pupil text and the body's student id; the other choices are
// kept.
void AddGradeDialogController::setPupil(const QVariantMap &pupil)
{
    m_pupil = QJsonObject::fromVariantMap(pupil);
    emit inputChanged();
}

// The first subject is preselected, so the body always carries a subject id once subjects are set.
// An empty list gives id 0.
void AddGradeDialogController::setSubjects(const QVariantList &subjects)
{
    m_subjects = subjects;
    m_subjectId = subjects.isEmpty()
                      ? 0
                      : toInt(QJsonValue::fromVariant(subjects.first().toMap().value(QStringLiteral("id"))));
    emit inputChanged();
    emit choiceChanged();
}

QString AddGradeDialogController::pupilText() const
{
    return QStringLiteral("Ученик: ") + GradesTabController::studentName(m_pupil);
}

// One entry per subject, in the order given, with the id as value and the name as text.
QVariantList AddGradeDialogController::subjectEntries() const
{
    QVariantList entries;
    for (const QVariant &subject : m_subjects) {
        const QJsonObject object = QJsonObject::fromVariantMap(subject.toMap());
        entries.append(entry(toInt(object.value(QLatin1String("id"))),
                             textOf(object.value(QLatin1String("name")))));
    }
    return entries;
}

// Each mark's value equals its text, so the chosen text is sent unchanged as the grade.
QVariantList AddGradeDialogController::markEntries()
{
    QVariantList entries;
    for (const char *mark : {"1", "2", "3", "4", "5", "НВ", "СМ", "Н", "АЗ"})
        entries.append(entry(QString::fromUtf8(mark), QString::fromUtf8(mark)));
    return entries;
}

QVariantList AddGradeDialogController::periodEntries()
{
    return {entry(QStringLiteral("lesson"), QStringLiteral("За урок")),
            entry(QStringLiteral("quarter"), QStringLiteral("За четверть")),
            entry(QStringLiteral("year"), QStringLiteral("Годовая"))};
}

// Quarters 1 to 4 with values as integers, matching the integer quarter in the body.
QVariantList AddGradeDialogController::quarterEntries()
{
    QVariantList entries;
    for (int quarter = 1; quarter <= 4; ++quarter)
        entries.append(entry(quarter, QString::number(quarter) + QStringLiteral(" четверть")));
    return entries;
}

// Like the other setters, it emits choiceChanged only when the value actually differs.
void AddGradeDialogController::setSubjectId(qint64 id)
{
    if (m_subjectId == id)
        return;
    m_subjectId = id;
    emit choiceChanged();
}

void AddGradeDialogController::setMark(const QString &mark)
{
    if (m_mark == mark)
        return;
    m_mark = mark;
    emit choiceChanged();
}

void AddGradeDialogController::setPeriod(const QString &period)
{
    if (m_period == period)
        return;
    m_period = period;
    emit choiceChanged();
}

void AddGradeDialogController::setQuarter(int quarter)
{
    if (m_quarter == quarter)
        return;
    m_quarter = quarter;
    emit choiceChanged();
}

QString AddGradeDialogController::date() const
{
    return m_date.toString(Qt::ISODate);
}

// An unparsable text is ignored and the previous date stays. The default is today, taken at
// construction.
void AddGradeDialogController::setDate(const QString &iso)
{
    const QDate date = QDate::fromString(iso, Qt::ISODate);
    if (!date.isValid() || date == m_date)
        return;
    m_date = date;
    emit choiceChanged();
}

QString AddGradeDialogController::dateButtonLabel() const
{
    return QStringLiteral("Дата: ") + dateLabel(m_date);
}

// Uses the same keys that gradeBodyFrom reads back. The quarter is sent only when quarterShown()
// is true and is otherwise a JSON null, and the date is sent as yyyy-MM-dd.
QVariantMap AddGradeDialogController::body() const
{
    return {
        {QStringLiteral("student_id"), toInt(m_pupil.value(QLatin1String("id")))},
        {QStringLiteral("subject_id"), m_subjectId},
        {QStringLiteral("grade"), m_mark},
        {QStringLiteral("period"), m_period},
        {QStringLiteral("quarter"),
         quarterShown() ? QVariant(m_quarter) : QVariant::fromValue(nullptr)},
        {QStringLiteral("grade_date"), m_date.toString(Qt::ISODate).left(10)},
    };
}

} // namespace zelto::ombrel
