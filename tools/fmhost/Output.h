// Where the simulator's result lines go: standard output, or a record that
// the case-file runner compares with what a case expects.
#pragma once

#include <string>
#include <vector>

namespace fmhost {

class Output {
public:
    virtual ~Output() = default;
    // One line, without its line end.
    virtual void line(const std::string& text) = 0;
};

// Each line to standard output at once (flushed), so that it comes before
// anything the plug-in prints later.
class StandardOutput : public Output {
public:
    void line(const std::string& text) override;
};

class RecordedOutput : public Output {
public:
    void line(const std::string& text) override { lines_.push_back(text); }
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

}  // namespace fmhost
