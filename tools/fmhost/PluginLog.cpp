/*
 * Follows the log files the plug-in opens in this process and keeps their warning and error
 * statements in memory. The constructor records every file already open, and those files are never
 * followed. Each public call takes lock_ and then refresh(). refresh() scans /proc/self/fd for new
 * ".log" files and reads each followed file from its own descriptor, past the point it last
 * reached. It keeps the readable lines in a deque numbered by absolute index, so marks stay valid
 * after old lines are dropped. An optional copier thread runs the same refresh on a timer and
 * echoes new lines to standard error, and an inotify descriptor shortens waits.
 */
#include "PluginLog.h"

#include "LogText.h"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace fmhost {
namespace {

// Lines kept for marks taken earlier; older ones are dropped.
constexpr std::size_t kKeptLines = 10000;
constexpr std::string_view kLogSuffix = ".log";
// The kernel adds this to a /proc/self/fd link whose file was unlinked, so removing it lets a
// deleted log still match kLogSuffix.
constexpr std::string_view kDeletedSuffix = " (deleted)";
// The first statement of every log of the bridge names the file it began in.
constexpr std::string_view kLogStart = "C++ logging configured at ";
// The bridge logs the Java command line one argument at a time; the first is the runtime.
constexpr std::string_view kJavaArgument = "JVM arg 1: ";

// Lets a unique_ptr close the directory stream on every return from open_files().
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// False when text is shorter than suffix; for example "run.log" ends with ".log", and ".lo" does
// not.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The open files of this process: descriptor and path.
std::vector<std::pair<int, std::string>> open_files() {
    std::vector<std::pair<int, std::string>> found;
    // If /proc/self/fd cannot be opened the list is empty, so no file is found or followed.
    const std::unique_ptr<DIR, DirCloser> dir(opendir("/proc/self/fd"));
    if (!dir) return found;
    // The directory stream's own descriptor shows up in the listing and is skipped.
    const int own = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Entries such as "." and ".." are not whole decimal numbers and are skipped.
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        std::array<char, 4096> target{};
        // readlinkat writes no terminating NUL, so the path is built from the returned length; a
        // failed or empty read skips the descriptor.
        const ssize_t length =
            readlinkat(own, entry->d_name, target.data(), target.size() - 1);
        if (length <= 0) continue;
        found.emplace_back(static_cast<int>(fd), std::string(target.data(), static_cast<std::size_t>(length)));
    }
    return found;
}

}  // namespace

// Files are identified by device and inode, not by path, so a file reached under another name
// still counts as open at start. If inotify_init1 fails, changes_ is empty and waits fall back to
// sleeping.
PluginLog::PluginLog() : changes_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    for (const auto& [fd, path] : open_files()) {
        struct stat status{};
        if (fstat(fd, &status) == 0) not_ours_.insert(FileId{status.st_dev, status.st_ino});
    }
}

PluginLog::~PluginLog() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The flag is set under the lock, so the copier's wait predicate sees it once woken and
        // the loop ends.
        stop_copier_ = true;
    }
    copier_wakeup_.notify_all();
    if (copier_.joinable()) copier_.join();
    std::lock_guard<std::mutex> guard(lock_);
    // A last refresh after the join prints lines written after the copier's final pass.
    if (copying_) refresh();  // what was written last
}

// The mark is the absolute index of the next line. For example, after 10003 kept lines with 3
// dropped, first_line_index_ is 3 and lines_ holds 10000, so the mark is 10003.
std::uint64_t PluginLog::mark() {
    std::lock_guard<std::mutex> guard(lock_);
    refresh();
    return first_line_index_ + lines_.size();
}

std::vector<LogLine> PluginLog::lines_since(std::uint64_t mark) {
    std::lock_guard<std::mutex> guard(lock_);
    refresh();
    return lines_after(mark);
}

std::vector<LogLine> PluginLog::wait_for(std::uint64_t mark, std::chrono::milliseconds limit,
                                         const std::function<bool(const std::vector<LogLine>&)>& done) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        refresh();
        std::vector<LogLine> lines = lines_after(mark);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // With no followed file there is nothing to wait on, so the lines so far are returned at
        // once.
        if (done(lines) || left.count() <= 0 || files_.empty()) return lines;
        // The wait itself needs no lock: the copier may read meanwhile.
        guard.unlock();
        wait_for_change(left);
        guard.lock();
    }
}

