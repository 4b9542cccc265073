#pragma once

#include "core/services/ombrel/diary_api.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace zelto::ombrel {

// The grades tab's state and flows. A pupil sees their own grades as soon as the tab exists; a
// teacher first picks a pupil (optionally narrowing the choice to a class), then sees that
// pupil's grades, adds grades and deletes lesson grades. The newest grades request is the one
// shown: an older one still running is dropped when it ends. The tab stays alive with the shell,
// so "still shown" is "this controller still exists".
class GradesTabController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelto::ombrel::DiaryApi *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QVariantMap user READ user WRITE setUser NOTIFY userChanged)
    Q_PROPERTY(bool teacher READ teacher NOTIFY userChanged)
    Q_PROPERTY(Status status READ status NOTIFY shownChanged)
    Q_PROPERTY(QString error READ error NOTIFY shownChanged)
    // One map per subject card: subject, hasAverage, average, lessons [{id, mark, date}],
    // quarters [{mark, caption}], hasYear, year.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY shownChanged)
    Q_PROPERTY(bool hasPupil READ hasPupil NOTIFY choiceChanged)
    Q_PROPERTY(QVariantMap pupil READ pupil NOTIFY choiceChanged)
    // none, or the class id the teacher narrowed the pupils to
    Q_PROPERTY(QVariant selectedClass READ selectedClass NOTIFY choiceChanged)
    Q_PROPERTY(QString pupilButtonLabel READ pupilButtonLabel NOTIFY choiceChanged)
    Q_PROPERTY(QString listSubtitle READ listSubtitle NOTIFY choiceChanged)

public:
    enum Status { Loading, Failed, Loaded };
    Q_ENUM(Status)

    // The class sheet's first entry: every class.
    static constexpr qint64 AllClasses = -1;

    explicit GradesTabController(QObject *parent = nullptr);

    DiaryApi *api() const { return m_api; }
    // Setting the client starts the tab on the next turn of the event loop (once the view has
    // handed over the user as well).
    void setApi(DiaryApi *api);
    QVariantMap user() const { return m_user.toVariantMap(); }
    void setUser(const QVariantMap &user);
    bool teacher() const;
    Status status() const { return m_status; }
    QString error() const { return m_error; }
    QVariantList groups() const { return m_groups; }
    bool hasPupil() const { return m_pupil.has_value(); }
    QVariantMap pupil() const { return m_pupil ? m_pupil->toVariantMap() : QVariantMap(); }
    QVariant selectedClass() const;
    QString pupilButtonLabel() const;
    QString listSubtitle() const;

    // A pupil's tab requests its grades; a teacher's shows an empty answer until a choice.
    // Runs once.
    Q_INVOKABLE void start();
    // A new grades request for the current choice, made the shown one.
    Q_INVOKABLE void reload();
    // Teachers: loads the classes and asks the view for the class sheet.
    Q_INVOKABLE void pickClass();
    // The class sheet's answer: AllClasses or a class id.
    Q_INVOKABLE void chooseClass(qint64 id);
    // Teachers: loads the pupils of the chosen class and asks the view for the pupil sheet.
    Q_INVOKABLE void pickStudent();
    // The pupil sheet's answer: the student object.
    Q_INVOKABLE void chooseStudent(const QVariantMap &student);
    // Teachers: loads the subjects and asks the view for the add-grade dialog.
    Q_INVOKABLE void addGrade();
    // The add-grade dialog's body: sent, then the list is requested anew.
    Q_INVOKABLE void saveGrade(const QVariantMap &body);
    // Teachers: deletes a grade at once, then requests the list anew.
    Q_INVOKABLE void deleteGrade(qint64 id);

    // The subject cards of a grades answer.
    static QVariantList groupsOf(const QJsonObject &answer);
    // A pupil as listed in the sheet: the name (full_name, else login, else "Ученик") and
    // " · " + class_name when there is one.
    static QString studentLabel(const QJsonObject &student);
    // A pupil's name: full_name, else login, else "Ученик".
    static QString studentName(const QJsonObject &student);
    // The addGrade body of the dialog's map (student_id, subject_id, grade, period, quarter,
    // grade_date).
    static GradeBody gradeBodyFrom(const QVariantMap &body);

