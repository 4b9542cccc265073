#pragma once

#include "core/app_error.h"

#include <QString>

#include <exception>

namespace zelto::providers {

// The full text form of a caught failure: "Exception: " + message for the program's own errors,
// the client's own text for network failures.
inline QString errorText(const std::exception &error)
{
    if (const auto *appError = dynamic_cast<const AppError *>(&error))
        return appError->toString();
    return AppError(QString::fromUtf8(error.what())).toString();
}

// The text shown to the user: the full text form without a leading "Exception: ".
inline QString formatError(const QString &fullText)
{
    static const QString prefix = QStringLiteral("Exception: ");
    return fullText.startsWith(prefix) ? fullText.mid(prefix.size()) : fullText;
}

} // namespace zelto::providers
