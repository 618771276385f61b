// Whole-file rewrites that a crash never tears.
#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar {

namespace {

// Threads of one process share this lock; flock on the lock file serialises processes.
std::mutex processWriteLock;

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool writeFully(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

class FileLock {
public:
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_); // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const std::string kTempMarker = ".tmp.";

std::string temporaryNameFor(const std::string& path) {
    return path + kTempMarker + std::to_string(::getpid());
}

// Removes "<file>.tmp.<pid>" files in the folder. Called with the file's lock held: every writer holds
// it from creating its temporary to renaming it, so any temporary seen now belongs to a writer that died.
void removeStaleTemporaries(const std::string& folder, const std::string& name) {
    std::error_code ec;
    const std::string prefix = name + kTempMarker;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (file.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        std::error_code removeError;
        std::filesystem::remove(entry.path(), removeError);
    }
}

} // namespace

std::optional<std::string> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

bool rewriteFile(const std::string& path,
                 const std::function<std::optional<std::string>(const std::string&)>& change,
                 const RewriteMode& rewriteMode, std::string* error) {
    std::lock_guard guard(processWriteLock);
    const std::string folder = folderOf(path);
    FileLock lock(folder + "/." + fileNameOf(path) + ".lock");

    removeStaleTemporaries(folder, fileNameOf(path));

    mode_t mode = rewriteMode.novo;
    std::string current;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        // A rename would replace a read-only file all the same (the folder is writable): an administrator
        // who made the file read-only wants it left alone, even by a process that could override that.
        if ((mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
            if (error)
                *error = path + " is read-only: not replaced";
            return false;
        }
        // What cannot be read cannot be kept: rewriting it from nothing would lose it.
        std::optional<std::string> text = readWholeFile(path);
        if (!text) {
            if (error)
                *error = errnoText("cannot read " + path);
            return false;
        }
        current = std::move(*text);
    }
    if (rewriteMode.sempre)
        mode = *rewriteMode.sempre;

    const std::optional<std::string> text = change(current);
    if (!text)
        return true;

    const std::string temp = temporaryNameFor(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        if (error)
            *error = errnoText("cannot create " + temp);
        return false;
    }
    // The creation mode passes through the umask; a forced mode must hold exactly.
    const bool written =
        (!rewriteMode.sempre || ::fchmod(fd, mode) == 0) && writeFully(fd, *text) && ::fsync(fd) == 0;
    const std::string writeError = written ? std::string() : errnoText("cannot write " + temp);
    ::close(fd);
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        if (error)
            *error = written ? errnoText("cannot replace " + path) : writeError;
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disk for the write to count as done.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace velmar
