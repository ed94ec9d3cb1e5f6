#include "TestSupport.h"

#include <fstream>
#include <sstream>

#include "SeparatorSequence.h"

namespace wrappertest {

std::string marker() {
    const auto characters = corvane::SeparatorSequence::getSeparatorSequence();
    return std::string(characters.begin(), characters.end());
}

std::string filler(size_t size) { return std::string(size, 'x'); }

std::vector<ForwardedCall> read_forwarded_calls(const std::string& log_path) {
    std::vector<ForwardedCall> calls;
    std::ifstream log(log_path);
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        ForwardedCall call;
        // Whitespace-separated fields in the order the log writes them; a line that stops parsing
        // early is still kept, with defaults for the unread fields.
        fields >> call.which_call >> call.parm1 >> call.pb >> call.actual_entry_point >> call.bridge_entry >>
            call.bridge_file;
        calls.push_back(call);
    }
    return calls;
}

}  // namespace wrappertest
