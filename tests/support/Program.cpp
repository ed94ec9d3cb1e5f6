/*
 * Starts a program with posix_spawn, waits for it to end, and returns its exit status and output.
 * Standard input comes from a scratch file holding the given input, and standard output and error
 * go to files in the same scratch folder, which are read back after the wait. The child's
 * environment is the inherited one minus each name the caller supplies, followed by the caller's
 * own entries.
 */
#include "support/Program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

#include "support/Scratch.h"

extern char** environ;

namespace testsupport {
namespace {

// Owns the spawn file actions and destroys them when leaving scope, also when run_program throws.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    void open(int fd, const std::string& path, int flags) {
        // Mode 0600 matters only when O_CREAT actually creates the file.
        posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0600);
    }
    void change_directory(const std::string& path) { posix_spawn_file_actions_addchdir_np(&actions_, path.c_str()); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Keeps the '=' so that "PATH=" does not match "PATHX=1". An entry without '=' gives find npos,
// and npos + 1 wraps to 0, so the name is "".
std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=') + 1); }

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& environment, const std::string& working_directory) {
    // Files rather than pipes: a program that leaves a process behind holding
    // its outputs cannot keep the test waiting.
    const ScratchDir streams("program");
    const std::string in = streams.write("in", input);
    SpawnActions actions;
    // File actions run in the order they were added, so the directory change comes before the
    // opens and a relative stream path would be resolved from the new directory.
    if (!working_directory.empty()) actions.change_directory(working_directory);
    actions.open(0, in, O_RDONLY);
    actions.open(1, streams.file("out"), O_WRONLY | O_CREAT | O_TRUNC);
    actions.open(2, streams.file("err"), O_WRONLY | O_CREAT | O_TRUNC);

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawn needs the argument list to end in a null pointer.
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** inherited = environ; *inherited != nullptr; ++inherited) {
        bool replaced = false;
        for (const std::string& entry : environment)
            replaced = replaced || name_of(entry) == name_of(*inherited);
        if (!replaced) env.push_back(*inherited);
    }
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so argv[0] must be a path.
    if (posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), env.data()) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure throws.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + argv[0]);

    ProgramResult result;
    // A program ended by a signal has no exit status and reports -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(streams.file("out"));
    result.err = read_file(streams.file("err"));
    return result;
}

}  // namespace testsupport
