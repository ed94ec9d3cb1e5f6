/*
 * Writes each result line to standard output and flushes it at once.
 */
#include "Output.h"

#include <cstdio>

namespace fmhost {

void StandardOutput::line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace fmhost