signals:
    void apiChanged();
    void userChanged();
    void shownChanged();
    void choiceChanged();
    void snack(const QString &text);
    // [{id, name}] of the classes, for the sheet whose first entry is "Все классы".
    void classSheetRequested(const QVariantList &classes);
    // [{label, student}] of the pupils to choose from.
    void studentSheetRequested(const QVariantList &students);
    void gradeDialogRequested(const QVariantMap &pupil, const QVariantList &subjects);

private:
    QCoro::Task<> load(int generation, std::optional<qint64> classId,
                       std::optional<qint64> studentId);
    QCoro::Task<> runPickClass();
    QCoro::Task<> runPickStudent(std::optional<qint64> classId);
    QCoro::Task<> runAddGrade();
    // Awaits a grade write; then the grades are asked for again and `done` is told, or the
    // failure is told and the shown grades stay.
    QCoro::Task<> finishWrite(QCoro::Task<QJsonObject> request, QString done);
    void show(Status status, QString error = {}, QVariantList groups = {});

    QPointer<DiaryApi> m_api;
    QJsonObject m_user;
    bool m_started = false;
    int m_generation = 0;
    Status m_status = Loaded;
    QString m_error;
    QVariantList m_groups;
    std::optional<qint64> m_classId;
    std::optional<QJsonObject> m_pupil;
};

// The add-grade dialog's state: subject, mark, period, quarter (only for the period
// "quarter") and date; every choice comes from a fixed list, so the dialog checks nothing.
class AddGradeDialogController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap pupil READ pupil WRITE setPupil NOTIFY inputChanged)
    Q_PROPERTY(QVariantList subjects READ subjects WRITE setSubjects NOTIFY inputChanged)
    Q_PROPERTY(QString pupilText READ pupilText NOTIFY inputChanged)
    // [{value, text}] for the dropdowns
    Q_PROPERTY(QVariantList subjectEntries READ subjectEntries NOTIFY inputChanged)
    Q_PROPERTY(QVariantList markEntries READ markEntries CONSTANT)
    Q_PROPERTY(QVariantList periodEntries READ periodEntries CONSTANT)
    Q_PROPERTY(QVariantList quarterEntries READ quarterEntries CONSTANT)
    Q_PROPERTY(qint64 subjectId READ subjectId WRITE setSubjectId NOTIFY choiceChanged)
    Q_PROPERTY(QString mark READ mark WRITE setMark NOTIFY choiceChanged)
    Q_PROPERTY(QString period READ period WRITE setPeriod NOTIFY choiceChanged)
    Q_PROPERTY(int quarter READ quarter WRITE setQuarter NOTIFY choiceChanged)
    Q_PROPERTY(bool quarterShown READ quarterShown NOTIFY choiceChanged)
    // the date as yyyy-MM-dd
    Q_PROPERTY(QString date READ date WRITE setDate NOTIFY choiceChanged)
    Q_PROPERTY(QString dateButtonLabel READ dateButtonLabel NOTIFY choiceChanged)

public:
    explicit AddGradeDialogController(QObject *parent = nullptr);

    QVariantMap pupil() const { return m_pupil.toVariantMap(); }
    void setPupil(const QVariantMap &pupil);
    QVariantList subjects() const { return m_subjects; }
    // Also chooses the first subject.
    void setSubjects(const QVariantList &subjects);
    QString pupilText() const;
    QVariantList subjectEntries() const;
    static QVariantList markEntries();
    static QVariantList periodEntries();
    static QVariantList quarterEntries();

    qint64 subjectId() const { return m_subjectId; }
    void setSubjectId(qint64 id);
    QString mark() const { return m_mark; }
    void setMark(const QString &mark);
    QString period() const { return m_period; }
    void setPeriod(const QString &period);
    int quarter() const { return m_quarter; }
    void setQuarter(int quarter);
    bool quarterShown() const { return m_period == QLatin1String("quarter"); }
    QString date() const;
    // Takes a yyyy-MM-dd date; anything else is ignored.
    void setDate(const QString &iso);
    QDate calendarDate() const { return m_date; }
    QString dateButtonLabel() const;

    // The body "Сохранить" closes with: student_id, subject_id, grade, period, quarter (the
    // quarter for the period "quarter", else null), grade_date.
    Q_INVOKABLE QVariantMap body() const;

signals:
    void inputChanged();
    void choiceChanged();

private:
    QJsonObject m_pupil;
    QVariantList m_subjects;
    qint64 m_subjectId = 0;
    QString m_mark = QStringLiteral("5");
    QString m_period = QStringLiteral("lesson");
    int m_quarter = 1;
    QDate m_date;
};

} // namespace zelto::ombrel
