#include "ExclusiveOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

namespace {

// The stream over fd; on failure fd is closed and errno says why.
OutputFile output_over(int fd) {
    OutputFile file(fdopen(fd, "wb"));
    if (!file) {
        const int fdopen_errno = errno;
        close(fd);
        errno = fdopen_errno;
    }
    return file;
}

}  // namespace

OutputFile create_exclusive_output(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return OutputFile();
    return output_over(fd);
}

OutputFile open_split_output(const std::string& path) {
    OutputFile created = create_exclusive_output(path);
    if (created || errno != EEXIST) return created;

    // O_NONBLOCK: a FIFO planted at the name must not hold the open up.
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OutputFile();
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        close(fd);
        errno = EEXIST;
        return OutputFile();
    }
    if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return OutputFile();
    }
    return output_over(fd);
}

bool close_output(OutputFile file) {
    return file && std::fclose(file.release()) == 0;
}

}  // namespace corvane
