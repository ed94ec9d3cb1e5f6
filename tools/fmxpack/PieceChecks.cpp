/*
 * Reads files whole and checks the pieces that pack combines; every failure is a pack_error that
 * names the file.
 */
#include "PieceChecks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "PackError.h"
#include "SeparatorSequence.h"

namespace fmxpack {

std::string read_piece(const std::string& path) {
    // Binary mode keeps the bytes exactly as they are, which the ELF and marker checks and the
    // concatenation rely on.
    std::ifstream input(path, std::ios::in | std::ios::binary);
    if (!input) throw pack_error(fmt::format("{}: cannot be read: {}", path, std::strerror(errno)));
    std::ostringstream content;
    content << input.rdbuf();
    // Only bad() counts as an error: reaching the end of the file is normal. An empty file gives
    // an empty string.
    if (input.bad()) throw pack_error(fmt::format("{}: cannot be read", path));
    return content.str();
}

void check_shared_object(const std::string& path, const std::string& content) {
    static const std::string elf_magic("\x7f" "ELF");
    // Compares the first four bytes. A file shorter than that, including an empty one, fails as
    // well.
    if (content.compare(0, elf_magic.size(), elf_magic) != 0)
        throw pack_error(fmt::format("{}: not a shared object (no ELF header)", path));
}

void check_wrapper_has_no_marker(const std::string& path, const std::string& content) {
    const auto marker = corvane::SeparatorSequence::getSeparatorSequence();
    // The byte offset in the error tells the user where in the wrapper the marker sits.
    const auto found = std::search(content.begin(), content.end(), marker.begin(), marker.end());
    if (found != content.end())
        throw pack_error(fmt::format("{}: the wrapper contains the split marker at byte {}; "
                                     "the loader would split the plug-in there",
                                     path, std::distance(content.begin(), found)));
}

}  // namespace fmxpack
