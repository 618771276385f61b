// Replaces a file whole by temporary file and rename.
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace skrivo {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over before closing it, so the destructor cannot close it a second
    // time. The result lets write treat a failed close as a failed write.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// A write may accept fewer bytes than asked, so the loop continues from where the last one
// stopped. For example, 10000 bytes with a first write of 4096 asks next for 5904 from offset
// 4096. EINTR is retried, while a zero return or any other error gives false.
bool writeAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Examples: "a.txt" gives ".", "/a.txt" gives "/", and "d/e/a.txt" gives "d/e".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::optional<std::string> AtomicFile::resolve(const std::string& path) {
    // As many hops as the kernel follows before it reports a loop.
    constexpr int maxHops = 40;
    std::string current = path;
    for (int hop = 0; hop <= maxHops; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // A link's st_size is the length of its target, with 255 assumed when it is zero. The
        // extra byte makes a reply that fills the buffer show that the target was cut short.
        std::string target(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size())
            return std::nullopt; // vanished or grew while being read: give up rather than guess
        target.resize(size_t(n));
        // A relative target is joined to the link's folder, so link "d/l" pointing to "x"
        // continues with "d/x".
        current = target.front() == '/' ? target : directoryOf(current) + "/" + target;
    }
    return std::nullopt;
}

bool AtomicFile::write(const std::string& requestedPath, std::string_view text) {
    const auto resolved = resolve(requestedPath);
    if (!resolved)
        return false;
    const std::string& path = *resolved;
    mode_t mode = 0;
    struct stat old {};
    // The path is already resolved, so stat reads the real file. umask can only be read by setting
    // it, so it is set and restored at once. A mask of 022 gives 0644.
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // The temporary file lies in the target's folder so that the rename stays within one file
    // system.
    std::string temporary = path + ".XXXXXX";
    Descriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0)
        return false;
    // fchmod gives the file the chosen mode instead of mkstemp's own. fsync puts the contents on
    // disk before the name can point at them. The steps stop at the first failure.
    const bool ok = writeAll(fd.get(), text) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    // The descriptor is closed before the rename, and any failure removes the temporary file.
    if (!fd.close() || !ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    Descriptor dir(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened or synced does not turn the result into false.
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return true;
}

bool AtomicFile::exists(const std::string& path) {
    const auto resolved = resolve(path);
    struct stat st {};
    // A path that resolve gives up on (a loop or a failed readlink) counts as existing.
    return !resolved || ::lstat(resolved->c_str(), &st) == 0;
}

bool AtomicFile::remove(const std::string& path) {
    const auto resolved = resolve(path);
    return resolved && ::unlink(resolved->c_str()) == 0;
}

} // namespace skrivo
