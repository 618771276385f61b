// Container files on disk.
#include "service/ContainerFile.h"

#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "platform/ProblemReport.h"

namespace skrivo {

std::optional<std::string> ContainerFile::read(const std::string& path, bool* refused) {
    const InputFile::Result file = InputFile::read(path, maxFileBytes);
    if (refused)
        *refused = file.status == InputFile::Status::Refused;
    if (!file.read()) {
        if (file.status == InputFile::Status::Refused)
            ProblemReport::report("The annotation container cannot be read: " + file.reason);
        return std::nullopt;
    }
    const std::string& raw = file.text;
    std::string text;
    if (raw.size() < smallestWithPages)
        return text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text.push_back(raw[i]);
    }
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
