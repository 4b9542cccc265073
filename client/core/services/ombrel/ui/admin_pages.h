#pragma once

#include "core/services/ombrel/diary_api.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>

namespace zelto::ombrel {

// One page of the teacher's administration: the classes, the subjects or the pupils. The page
// requests its list when it is created, after every change and on retry; the newest request
// is the one shown. Every change is one call followed by a new list request. The page lives on
// the diary's navigation stack, so "still shown" is "this controller still exists".
class AdminPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelto::ombrel::DiaryApi *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(Status status READ status NOTIFY shownChanged)
    Q_PROPERTY(QString error READ error NOTIFY shownChanged)
    // One map per row: id, title, subtitle, initial (pupils' avatar), record (the object).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY shownChanged)

public:
    enum Kind { Classes, Subjects, Students };
    Q_ENUM(Kind)
    enum Status { Loading, Failed, Loaded };
    Q_ENUM(Status)

    explicit AdminPageController(QObject *parent = nullptr);

    DiaryApi *api() const { return m_api; }
    // Setting the client starts the page on the next turn of the event loop.
    void setApi(DiaryApi *api);
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    Status status() const { return m_status; }
    QString error() const { return m_error; }
    QVariantList rows() const { return m_rows; }

    // The first list request; runs once.
    Q_INVOKABLE void start();
    Q_INVOKABLE void reload();
    // Classes and subjects: asks the view for the name dialog. Pupils: loads the classes and
    // asks for the pupil dialog.
    Q_INVOKABLE void add();
    // The name dialog's text: trimmed; nothing is sent when it is empty.
    Q_INVOKABLE void submitName(const QString &name);
    // Pupils: loads the classes and asks for the pupil dialog with that pupil.
    Q_INVOKABLE void edit(const QVariantMap &student);
    // The pupil dialog's body; `student` is the pupil edited, or none when creating.
    Q_INVOKABLE void submitStudent(const QVariantMap &body, const QVariant &student);
    // Deletes at once, without a question.
    Q_INVOKABLE void remove(qint64 id);

    static QVariantList rowsFor(Kind kind, const QList<QJsonObject> &records);
    // The addStudent body of a dialog map (full_name, class_id, login, password).
    static StudentBody studentBodyFrom(const QVariantMap &body);
    // The updateStudent body of a dialog map; `login` is never sent.
    static StudentUpdate studentUpdateFrom(const QVariantMap &body);

signals:
    void apiChanged();
    void kindChanged();
    void shownChanged();
    void snack(const QString &text);
    void nameDialogRequested();
    // `student` is empty when creating.
    void studentDialogRequested(const QVariantList &classes, const QVariantMap &student);

private:
    QCoro::Task<> load(int generation);
    QCoro::Task<> runAskStudent(QVariantMap student);
    QCoro::Task<> runChange(QCoro::Task<QJsonObject> change, QString success);
    void show(Status status, QString error = {}, QVariantList rows = {});

    QPointer<DiaryApi> m_api;
    Kind m_kind = Classes;
    bool m_started = false;
    int m_generation = 0;
    Status m_status = Loading;
    QString m_error;
    QVariantList m_rows;
};

// The pupil dialog's state: creating asks for login, name, password and class; editing for
// name, a new password (empty keeps the old one) and class. It checks nothing: the server's
// answer decides.
class StudentDialogController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList classes READ classes WRITE setClasses NOTIFY inputChanged)
    // the pupil edited; none (or an empty map) when creating
    Q_PROPERTY(QVariant student READ student WRITE setStudent NOTIFY inputChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY inputChanged)
    Q_PROPERTY(QString iconName READ iconName NOTIFY inputChanged)
    Q_PROPERTY(QString title READ title NOTIFY inputChanged)
    Q_PROPERTY(QString message READ message NOTIFY inputChanged)
    Q_PROPERTY(QString passwordLabel READ passwordLabel NOTIFY inputChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY inputChanged)
    Q_PROPERTY(QVariantList classEntries READ classEntries NOTIFY inputChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY fieldsChanged)
    Q_PROPERTY(QString fullName READ fullName WRITE setFullName NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    // none, or the chosen class id
    Q_PROPERTY(QVariant classId READ classId WRITE setClassId NOTIFY fieldsChanged)

public:
    explicit StudentDialogController(QObject *parent = nullptr) : QObject(parent) {}

    QVariantList classes() const { return m_classes; }
    void setClasses(const QVariantList &classes);
    QVariant student() const;
    // Fills the fields from the pupil: login, full name, class (none when it has none).
    void setStudent(const QVariant &student);
    bool editing() const { return m_student.has_value(); }
    QString iconName() const;
    QString title() const;
    QString message() const;
    QString passwordLabel() const;
    QString confirmLabel() const;
    QVariantList classEntries() const;
    QString login() const { return m_login; }
    void setLogin(const QString &login);
    QString fullName() const { return m_fullName; }
    void setFullName(const QString &name);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QVariant classId() const;
    void setClassId(const QVariant &id);

    // What the confirm button closes with: full_name (trimmed), class_id (null when none);
    // creating adds login (trimmed) and password (as typed, also empty); editing adds password
    // only when one was typed.
    Q_INVOKABLE QVariantMap body() const;

signals:
    void inputChanged();
    void fieldsChanged();

private:
    QVariantList m_classes;
    std::optional<QJsonObject> m_student;
    QString m_login;
    QString m_fullName;
    QString m_password;
    std::optional<qint64> m_classId;
};

} // namespace zelto::ombrel
