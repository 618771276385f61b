// Feeds arbitrary bytes as a container to the directory reader and to every page operation, once in a host
// buffer (with and without enough capacity) and once in a file (CR LF translation included). Nothing may
// read or write outside the container or the buffer.
#include "service/Container.h"
#include "skrivo32/skrivo32.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t key = 1;

std::string scratchPath() {
    return "/tmp/skrivo_container_fuzz_" + std::to_string(::getpid()) + ".ann";
}

void writeFile(const std::string& path, const std::string& data) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static const bool opened = [] {
        InitAnnotation(key, nullptr, 0, nullptr, "");
        return true;
    }();
    (void)opened;
    const int32_t page = data[0] % 8;
    const bool small = data[1] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    (void)skrivo::Container::readDirectory(text);

    // Buffers: the container text up to its first zero, in a buffer with some room or none.
    const std::string container(text.c_str());
    const int32_t capacity = int32_t(container.size() + (small ? 1 : 4096));
    std::vector<char> buffer(size_t(capacity), '\0');
    std::copy(container.begin(), container.end(), buffer.begin());
    ClearAnnotation(key);
    StreamLoadAnnotation(key, page, buffer.data());
    StreamSaveAnnotationEx(key, page + 1, buffer.data(), capacity);
    StreamRemoveAnnotationEx(key, page, buffer.data(), capacity);
    StreamInsertAnnotationEx(key, page, buffer.data(), capacity);
    StreamExchangeAnnotationEx(key, page, page + 2, buffer.data(), capacity);
    std::vector<char> target(buffer);
    StreamCopyAnnotationEx(key, page, buffer.data(), page, target.data(), capacity);
    if (buffer.back() != '\0' || target.back() != '\0')
        std::abort();

    // Files.
    static const std::string path = scratchPath();
    writeFile(path, text);
    LoadAnnotation(key, page, path.c_str());
    RemoveAnnotation(key, page, path.c_str());
    InsertAnnotation(key, page, path.c_str());
    ExchangeAnnotation(key, page, page + 1, path.c_str());
    SaveAnnotation(key, page, path.c_str());
    LoadAnnotation(key, page, path.c_str());
    std::remove(path.c_str());
    return 0;
}
