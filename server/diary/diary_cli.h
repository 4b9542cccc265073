#pragma once

#include "server_options.h"

#include <QStringList>

namespace zelto::server::diary {

// The diary's command line, run instead of the server on its data folder:
//   diary import-schedule FILE        the timetable from a CSV file
//   diary add-teacher LOGIN "NAME"    a teacher account; the password is read from stdin
// Returns the process's exit code; messages go to standard output and error.
int runDiaryCommand(const ServerOptions &options, const QStringList &arguments);

} // namespace zelto::server::diary