std::string PluginLog::current_path() {
    std::lock_guard<std::mutex> guard(lock_);
    refresh();
    // Files are appended in the order they are found, so the last one is the newest, for example
    // the permanent log after the start-up one.
    return files_.empty() ? std::string() : files_.back().path;
}

std::string PluginLog::java_path() {
    std::lock_guard<std::mutex> guard(lock_);
    refresh();
    return java_path_;
}

void PluginLog::copy_to_standard_error(std::chrono::milliseconds period) {
    std::lock_guard<std::mutex> guard(lock_);
    // Only one copier thread is ever started; later calls do nothing.
    if (copying_) return;
    copying_ = true;
    // Starts copying at the current end, so lines read before this call are not echoed.
    copied_ = first_line_index_ + lines_.size();
    copier_ = std::thread([this, period] {
        std::unique_lock<std::mutex> lock(lock_);
        while (!stop_copier_) {
            refresh();
            // The wait releases lock_, so other callers can refresh between passes; it returns
            // early once stop_copier_ is set.
            copier_wakeup_.wait_for(lock, period, [this] { return stop_copier_; });
        }
    });
}

void PluginLog::refresh() {
    // New files are found before reading, so a file found in this pass is read in the same pass.
    // Trimming comes before printing, so lines dropped before they were printed are not echoed.
    find_new_files();
    for (FollowedFile& file : files_) read_new_lines(file);
    while (lines_.size() > kKeptLines) {
        lines_.pop_front();
        ++first_line_index_;
    }
    if (copying_) print_copies();
}

