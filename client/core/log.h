#pragma once

#include <QString>

namespace zelto {

// Writes one line to the debug console, as is: no prefix, no level.
// Callers never pass a token or a password value.
void zlog(const QString &line);

// With the opt-in start-up trace on (ZELTO_TRACE_FRAMES=1), one line naming a step of the
// start and the wall-clock time it was reached, in the frame trace's form:
// "⏱️ step: NAME MSECS". Off, it does nothing.
void traceStep(const char *name);

} // namespace zelto
