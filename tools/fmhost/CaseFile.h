// A file of plug-in test cases for `fmhost test`:
//
//   # a comment; blank lines are skipped
//   --new-file Shop               set-up, before the first case: the host
//   --script Greet                options --file (PATH taken from the case
//                                 file's folder), --new-file, --script,
//                                 --app-type, --api-version
//   eval XMPL_Upper("abc") => ABC one command and the one line it prints
//   eval XMPL_Query("DELETE FROM t") =>
//                                 an empty line
//   eval XMPL_RunScript("Shop"; "Greet")
//   | 1                           or the lines it prints, each after "|"
//   | triggered script "Greet" in file "Shop" control 3 parameter none
//   shutdown                      a command with neither prints nothing
//
// " => " inside a quoted text of the command does not count.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fmhost {

struct TestCase {
    std::size_t line;  // where the command stands, from 1
    std::string command;
    std::vector<std::string> expected;
};

struct CaseFile {
    std::string path;
    std::vector<std::pair<std::string, std::string>> setup;  // option, value, as written
    std::vector<TestCase> cases;
};

// "PATH:LINE: what is wrong".
class CaseFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws CaseFileError when the file cannot be read or breaks the format.
CaseFile read_case_file(const std::string& path);

}  // namespace fmhost
