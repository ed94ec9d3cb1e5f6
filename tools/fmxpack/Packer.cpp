/*
 * Assembles the plug-in file: the wrapper, the split marker, the bridge and the plug-in archive,
 * written end to end in that order. Every piece is read and checked before write_atomically runs,
 * so a failing piece throws before anything is written to the output.
 */
#include "Packer.h"

#include "AtomicOutput.h"
#include "PieceChecks.h"
#include "PluginArchive.h"
#include "SeparatorSequence.h"

namespace fmxpack {

void pack(const PackOptions& options) {
    const std::string wrapper = read_piece(options.wrapper);
    check_shared_object(options.wrapper, wrapper);
    check_wrapper_has_no_marker(options.wrapper, wrapper);

    const std::string bridge = read_piece(options.bridge);
    check_shared_object(options.bridge, bridge);

    const std::string jar = make_plugin_archive(options);

    const auto marker_characters = corvane::SeparatorSequence::getSeparatorSequence();
    const std::string marker(marker_characters.begin(), marker_characters.end());
    write_atomically(options.output, {&wrapper, &marker, &bridge, &jar});
}

}  // namespace fmxpack
