// Running a program to its end, with what it wrote.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;

    // Both outputs, for searching and for failure messages.
    std::string output() const { return out + err; }
};

// Runs argv[0] (a path) with input as its standard input. Each environment
// entry NAME=value takes the place of the inherited NAME. The program runs in
// working_directory when one is given; argv[0] should then be absolute.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::vector<std::string>& environment = {},
                          const std::string& working_directory = {});

}  // namespace testsupport
