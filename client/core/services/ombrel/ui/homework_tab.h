#pragma once

#include "core/services/ombrel/ui/diary_tab.h"

#include <QVariant>
#include <QVariantList>

namespace zelto::ombrel {

// The diary's homework tab: every homework entry the server gives the signed-in user and, for
// teachers, setting new homework (classes and subjects first, then the view's dialog) and
// deleting an entry at once. HomeworkTab.qml creates one.
class HomeworkTabController : public DiaryTabController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(bool adding READ adding NOTIFY changed)

public:
    explicit HomeworkTabController(QObject *parent = nullptr) : DiaryTabController(parent) {}

    QVariantList entries() const;
    bool adding() const { return m_adding; }

    // Asks for the homework again; the answer replaces the one shown.
    Q_INVOKABLE void reload();
    // Teachers: classes and subjects, the dialog, then the new homework.
    Q_INVOKABLE void addHomework();
    // The dialog's answer: the body it closed with, or none (null) when cancelled.
    Q_INVOKABLE void addDialogClosed(const QVariant &body);
    // Teachers: deletes the entry at once, then asks for the list again.
    Q_INVOKABLE void deleteHomework(qint64 id);

signals:
    // The view shows the dialog with the class and subject objects (each list not empty).
    void addDialogRequested(const QVariantList &classes, const QVariantList &subjects);
    void addDialogAnswered(const QVariant &body);

protected:
    void firstLoad() override { reload(); }

private:
    QCoro::Task<> runAdd();
    QCoro::Task<> runDelete(qint64 id);

    bool m_adding = false;
};

} // namespace zelto::ombrel