// A log the plug-in opened since the last look. When the bridge moves from
// its start-up log to its permanent log, the new file begins with a copy of
// the old one, whose first statement names the start-up log; that copy is
// not read twice. A file is taken once its first statement is complete.
void PluginLog::find_new_files() {
    // The path is taken by value so the deleted suffix can be cut off it.
    for (auto [fd, path] : open_files()) {
        if (ends_with(path, kDeletedSuffix)) path.resize(path.size() - kDeletedSuffix.size());
        if (!ends_with(path, kLogSuffix)) continue;
        struct stat status{};
        if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) continue;
        const FileId id{status.st_dev, status.st_ino};
        // not_ours_ holds both the files open at construction and the files already followed, so
        // each file is taken at most once.
        if (not_ours_.count(id) != 0) continue;
        FollowedFile file;
        file.id = id;
        file.path = path;
        // Opening /proc/self/fd/N gives a separate descriptor to the same file, even if it was
        // unlinked.
        file.fd = UniqueFd(open(fmt::format("/proc/self/fd/{}", fd).c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.fd) continue;
        std::array<char, 4096> head{};
        const ssize_t got = pread(file.fd.get(), head.data(), head.size(), 0);
        const std::string_view start(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
        const auto first_end = start.find('\n');
        const auto second_end = first_end == std::string_view::npos ? first_end : start.find('\n', first_end + 1);
        // The first statement is two lines. Until both end in a newline, the file is skipped and
        // retried on the next refresh, because it is not yet in not_ours_. A full 4096-byte head
        // is taken anyway.
        if (second_end == std::string_view::npos && start.size() < head.size()) continue;  // not yet
        // When the head is full and has no second newline, substr with npos takes the whole head.
        const std::string_view first_statement = start.substr(0, second_end);
        if (const auto at = first_statement.find(kLogStart); at != std::string_view::npos) {
            const std::string_view named = first_statement.substr(at + kLogStart.size());
            for (const FollowedFile& earlier : files_) {
                struct stat earlier_status{};
                // The new file starts with a copy of the earlier log, so reading starts at the
                // earlier file's current size. For example, a 1200-byte start-up log means the
                // permanent log is read from offset 1200.
                if (earlier.path == named && earlier.path != path && fstat(earlier.fd.get(), &earlier_status) == 0)
                    file.offset = earlier_status.st_size;
            }
        }
        // Files skipped above, including those whose reopen failed, are not recorded and are
        // looked at again.
        not_ours_.insert(id);
        // The result of inotify_add_watch is ignored; without a watch, the 20 ms slices of
        // wait_for_change still bound each wait.
        if (changes_) inotify_add_watch(changes_.get(), fmt::format("/proc/self/fd/{}", file.fd.get()).c_str(), IN_MODIFY);
        files_.push_back(std::move(file));
    }
}

// Reads from the saved offset in 64 KiB chunks until pread returns 0 or fails, retrying on EINTR.
// An unterminated tail waits in partial_line for the rest of its line. For example, "ab\ncd" gives
// the line "ab" and keeps "cd".
void PluginLog::read_new_lines(FollowedFile& file) {
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = pread(file.fd.get(), buffer.data(), buffer.size(), file.offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        file.offset += got;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        for (auto end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
            file.partial_line.append(chunk.substr(0, end));
            take_line(file, file.partial_line);
            file.partial_line.clear();
            chunk.remove_prefix(end + 1);
        }
        file.partial_line.append(chunk);
    }
}

// A statement is a header line, then a level line, then any further lines. A header resets
// keeping. The line after it decides whether the statement is kept, and later lines follow that
// decision.
void PluginLog::take_line(FollowedFile& file, const std::string& line) {
    if (is_statement_header(line)) {
        file.expects_level_line = true;
        file.keeping = false;
        return;
    }
    bool opens = false;
    if (file.expects_level_line) {
        file.expects_level_line = false;
        const std::optional<std::string> level = level_of(line);
        // The Java marker is looked for on every level line, whatever its level.
        if (const auto at = line.find(kJavaArgument); at != std::string::npos)
            java_path_ = line.substr(at + kJavaArgument.size());
        file.keeping = level && is_warning_or_above(*level);
        // statements_ counts only kept statements, so LogLine::statement numbers the warnings and
        // errors.
        if (file.keeping) ++statements_;
        opens = true;
    }
    if (!file.keeping) return;
    // A line for which readable_line gives nothing is dropped, even inside a kept statement.
    if (std::optional<std::string> text = readable_line(line)) lines_.push_back(LogLine{statements_, opens, std::move(*text)});
}

void PluginLog::print_copies() {
    // Starts at first_line_index_ when lines were dropped before being echoed.
    for (std::uint64_t index = std::max(copied_, first_line_index_); index < first_line_index_ + lines_.size(); ++index) {
        const LogLine& line = lines_[static_cast<std::size_t>(index - first_line_index_)];
        // Continuation lines are indented two spaces under their "LEVEL: message" line.
        fmt::print(stderr, "log: {}{}\n", line.opens_statement ? "" : "  ", line.text);
    }
    std::fflush(stderr);
    copied_ = first_line_index_ + lines_.size();
}

std::vector<LogLine> PluginLog::lines_after(std::uint64_t mark) const {
    // A mark older than the kept lines starts at the oldest kept line; a mark at or past the end
    // gives an empty result.
    const std::uint64_t from = std::max(mark, first_line_index_);
    std::vector<LogLine> lines;
    for (std::uint64_t index = from; index < first_line_index_ + lines_.size(); ++index)
        lines.push_back(lines_[static_cast<std::size_t>(index - first_line_index_)]);
    return lines;
}

// Until a followed file is written or `limit` passes; a file found later is
// seen when the time is up, so the wait is cut into short slices.
void PluginLog::wait_for_change(std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds kSlice(20);
    pollfd watch{changes_.get(), POLLIN, 0};
    // A slice is at most 20 ms.
    const auto slice = std::min(limit, kSlice);
    if (changes_ && poll(&watch, 1, static_cast<int>(slice.count())) > 0) {
        std::array<char, 4096> events{};
        // The descriptor is non-blocking, so reading until read fails drains every queued event
        // and the next poll does not return at once on old ones.
        while (read(changes_.get(), events.data(), events.size()) > 0) {
        }
    } else if (!changes_) {
        std::this_thread::sleep_for(slice);
    }
}

}  // namespace fmhost
