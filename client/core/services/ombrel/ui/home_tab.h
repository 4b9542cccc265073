#pragma once

#include "core/services/ombrel/ui/diary_tab.h"

#include <QVariantList>

namespace zelto::ombrel {

// The diary's home tab: the greeting and today's date, then from the `home` answer today's
// lessons (at most 5), the homework to do (at most 3) and the latest grades (at most 5).
// HomeTab.qml creates one; the answer is asked for once, then on refresh and retry.
class HomeTabController : public DiaryTabController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
    Q_PROPERTY(QString today READ today NOTIFY changed)
    Q_PROPERTY(QString todaySubtitle READ todaySubtitle NOTIFY changed)
    Q_PROPERTY(QVariantList lessons READ lessons NOTIFY changed)
    Q_PROPERTY(QVariantList homework READ homework NOTIFY changed)
    Q_PROPERTY(QVariantList grades READ grades NOTIFY changed)
    Q_PROPERTY(QString gradesTitle READ gradesTitle NOTIFY changed)

public:
    static constexpr int MaxLessons = 5;
    static constexpr int MaxHomework = 3;
    static constexpr int MaxGrades = 5;

    explicit HomeTabController(QObject *parent = nullptr) : DiaryTabController(parent) {}

    QString greeting() const;
    QString today() const;
    QString todaySubtitle() const;
    QVariantList lessons() const;
    QVariantList homework() const;
    QVariantList grades() const;
    QString gradesTitle() const;

    // Asks for the home answer again; it replaces the one shown.
    Q_INVOKABLE void refresh();

protected:
    void firstLoad() override { refresh(); }
};

} // namespace zelto::ombrel
