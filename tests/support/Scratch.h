// Scratch folders, whole files and the texts tests look through.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under /tmp named after prefix, removed with everything in
// it.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "corvane_test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes the file name in the folder; its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// The file's bytes; "" when there is no such file.
std::string read_file(const std::string& path);
// Replaces the file's content; throws when it cannot.
void write_file(const std::string& path, const std::string& content);
// True when anything is at the path, a link to nothing included.
bool file_exists(const std::string& path);

// How often part occurs in text, without overlaps.
size_t count_of(const std::string& text, const std::string& part);
// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace testsupport
