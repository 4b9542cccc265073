/*
 * Drives the homework tab. entries maps the answer's homework array to views, and reload asks for
 * a new answer. The teacher actions run as coroutines. Adding loads classes, then subjects, asks
 * the view for the dialog and waits for addDialogClosed to pass on its answer through
 * addDialogAnswered. Deleting sends a single request. On success both reload the list and report
 * through snack; on failure they report the error text.
 */
#include "core/services/ombrel/ui/homework_tab.h"

#include "core/services/ombrel/diary_readers.h"
#include "core/services/ombrel/ui/add_homework_dialog.h"
#include "core/services/ombrel/ui/diary_records.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace zelto::ombrel {

namespace {

// Turns the records into maps so the signal can carry them to QML.
QVariantList variantsOf(const QList<QJsonObject> &records)
{
    QVariantList list;
    for (const QJsonObject &record : records)
        list << record.toVariantMap();
    return list;
}

} // namespace

QVariantList HomeworkTabController::entries() const
{
    QVariantList views;
    for (const QJsonObject &entry : toList(answer().value(QLatin1String("homework"))))
        views << homeworkView(entry);
    return views;
}

void HomeworkTabController::reload()
{
    if (!api())
        return;
    show(api()->homework());
}

void HomeworkTabController::addHomework()
{
    // One dialog at a time: a second press while the lists are on their way would otherwise
    // wait for the same dialog and send the homework twice.
    if (m_adding || !api() || !teacher())
        return;
    runAdd();
}

void HomeworkTabController::addDialogClosed(const QVariant &body)
{
    emit addDialogAnswered(body);
}

void HomeworkTabController::deleteHomework(qint64 id)
{
    if (!api() || !teacher())
        return;
    runDelete(id);
}

QCoro::Task<> HomeworkTabController::runAdd()
{
    // The guard becomes null if the controller is destroyed while a request or the dialog is
    // awaited. Each resume checks it before touching members.
    QPointer self(this);
    m_adding = true;
    emit changed();
    try {
        QCoro::Task<QJsonObject> classesRequest = api()->classes();
        const QList<QJsonObject> classes =
            toList((co_await std::move(classesRequest)).value(QLatin1String("classes")));
        if (!self || !api())
            co_return;
        QCoro::Task<QJsonObject> subjectsRequest = api()->subjects();
        const QList<QJsonObject> subjects =
            toList((co_await std::move(subjectsRequest)).value(QLatin1String("subjects")));
        if (!self)
            co_return;
        if (classes.isEmpty() || subjects.isEmpty()) {
            emit snack(QStringLiteral("Добавьте классы и предметы в базе данных."));
        } else {
            const QVariantList classList = variantsOf(classes);
            const QVariantList subjectList = variantsOf(subjects);
            // The request is emitted on the next event-loop turn, so the qCoro wait below is
            // already listening for addDialogAnswered when the view answers.
            QTimer::singleShot(0, this, [this, classList, subjectList] {
                emit addDialogRequested(classList, subjectList);
            });
            const QVariant answer = co_await qCoro(this, &HomeworkTabController::addDialogAnswered);
            if (!self || !api())
                co_return;
            // If bodyFrom gives no body, nothing is sent and no message is shown.
            const std::optional<HomeworkBody> body = AddHomeworkDialogController::bodyFrom(answer);
            if (body) {
                QCoro::Task<QJsonObject> request = api()->addHomework(*body);
                co_await std::move(request);
                if (!self)
                    co_return;
                reload();
                emit snack(QStringLiteral("Домашнее задание добавлено."));
            }
        }
    } catch (...) {
        // Any failure, from either list request or the add request, ends up here; the flag is
        // still cleared below.
        const QString text = currentErrorText();
        if (self)
            emit snack(text);
    }
    if (!self)
        co_return;
    // The flag is cleared on every path that still has a controller, so a failed or cancelled add
    // lets the next press through.
    m_adding = false;
    emit changed();
}

QCoro::Task<> HomeworkTabController::runDelete(qint64 id)
{
    QPointer self(this);
    try {
        QCoro::Task<QJsonObject> request = api()->deleteHomework(id);
        co_await std::move(request);
        if (!self)
            co_return;
        reload();
        emit snack(QStringLiteral("Домашнее задание удалено."));
    } catch (...) {
        const QString text = currentErrorText();
        if (self)
            emit snack(text);
    }
}

} // namespace zelto::ombrel
