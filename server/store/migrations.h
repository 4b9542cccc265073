#pragma once

#include <QStringList>

namespace zelto::server::store {

// The schema as an ordered list of steps; step i brings a database from version i to i + 1.
// Steps are only ever appended, never edited, so every existing database can be brought up to
// date at start.
const QList<QStringList> &migrations();

} // namespace zelto::server::store
