/*
 * Keeps the add-homework dialog's choices and turns them into a request body and back. reset()
 * fills the class and subject entries from record maps, picks the first of each and takes the date
 * from the clock. Each setter changes one field and emits changed only when the value really
 * differs. create() builds the QVariantMap the dialog closes with, and bodyFrom() reads such a map
 * back into a HomeworkBody through the same JSON readers.
 */
#include "core/services/ombrel/ui/add_homework_dialog.h"

#include "core/services/ombrel/diary_readers.h"

#include <QJsonObject>
#include <QVariantMap>

namespace zelto::ombrel {

namespace {

// {value, text} per object: its id as an integer and its name.
QVariantList entriesOf(const QVariantList &records)
{
    QVariantList entries;
    for (const QVariant &record : records) {
        // A record that is no map becomes an empty object, so its entry gets value 0 and an empty
        // text.
        const QJsonObject object = QJsonObject::fromVariantMap(record.toMap());
        entries << QVariantMap{
            {QStringLiteral("value"), toInt(object.value(QLatin1String("id")))},
            {QStringLiteral("text"), textOf(object.value(QLatin1String("name")))}};
    }
    return entries;
}

// 0 when there are no entries, so an empty class or subject list leaves that id at 0.
qint64 firstValue(const QVariantList &entries)
{
    return entries.isEmpty() ? 0
                             : entries.first().toMap().value(QStringLiteral("value")).toLongLong();
}

} // namespace

// m_clock is declared before m_date, so it is already set when m_date reads it; a clock given
// later through setClock only affects reset().
AddHomeworkDialogController::AddHomeworkDialogController(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTime(); }),
      m_date(m_clock().date())
{}

void AddHomeworkDialogController::setClassId(qint64 id)
{
    if (m_classId == id)
        return;
    m_classId = id;
    emit changed();
}

void AddHomeworkDialogController::setSubjectId(qint64 id)
{
    if (m_subjectId == id)
        return;
    m_subjectId = id;
    emit changed();
}

void AddHomeworkDialogController::setDate(const QDate &date)
{
    // An invalid date is ignored and the old one kept, which covers setIsoDate given text that is
    // not yyyy-MM-dd.
    if (!date.isValid() || m_date == date)
        return;
    m_date = date;
    emit changed();
}

QString AddHomeworkDialogController::dateButtonLabel() const
{
    return QStringLiteral("На дату: ") + dateLabel(m_date);
}

void AddHomeworkDialogController::setDescription(const QString &text)
{
    if (m_description == text)
        return;
    m_description = text;
    emit changed();
}

void AddHomeworkDialogController::reset(const QVariantList &classes, const QVariantList &subjects)
{
    m_classEntries = entriesOf(classes);
    m_subjectEntries = entriesOf(subjects);
    m_classId = firstValue(m_classEntries);
    m_subjectId = firstValue(m_subjectEntries);
    // Today comes from m_clock, so a replaced clock decides which day a freshly opened dialog
    // shows.
    m_date = m_clock().date();
    m_description.clear();
    emit changed();
}

QVariant AddHomeworkDialogController::create() const
{
    // Blank means empty after trimming, so a description of only spaces gives a null QVariant; the
    // trimmed text is what gets sent.
    const QString description = m_description.trimmed();
    if (description.isEmpty())
        return {};
    // left(10) keeps at most the first ten characters of the ISO text, the yyyy-MM-dd part.
    return QVariantMap{
        {QStringLiteral("class_id"), m_classId},
        {QStringLiteral("subject_id"), m_subjectId},
        {QStringLiteral("lesson_date"), m_date.toString(Qt::ISODate).left(10)},
        {QStringLiteral("description"), description},
    };
}

void AddHomeworkDialogController::release()
{
    // Going through setDescription means changed fires only if there was text to forget.
    setDescription(QString());
}

std::optional<HomeworkBody> AddHomeworkDialogController::bodyFrom(const QVariant &answer)
{
    const QVariantMap map = answer.toMap();
    // A null answer, a non-map or an empty map gives none; anything else is read as a body with
    // defaults for missing keys.
    if (answer.isNull() || map.isEmpty())
        return std::nullopt;
    const QJsonObject object = QJsonObject::fromVariantMap(map);
    HomeworkBody body;
    body.classId = toInt(object.value(QLatin1String("class_id")));
    body.subjectId = toInt(object.value(QLatin1String("subject_id")));
    // lesson_date must be yyyy-MM-dd text; anything else leaves an invalid QDate in the body
    // rather than giving none.
    body.lessonDate =
        QDate::fromString(textOf(object.value(QLatin1String("lesson_date"))), Qt::ISODate);
    body.description = textOf(object.value(QLatin1String("description")));
    return body;
}

} // namespace zelto::ombrel
