/*
 * Drives the teacher's administration pages and the pupil dialog. AdminPageController loads its
 * list through DiaryApi in a coroutine. Each request is stamped with a generation number, so only
 * the newest answer is shown, and the records become row maps for the view. Adds, updates and
 * deletes go through runChange: success reloads the list and may show a snack, while a failure
 * only shows a snack. StudentDialogController holds the pupil dialog's fields and builds the map
 * that submitStudent later reads with studentBodyFrom or studentUpdateFrom.
 */
#include "core/services/ombrel/ui/admin_pages.h"

#include "core/services/ombrel/diary_readers.h"

#include <QMetaObject>

namespace zelto::ombrel {

namespace {

const char *listKey(AdminPageController::Kind kind)
{
    // The answer's list key for each kind; Students leaves the switch and reaches the same
    // fallback as any other value.
    switch (kind) {
    case AdminPageController::Classes:
        return "classes";
    case AdminPageController::Subjects:
        return "subjects";
    case AdminPageController::Students:
        break;
    }
    return "students";
}

QJsonValue jsonOf(const QVariantMap &map, const char *key)
{
    return QJsonValue::fromVariant(map.value(QLatin1String(key)));
}

std::optional<qint64> classIdOf(const QVariantMap &body)
{
    const QJsonValue value = jsonOf(body, "class_id");
    // A missing or null class_id means a pupil without a class; any other value goes through
    // toInt, so text that is not a number gives 0, not none.
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return toInt(value);
}

} // namespace

// --- AdminPageController ---

AdminPageController::AdminPageController(QObject *parent) : QObject(parent) {}

void AdminPageController::setApi(DiaryApi *api)
{
    if (m_api == api)
        return;
    m_api = api;
    emit apiChanged();
    // The call is queued, so properties set after api in the same turn, such as kind, are in place
    // before the first request; m_started keeps a later client from starting the page again.
    if (api && !m_started)
        QMetaObject::invokeMethod(this, &AdminPageController::start, Qt::QueuedConnection);
}

void AdminPageController::setKind(Kind kind)
{
    if (m_kind == kind)
        return;
    // Changing the kind does not reload; the next start or reload uses it.
    m_kind = kind;
    emit kindChanged();
}

void AdminPageController::start()
{
    if (m_started)
        return;
    m_started = true;
    reload();
}

void AdminPageController::reload()
{
    // Each reload takes a new generation that load() compares when its answer arrives. For
    // example, after two reloads with generations 1 and 2, an answer for 1 arriving after 2 is
    // dropped.
    const int generation = ++m_generation;
    show(Loading);
    load(generation);
}

void AdminPageController::show(Status status, QString error, QVariantList rows)
{
    m_status = status;
    m_error = std::move(error);
    m_rows = std::move(rows);
    emit shownChanged();
}

QCoro::Task<> AdminPageController::load(int generation)
{
    // The QPointer tells whether the controller was destroyed during the await. kind is copied so
    // the rows are built for the kind actually requested, even if setKind ran meanwhile.
    QPointer self(this);
    const Kind kind = m_kind;
    QJsonObject answer;
    std::optional<QString> failure;
    try {
        // A missing client is reported through the same catch as a failed request, as a connection
        // error.
        if (!m_api)
            throw ApiException(QStringLiteral("Не удалось подключиться к серверу. Проверь URL и соединение."));
        QCoro::Task<QJsonObject> request = kind == Classes    ? m_api->classes()
                                           : kind == Subjects ? m_api->subjects()
                                                              : m_api->students(std::nullopt);
        answer = co_await std::move(request);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // self is tested before m_generation is read, because reading a member of a destroyed
    // controller would touch freed memory.
    if (!self || generation != m_generation)
        co_return; // a newer request is the shown one
    // A failure shows its text with no rows. A success reads the list under the kind's key, where
    // a missing or non-list value gives no rows.
    if (failure)
        show(Failed, *failure);
    else
        show(Loaded, {}, rowsFor(kind, toList(answer.value(QLatin1String(listKey(kind))))));
}

// Every row gets id (0 when missing) and the whole record as a map, plus kind-specific title and
// subtitle. For example, a class with name 5А and student_count 28 gives title 5А and subtitle "28
// учеников".
QVariantList AdminPageController::rowsFor(Kind kind, const QList<QJsonObject> &records)
{
    QVariantList rows;
    for (const QJsonObject &record : records) {
        QVariantMap row{{QStringLiteral("id"), toInt(record.value(QLatin1String("id")))},
                        {QStringLiteral("record"), record.toVariantMap()}};
        switch (kind) {
        case Classes: {
            const QJsonValue count = record.value(QLatin1String("student_count"));
            // A missing or null count shows 0; any other value shows its text form.
            const QString shown = count.isUndefined() || count.isNull() ? QStringLiteral("0")
                                                                        : textOf(count);
            row.insert(QStringLiteral("title"), textOf(record.value(QLatin1String("name"))));
            row.insert(QStringLiteral("subtitle"), shown + QStringLiteral(" учеников"));
            break;
        }
        case Subjects:
            row.insert(QStringLiteral("title"), textOf(record.value(QLatin1String("name"))));
            row.insert(QStringLiteral("subtitle"), QString());
            break;
        case Students: {
            const QString name = textOf(record.value(QLatin1String("full_name")));
            const QString className = textOf(record.value(QLatin1String("class_name")));
            row.insert(QStringLiteral("title"), name);
            // The avatar letter is the name's first character, or ? for an empty name.
            row.insert(QStringLiteral("initial"), name.isEmpty() ? QStringLiteral("?") : name.left(1));
            // The subtitle is login · class name, with a dash when the class name is empty.
            row.insert(QStringLiteral("subtitle"),
                       textOf(record.value(QLatin1String("login"))) + QStringLiteral(" · ") +
                           (className.isEmpty() ? QStringLiteral("—") : className));
            break;
        }
        }
        rows.append(row);
    }
    return rows;
}

void AdminPageController::add()
{
    if (m_kind == Students)
        runAskStudent({});
    else
        emit nameDialogRequested();
}

void AdminPageController::edit(const QVariantMap &student)
{
    if (m_kind == Students)
        runAskStudent(student);
}

// The classes are fetched before the dialog is requested so the dialog can offer them. Without a
// client nothing happens; a failed fetch shows a snack and opens no dialog.
QCoro::Task<> AdminPageController::runAskStudent(QVariantMap student)
{
    QPointer self(this);
    QVariantList classes;
    try {
        if (!m_api)
            co_return;
        QCoro::Task<QJsonObject> request = m_api->classes();
        const QJsonObject answer = co_await std::move(request);
        // The controller may have gone while waiting; returning here keeps the loop and the emit
        // below from touching it.
        if (!self)
            co_return;
        for (const QJsonObject &c : toList(answer.value(QLatin1String("classes"))))
            classes.append(c.toVariantMap());
    } catch (...) {
        if (self)
            emit snack(errorText(std::current_exception()));
        co_return;
    }
    emit studentDialogRequested(classes, student);
}

void AdminPageController::submitName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !m_api || m_kind == Students)
        return; // an empty name closes the dialog and sends nothing
    // Classes and subjects get no success snack; the reloaded list shows the result.
    runChange(m_kind == Classes ? m_api->addClass(trimmed) : m_api->addSubject(trimmed), {});
}

