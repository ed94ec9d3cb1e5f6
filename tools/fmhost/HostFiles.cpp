/*
 * Works with the SQLite files the host uses. database_problem vets a given path by checking its
 * type and permissions, then opening it read-only and running a query. NewDatabases makes numbered
 * empty files in a temporary folder that it creates on first use and deletes along with everything
 * in it when destroyed.
 */
#include "HostFiles.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace fmhost {
namespace {

struct DatabaseCloser {
    void operator()(sqlite3* database) const { sqlite3_close(database); }
};

}  // namespace

std::optional<std::string> database_problem(const std::string& path) {
    struct stat status{};
    if (stat(path.c_str(), &status) != 0) return std::string(std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return std::string("not a file");
    // Both read and write access are required, although the check itself only opens the file
    // read-only.
    if (access(path.c_str(), R_OK | W_OK) != 0) return std::string(std::strerror(errno));
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
    // Taken into the unique_ptr before the result is checked, because sqlite3_open_v2 can hand
    // back a handle even when it fails, and that handle still has to be closed.
    const std::unique_ptr<sqlite3, DatabaseCloser> database(opened);
    if (result != SQLITE_OK) return fmt::format("not an SQLite database ({})", sqlite3_errstr(result));
    char* message = nullptr;
    // Opening does not read the file; this query reads the header, so a file that is not a
    // database fails here. An empty file passes.
    if (sqlite3_exec(database.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &message) != SQLITE_OK) {
        std::string why = fmt::format("not an SQLite database ({})", message ? message : "unreadable");
        sqlite3_free(message);
        return why;
    }
    return std::nullopt;
}

NewDatabases::~NewDatabases() {
    // If make was never called there is no folder. The error_code overload keeps the destructor
    // from throwing.
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string NewDatabases::make(const std::string& name) {
    if (folder_.empty()) {
        std::string pattern = "/tmp/fmhost-files-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error(fmt::format("cannot make a folder for new host files: {}", std::strerror(errno)));
        folder_ = pattern;
    }
    // Numbered, as host file names may hold characters a file name cannot.
    const std::string path = fmt::format("{}/{}.sqlite", folder_, ++count_);
    // O_EXCL guarantees a fresh file; the zero-length file counts as an empty database.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error(fmt::format("cannot make the new host file {}: {}", name, std::strerror(errno)));
    close(fd);
    return path;
}

}  // namespace fmhost
