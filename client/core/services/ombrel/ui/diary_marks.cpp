/*
 * Turns a QML value into a JSON value so that the shared readers gradeColor and textOf decide each
 * mark's colour and shown text.
 */
#include "core/services/ombrel/ui/diary_marks.h"

#include "core/services/ombrel/diary_readers.h"

#include <QJsonValue>

namespace zelto::ombrel {

QColor DiaryMarks::color(const QVariant &mark) const
{
    return QColor::fromRgba(gradeColor(QJsonValue::fromVariant(mark)));
}

QString DiaryMarks::text(const QVariant &mark) const
{
    const QString shown = textOf(QJsonValue::fromVariant(mark));
    return shown.isEmpty() ? QStringLiteral("—") : shown;
}

} // namespace zelto::ombrel
