/*
 * Runs a program with posix_spawn and returns its exit status, standard output and standard error.
 * Three temporary files stand in for the child's standard streams: standard input is pre-filled
 * with the given input, and the two output files start empty and are read back after the child
 * ends. A SpawnActions object collects the optional directory change and the three opens, which
 * the child applies in order before it execs. The child sees this process's environment plus the
 * extra entries. lines_of splits the collected text into lines.
 */
#include "RunProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fmhost_test {
namespace {

// A temporary file that is removed when it goes.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        // mkstemp replaces the trailing XXXXXX of path_ in place, so path_ names the created file
        // from here on; the descriptor is closed and the file is reopened by name to write the
        // content.
        const int fd = mkstemp(path_.data());
        if (fd < 0) throw std::runtime_error("cannot create a temporary file");
        close(fd);
        std::ofstream(path_, std::ios::binary) << content;
    }
    // Removes the file even if nothing was ever written to it.
    ~TempFile() { unlink(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    std::string content() const {
        std::ostringstream text;
        text << std::ifstream(path_, std::ios::binary).rdbuf();
        return text.str();
    }

private:
    std::string path_ = "/tmp/fmhost-test-XXXXXX";
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    void open(int fd, const std::string& path, int flags) {
        // The flags given here never include O_CREAT, because the files already exist. The 0600
        // mode only matters when an open creates its file.
        posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0600);
    }
    void change_directory(const std::string& path) { posix_spawn_file_actions_addchdir_np(&actions_, path.c_str()); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& extra_environment, const std::string& working_directory) {
    TempFile in(input), out(""), err("");
    SpawnActions actions;
    // The directory change is queued before the opens. The temporary paths are absolute, so they
    // resolve the same way in either directory.
    if (!working_directory.empty()) actions.change_directory(working_directory);
    actions.open(0, in.path(), O_RDONLY);
    actions.open(1, out.path(), O_WRONLY | O_TRUNC);
    actions.open(2, err.path(), O_WRONLY | O_TRUNC);

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    // Only the pointers are copied, and the extra strings must stay alive until posix_spawn
    // returns. Each extra string has the NAME=value form.
    for (char** var = environ; *var; ++var) env.push_back(*var);
    for (const std::string& var : extra_environment) env.push_back(const_cast<char*>(var.c_str()));
    env.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), env.data()) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    // Retries when a signal interrupts the wait; any other failure is thrown.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + argv[0]);
    ProcessResult result;
    // A child killed by a signal reports -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = out.content();
    result.err = err.content();
    return result;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline splits at each newline and keeps any carriage return. For example, "a\nb\n" gives
    // {"a", "b"}, with no empty last line, while "a\n\nb" gives {"a", "", "b"}.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace fmhost_test
