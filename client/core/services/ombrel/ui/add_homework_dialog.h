#pragma once

#include "core/services/ombrel/diary_api.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

namespace zelto::ombrel {

// The state of the dialog that sets new homework: class, subject, the due date and the
// description. AddHomeworkDialog.qml creates one and resets it with the lists each time it
// opens; create() gives the body to send, or nothing while the description is blank.
class AddHomeworkDialogController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList classEntries READ classEntries NOTIFY changed)
    Q_PROPERTY(QVariantList subjectEntries READ subjectEntries NOTIFY changed)
    Q_PROPERTY(qint64 classId READ classId WRITE setClassId NOTIFY changed)
    Q_PROPERTY(qint64 subjectId READ subjectId WRITE setSubjectId NOTIFY changed)
    Q_PROPERTY(QDate date READ date WRITE setDate NOTIFY changed)
    // The date as yyyy-MM-dd: how QML reads and sets it, so no time zone can shift the day.
    Q_PROPERTY(QString isoDate READ isoDate WRITE setIsoDate NOTIFY changed)
    Q_PROPERTY(QString dateButtonLabel READ dateButtonLabel NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    // the calendar's range, yyyy-MM-dd
    Q_PROPERTY(QString firstDate READ firstDate CONSTANT)
    Q_PROPERTY(QString lastDate READ lastDate CONSTANT)

public:
    using Clock = std::function<QDateTime()>;

    explicit AddHomeworkDialogController(QObject *parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }

    QVariantList classEntries() const { return m_classEntries; }
    QVariantList subjectEntries() const { return m_subjectEntries; }
    qint64 classId() const { return m_classId; }
    void setClassId(qint64 id);
    qint64 subjectId() const { return m_subjectId; }
    void setSubjectId(qint64 id);
    QDate date() const { return m_date; }
    void setDate(const QDate &date);
    QString isoDate() const { return m_date.toString(Qt::ISODate); }
    void setIsoDate(const QString &date) { setDate(QDate::fromString(date, Qt::ISODate)); }
    QString dateButtonLabel() const;
    QString description() const { return m_description; }
    void setDescription(const QString &text);
    static QString firstDate() { return QStringLiteral("2020-01-01"); }
    static QString lastDate() { return QStringLiteral("2100-01-01"); }

    // A fresh dialog for these class and subject objects: the first class and subject, today,
    // no description.
    Q_INVOKABLE void reset(const QVariantList &classes, const QVariantList &subjects);
    // The body to send ({class_id, subject_id, lesson_date, description}), or null while the
    // description is blank.
    Q_INVOKABLE QVariant create() const;
    // Forgets the description (the dialog went away).
    Q_INVOKABLE void release();

    // The body a dialog closed with; none for null or anything that is no body.
    static std::optional<HomeworkBody> bodyFrom(const QVariant &answer);

signals:
    void changed();

private:
    Clock m_clock;
    QVariantList m_classEntries;
    QVariantList m_subjectEntries;
    qint64 m_classId = 0;
    qint64 m_subjectId = 0;
    QDate m_date;
    QString m_description;
};

} // namespace zelto::ombrel
