// The plug-in's log as this process writes it: the log files the plug-in
// opened here (its start-up log in /tmp, then its permanent log), found among
// the process's open files and read as they grow, so that the simulator can
// say why a start-up or a call failed. Only warning and error statements are
// kept, made readable (see LogText.h).
#pragma once

#include "UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace fmhost {

struct LogLine {
    std::uint64_t statement;  // which statement, counting from 1
    bool opens_statement;     // the "LEVEL: message" line
    std::string text;
};

class PluginLog {
public:
    // Files open now (the simulator's own output, say) are not the plug-in's.
    PluginLog();
    ~PluginLog();
    PluginLog(const PluginLog&) = delete;
    PluginLog& operator=(const PluginLog&) = delete;

    // Reads what the plug-in wrote so far and returns a mark: the lines kept
    // after this moment are those after the mark.
    std::uint64_t mark();
    std::vector<LogLine> lines_since(std::uint64_t mark);
    // Reads as the log grows until `done` holds for the lines after `mark`
    // or `limit` has passed; the lines then.
    std::vector<LogLine> wait_for(std::uint64_t mark, std::chrono::milliseconds limit,
                                  const std::function<bool(const std::vector<LogLine>&)>& done);

    // The file the plug-in writes now (the last one found); empty when it wrote none.
    std::string current_path();
    // The Java runtime the bridge started, as its log names it; empty when it named none.
    std::string java_path();

    // From now on, each kept line also goes to standard error as it is read
    // (at least every `period`), until this object goes.
    void copy_to_standard_error(std::chrono::milliseconds period = std::chrono::milliseconds(100));

private:
    struct FileId {
        dev_t device;
        ino_t inode;
        bool operator<(const FileId& other) const {
            return device != other.device ? device < other.device : inode < other.inode;
        }
    };
    struct FollowedFile {
        FileId id;
        std::string path;
        UniqueFd fd;  // our own, so the file can be read to its end after the plug-in closed it
        off_t offset = 0;
        std::string partial_line;
        bool expects_level_line = false;
        bool keeping = false;  // the statement being read is a warning or error
    };

    // Both with lock_ held.
    void refresh();
    void find_new_files();
    void read_new_lines(FollowedFile& file);
    void take_line(FollowedFile& file, const std::string& line);
    void print_copies();
    std::vector<LogLine> lines_after(std::uint64_t mark) const;
    void wait_for_change(std::chrono::milliseconds limit);

    std::mutex lock_;
    std::set<FileId> not_ours_;
    std::vector<FollowedFile> files_;
    std::deque<LogLine> lines_;
    std::uint64_t first_line_index_ = 0;  // of lines_.front(), once older ones were dropped
    std::uint64_t statements_ = 0;
    std::string java_path_;
    UniqueFd changes_;  // inotify: the followed files were written

    bool copying_ = false;
    std::uint64_t copied_ = 0;
    bool stop_copier_ = false;
    std::condition_variable copier_wakeup_;
    std::thread copier_;
};

}  // namespace fmhost
