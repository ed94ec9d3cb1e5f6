// `fmhost test`: each case file against a fresh load of the plug-in, each
// case's output compared with what it expects. The copies of its code that
// a plug-in file unpacks into /tmp at each load are removed after its run.
#pragma once

#include "Options.h"
#include "Simulator.h"

namespace fmhost {

// Prints every failing case with its expected and actual output, a line per
// file and a closing "N passed, N failed". Succeeded when every case passed;
// Failed when one did not, or the plug-in did not start or shut down
// cleanly; Fatal for a case file that cannot be read or breaks the format.
Outcome run_case_files(const Options& options);

}  // namespace fmhost
