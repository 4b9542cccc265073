#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>

namespace zelto::ombrel {

// The mark colour rule for the diary's views: every view that draws a mark takes its colour
// from here, so the rule lives once (gradeColor) and QML never restates it.
class DiaryMarks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit DiaryMarks(QObject *parent = nullptr) : QObject(parent) {}

    // The colour of a mark (a text such as "5" or "НВ", or a number); none reads as "—".
    Q_INVOKABLE QColor color(const QVariant &mark) const;
    // The mark as shown: its text form, or "—" when it has none.
    Q_INVOKABLE QString text(const QVariant &mark) const;
};

} // namespace zelto::ombrel
