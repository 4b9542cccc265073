#pragma once

#include "store/database.h"

#include <QStringList>

namespace zelto::server::store {

// The schema as an ordered list of steps, one list per engine; step i brings a database from
// version i to i + 1. Steps are only ever appended, never edited, so every existing database
// can be brought up to date at start. Both lists always have the same length and describe the
// same tables, columns and indexes.
const QList<QStringList> &migrations(Engine engine);

} // namespace zelto::server::store
