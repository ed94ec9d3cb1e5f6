// The simulator at a terminal: a prompt, line editing and a history kept
// across sessions in ~/.fmhost_history (libedit).
#pragma once

#include "Simulator.h"

namespace fmhost {

// Runs commands typed at the terminal until "quit" or the end of input; the
// worst outcome of them.
Outcome run_repl(Simulator& simulator);

}  // namespace fmhost