StudentBody AdminPageController::studentBodyFrom(const QVariantMap &body)
{
    StudentBody student;
    // Missing keys give empty texts; class_id follows classIdOf.
    student.fullName = textOf(jsonOf(body, "full_name"));
    student.classId = classIdOf(body);
    student.login = textOf(jsonOf(body, "login"));
    student.password = textOf(jsonOf(body, "password"));
    return student;
}

StudentUpdate AdminPageController::studentUpdateFrom(const QVariantMap &body)
{
    StudentUpdate update;
    update.fullName = textOf(jsonOf(body, "full_name"));
    update.classId = classIdOf(body);
    // The password is set only when the key is present, and StudentDialogController::body() adds
    // that key when editing only for a typed password.
    if (body.contains(QStringLiteral("password")))
        update.password = textOf(jsonOf(body, "password"));
    return update;
}

void AdminPageController::submitStudent(const QVariantMap &body, const QVariant &student)
{
    if (!m_api || m_kind != Students)
        return;
    const QVariantMap edited = student.toMap();
    // An empty or non-map student means creating; otherwise the edited pupil's id selects the
    // record to update.
    if (edited.isEmpty()) {
        runChange(m_api->addStudent(studentBodyFrom(body)), QStringLiteral("Ученик добавлен."));
    } else {
        QVariantMap update = body;
        update.remove(QStringLiteral("login")); // a pupil's login cannot be changed
        const qint64 id = toInt(jsonOf(edited, "id"));
        runChange(m_api->updateStudent(id, studentUpdateFrom(update)), QStringLiteral("Сохранено."));
    }
}

void AdminPageController::remove(qint64 id)
{
    if (!m_api)
        return;
    // Deletion is sent directly; only deleting a pupil shows a success snack.
    switch (m_kind) {
    case Classes:
        runChange(m_api->deleteClass(id), {});
        break;
    case Subjects:
        runChange(m_api->deleteSubject(id), {});
        break;
    case Students:
        runChange(m_api->deleteStudent(id), QStringLiteral("Ученик удалён."));
        break;
    }
}

