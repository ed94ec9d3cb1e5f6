// fmxpack: builds a plug-in file from the wrapper, the bridge and the
// plug-in's classes or archive.
#include <fmt/format.h>

#include <exception>
#include <string>
#include <vector>

#include "PackError.h"
#include "PackOptions.h"
#include "Packer.h"

int main(int argc, char** argv) {
    try {
        // The program name in argv[0] is left out, so parse_options sees only the user's
        // arguments.
        const fmxpack::PackOptions options =
            fmxpack::parse_options(std::vector<std::string>(argv + 1, argv + argc));
        // Help is checked before packing, so asking for help never builds anything.
        if (options.show_help) {
            fmt::print("{}", fmxpack::usage());
            return 0;
        }
        fmxpack::pack(options);
        return 0;
    } catch (const fmxpack::usage_error& error) {
        const std::string usage = fmxpack::usage();
        fmt::print(stderr, "fmxpack: {}\n{}\nfmxpack --help lists the options.\n", error.what(),
                   usage.substr(0, usage.find('\n')));
        return 2;
    } catch (const std::exception& error) {
        fmt::print(stderr, "fmxpack: {}\n", error.what());
        return 1;
    }
}
