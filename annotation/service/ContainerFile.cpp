// Container files on disk.
#include "service/ContainerFile.h"

#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "platform/ProblemReport.h"

#include <cstring>

namespace skrivo {

std::optional<std::string> ContainerFile::read(const std::string& path, bool* refused) {
    InputFile::Result file = InputFile::read(path, maxFileBytes);
    if (refused)
        *refused = file.status == InputFile::Status::Refused;
    if (!file.read()) {
        if (file.status == InputFile::Status::Refused)
            ProblemReport::report("The annotation container cannot be read: " + file.reason);
        return std::nullopt;
    }
    std::string text = std::move(file.text);
    if (text.size() < smallestWithPages)
        return std::string();
    // CR LF becomes LF in place, run by run: a page is read from a file of up to a hundred pages, so the
    // whole file passes through here on every load.
    char* const begin = text.data();
    const char* const end = begin + text.size();
    char* out = begin;
    const char* in = begin;
    while (in < end) {
        const auto* cr = static_cast<const char*>(std::memchr(in, '\r', size_t(end - in)));
        const char* runEnd = cr ? cr : end;
        if (out != in)
            std::memmove(out, in, size_t(runEnd - in));
        out += runEnd - in;
        in = runEnd;
        if (!cr)
            break;
        if (cr + 1 < end && cr[1] == '\n') {
            in = cr + 1; // the LF is kept with the next run
        } else {
            *out++ = '\r';
            in = cr + 1;
        }
    }
    text.resize(size_t(out - begin));
    return text;
}

std::optional<std::string> ContainerFile::resolve(const std::string& path) {
    return AtomicFile::resolve(path);
}

bool ContainerFile::write(const std::string& path, const std::string& text) {
    std::string onDisk;
    onDisk.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            onDisk.push_back('\r');
        onDisk.push_back(c);
    }
    return AtomicFile::write(path, onDisk);
}

bool ContainerFile::exists(const std::string& path) {
    return AtomicFile::exists(path);
}

bool ContainerFile::remove(const std::string& path) {
    return AtomicFile::remove(path);
}

} // namespace skrivo
