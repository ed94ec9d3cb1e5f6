#pragma once

#include <string>

namespace fmxpack {

// The host's options text of a plug-in: the four-character id, "1", then six
// flags of "Y" or "n", eleven characters in all.
//
// The id may use printable ASCII other than blank, "/" and ":": the bridge
// takes the first four bytes of the text as the id, the id names a folder
// under /tmp, and ":" separates the ids in the registry of loaded plug-ins.

// What is wrong with the text and how to mend it; empty when it is sound.
std::string options_problem(const std::string& options);

// The options text from its parts: the id, then "1", "n", "n", the idle
// flag, the session-and-file-end flag, "n", "n".
std::string compose_options(const std::string& id, bool idle, bool session_events);

// What is wrong with an id alone; empty when it is sound.
std::string id_problem(const std::string& id);

}  // namespace fmxpack
