#pragma once

#include <string>

namespace fmxpack {

// The pieces a plug-in file is made of when the command line names none.
struct DefaultPieces {
    std::string wrapper;
    std::string bridge;   // the copy without debugging sections where there is one
    std::string runtime;  // the runtime JAR merged into plug-ins that lack it
};

// Those of the installed tree when this program runs from one (PREFIX/bin,
// with PREFIX/lib/ambrix and PREFIX/share/ambrix beside it), otherwise those
// of the build that made it; empty where the build has none.
DefaultPieces default_pieces();

}  // namespace fmxpack
