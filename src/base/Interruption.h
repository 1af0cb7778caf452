// SIGINT and SIGTERM during the pair loop: the handler only records the
// signal; the loop looks at it before each pair and ends the run in order.
#pragma once

#include <csignal>

namespace quiva {

/// Installs the handlers for SIGINT and SIGTERM.
void catchInterruptions();

/// The signal received since catchInterruptions, or 0.
int getInterruption();

/// Forgets a signal received, for a process that makes several runs (the
/// fuzzing harness of the command line).
void clearInterruption();

}  // namespace quiva
