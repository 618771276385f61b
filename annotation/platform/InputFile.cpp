// Reads a whole regular input file, bounded.
#include "platform/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skrivo {

namespace {

InputFile::Result refused(const std::string& path, const std::string& why) {
    return InputFile::Result{InputFile::Status::Refused, {}, path + ": " + why};
}

} // namespace

InputFile::Result InputFile::read(const std::string& path, size_t maxBytes) {
    // Not blocking: opening a FIFO for reading would otherwise wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return Result{Status::Missing, {}, path + ": no such file"};
        return refused(path, std::strerror(error));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return refused(path, std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return refused(path, "is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        return refused(path, "is not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return refused(path, "is larger than " + std::to_string(maxBytes) + " bytes");
    Result result{Status::Read, {}, {}};
    result.text.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return refused(path, std::strerror(errno));
        if (n == 0)
            break;
        // The file may grow while it is read: the cap holds for what is read, not for what stat said.
        if (result.text.size() + size_t(n) > maxBytes)
            return refused(path, "is larger than " + std::to_string(maxBytes) + " bytes");
        result.text.append(buffer, size_t(n));
    }
    return result;
}

} // namespace skrivo
