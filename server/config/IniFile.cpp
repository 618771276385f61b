// An INI file on disk with profile-file behaviour.
#include "IniFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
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

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

IniDocument IniFile::load() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return IniDocument::parse(text.str());
}

std::optional<std::string> IniFile::read(const std::string& section, const std::string& key) const {
    return load().get(section, key);
}

template <typename Fn>
bool IniFile::modify(Fn&& change, std::string* error) {
    std::lock_guard guard(processWriteLock);
    const std::string folder = folderOf(path_);
    FileLock lock(folder + "/." + fileNameOf(path_) + ".lock");

    removeStaleTemporaries(folder, fileNameOf(path_));

    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        // A rename would replace a read-only file all the same (the folder is writable): an administrator
        // who made the file read-only wants it left alone, even by a process that could override that.
        if ((mode & 0222) == 0 || ::access(path_.c_str(), W_OK) != 0) {
            if (error)
                *error = path_ + " is read-only: not replaced";
            return false;
        }
    }

    IniDocument doc = load();
    change(doc);
    const std::string text = doc.serialize();

    const std::string temp = temporaryNameFor(path_);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        if (error)
            *error = errnoText("cannot create " + temp);
        return false;
    }
    const bool written = writeFully(fd, text) && ::fsync(fd) == 0;
    const std::string writeError = written ? std::string() : errnoText("cannot write " + temp);
    ::close(fd);
    if (!written || ::rename(temp.c_str(), path_.c_str()) != 0) {
        if (error)
            *error = written ? errnoText("cannot replace " + path_) : writeError;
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

bool IniFile::write(const std::string& section, const std::string& key, const std::string& value,
                    std::string* error) {
    return modify([&](IniDocument& doc) { doc.set(section, key, value); }, error);
}

bool IniFile::writeAll(const std::vector<Entry>& entries, std::string* error) {
    return modify(
        [&](IniDocument& doc) {
            for (const auto& [section, key, value] : entries)
                doc.set(section, key, value);
        },
        error);
}

} // namespace velmar