// A failure shows its text and skips the reload. A success reloads the list and then shows success
// when it is non-empty. self guards both paths, since the page may be gone when the change
// finishes.
QCoro::Task<> AdminPageController::runChange(QCoro::Task<QJsonObject> change, QString success)
{
    QPointer self(this);
    try {
        co_await std::move(change);
    } catch (...) {
        if (self)
            emit snack(errorText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    reload();
    if (!success.isEmpty())
        emit snack(success);
}

// --- StudentDialogController ---

void StudentDialogController::setClasses(const QVariantList &classes)
{
    m_classes = classes;
    // inputChanged makes the view read classEntries again, which is rebuilt from these maps.
    emit inputChanged();
}

QVariant StudentDialogController::student() const
{
    return m_student ? QVariant(m_student->toVariantMap()) : QVariant();
}

void StudentDialogController::setStudent(const QVariant &student)
{
    const QVariantMap map = student.toMap();
    // No pupil switches the dialog to creating and clears the fields; a pupil fills login, full
    // name and class. The password starts empty in both cases.
    if (map.isEmpty()) {
        m_student.reset();
        m_login.clear();
        m_fullName.clear();
        m_classId.reset();
    } else {
        m_student = QJsonObject::fromVariantMap(map);
        m_login = textOf(m_student->value(QLatin1String("login")));
        m_fullName = textOf(m_student->value(QLatin1String("full_name")));
        const QJsonValue classId = m_student->value(QLatin1String("class_id"));
        // A missing or null class_id stays none rather than 0, so body() sends null for it.
        m_classId = classId.isUndefined() || classId.isNull() ? std::nullopt
                                                              : std::optional<qint64>(toInt(classId));
    }
    m_password.clear();
    emit inputChanged();
    emit fieldsChanged();
}

QString StudentDialogController::iconName() const
{
    return editing() ? QStringLiteral("edit") : QStringLiteral("person-add");
}

QString StudentDialogController::title() const
{
    return editing() ? QStringLiteral("Редактирование ученика") : QStringLiteral("Новый ученик");
}

QString StudentDialogController::message() const
{
    return editing() ? QStringLiteral("Обнови данные ученика. Пустой пароль — не менять.")
                     : QStringLiteral("Заполни данные для создания аккаунта.");
}

QString StudentDialogController::passwordLabel() const
{
    return editing() ? QStringLiteral("Новый пароль (опционально)") : QStringLiteral("Пароль");
}

QString StudentDialogController::confirmLabel() const
{
    return editing() ? QStringLiteral("Сохранить") : QStringLiteral("Создать");
}

// Built on every read in the same {value, text} shape as the homework dialog: id through toInt,
// name through textOf.
QVariantList StudentDialogController::classEntries() const
{
    QVariantList entries;
    for (const QVariant &c : m_classes) {
        const QJsonObject object = QJsonObject::fromVariantMap(c.toMap());
        entries.append(QVariantMap{{QStringLiteral("value"), toInt(object.value(QLatin1String("id")))},
                                   {QStringLiteral("text"), textOf(object.value(QLatin1String("name")))}});
    }
    return entries;
}

void StudentDialogController::setLogin(const QString &login)
{
    if (m_login == login)
        return;
    m_login = login;
    emit fieldsChanged();
}

void StudentDialogController::setFullName(const QString &name)
{
    if (m_fullName == name)
        return;
    m_fullName = name;
    emit fieldsChanged();
}

void StudentDialogController::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit fieldsChanged();
}

QVariant StudentDialogController::classId() const
{
    return m_classId ? QVariant(*m_classId) : QVariant();
}

void StudentDialogController::setClassId(const QVariant &id)
{
    const QJsonValue value = QJsonValue::fromVariant(id);
    // A QML null or undefined clears the class. Unlike the other setters, this one emits
    // fieldsChanged even when the value is unchanged.
    m_classId = value.isNull() || value.isUndefined() ? std::nullopt
                                                      : std::optional<qint64>(toInt(value));
    emit fieldsChanged();
}

QVariantMap StudentDialogController::body() const
{
    // When no class is chosen, class_id is a variant holding nullptr, which becomes JSON null and
    // is read back as none by classIdOf.
    QVariantMap body{
        {QStringLiteral("full_name"), m_fullName.trimmed()},
        {QStringLiteral("class_id"), m_classId ? QVariant(*m_classId) : QVariant::fromValue(nullptr)},
    };
    // Only creating sends login and an always-present password. When editing, password appears
    // only if typed, and studentUpdateFrom treats that as a password change.
    if (!editing()) {
        body.insert(QStringLiteral("login"), m_login.trimmed());
        body.insert(QStringLiteral("password"), m_password);
    } else if (!m_password.isEmpty()) {
        body.insert(QStringLiteral("password"), m_password);
    }
    return body;
}

} // namespace zelto::ombrel
