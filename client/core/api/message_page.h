#pragma once

#include "core/models/message.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace zelto::api {

// Reads the body of a `messages` answer, UTF-8 JSON, straight into records without building a
// Qt JSON document. It takes only the answer that succeeds with a list of message objects, and
// gives none for anything else: JSON it cannot vouch the general reader reads the same way, an
// error answer, a missing list, an element that is not an object. The caller then reads the
// answer the general way, which gives the same records, or the same error, as always. The
// records come from Message::fromFields, so the coercion rules stay those of the records.
std::optional<QList<models::Message>> readMessagePage(const QByteArray &body);

} // namespace zelto::api
