// The page operations of the exported interface on container files and host buffers.
#include "service/ContainerOperations.h"

#include "service/Container.h"
#include "service/ContainerFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace skrivo {

namespace {

using Outcome = Container::Outcome;

int32_t lengthResult(const std::string& text) {
    return text.size() > size_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                     : static_cast<int32_t>(text.size());
}

std::string_view bufferText(const char* buffer) {
    return buffer ? std::string_view(buffer) : std::string_view();
}

bool fits(const std::string& text, ContainerOperations::Capacity capacity) {
    return !capacity || *capacity > text.size();
}

// Writes text and its terminating zero into the host's buffer.
void store(char* buffer, const std::string& text) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

// Rebuilds and writes a container whose operation did not refuse; the empty outcome writes nothing.
int32_t writeFile(const char* path, const Container::Entries& entries) {
    const std::string text = Container::build(entries);
    return ContainerFile::write(path, text) ? lengthResult(text) : 0;
}

// The file operations other than save and load: read, operate, write only a non-empty result.
template <typename Operation>
int32_t onFile(const char* path, Operation operation) {
    if (!path)
        return 0;
    const auto text = ContainerFile::read(path);
    if (!text)
        return 0;
    Container::Entries entries = Container::readDirectory(*text);
    if (operation(entries) != Outcome::Rebuilt)
        return 0;
    return writeFile(path, entries);
}

// The buffer operations other than save and load. emptyClears: an empty outcome sets the buffer to "".
template <typename Operation>
int32_t onBuffer(char* buffer, ContainerOperations::Capacity capacity, bool emptyClears,
                 Operation operation) {
    if (!buffer)
        return 0;
    Container::Entries entries = Container::readDirectory(bufferText(buffer));
    const Outcome outcome = operation(entries);
    if (outcome == Outcome::Refused)
        return 0;
    const std::string text = outcome == Outcome::Rebuilt ? Container::build(entries) : std::string();
    if (outcome == Outcome::Empty && !emptyClears)
        return 0;
    if (!fits(text, capacity))
        return -1;
    store(buffer, text);
    return lengthResult(text);
}

// The page's objects added to the set: the number of objects, 0 when the container has no such page, -1
// when the page is refused (the set then unchanged).
int32_t loadEntries(AnnotationSet& set, int32_t page, const Container::Entries& entries,
                    AnnotationSet::Reading reading) {
    std::vector<std::string_view> texts;
    for (const Container::Entry& entry : entries)
        if (entry.page == page)
            texts.push_back(entry.text);
    if (texts.empty()) {
        if (reading == AnnotationSet::Reading::Replace)
            set.clear(false);
        return 0;
    }
    return set.readPageTexts(texts, reading);
}

} // namespace

int32_t ContainerOperations::saveFile(AnnotationSet& set, int32_t page, const char* path) {
    if (!path)
        return -1;
    const auto existing = ContainerFile::read(path);
    // A container that exists but cannot be read is not replaced by one holding only this page.
    if (!existing && ContainerFile::exists(path))
        return -1;
    Container::Entries entries = existing ? Container::readDirectory(*existing) : Container::Entries{};
    switch (Container::save(entries, pageOf(page), set.pageText())) {
    case Outcome::Refused:
        return -1;
    case Outcome::Empty:
        ContainerFile::remove(path);
        return 0;
    case Outcome::Rebuilt:
        break;
    }
    const std::string text = Container::build(entries);
    return ContainerFile::write(path, text) ? lengthResult(text) : -1;
}

int32_t ContainerOperations::loadFile(AnnotationSet& set, int32_t page, const char* path) {
    bool refused = false;
    const auto text = path ? ContainerFile::read(path, &refused) : std::nullopt;
    // A container that is there but refused leaves the set as it was, as a refused page does: the host
    // sees the failure value, not an empty page it might save over the real one.
    if (refused)
        return 0;
    const Container::Entries entries =
        text ? Container::readDirectory(*text, pageOf(page)) : Container::Entries{};
    return std::max(loadEntries(set, pageOf(page), entries, AnnotationSet::Reading::Replace), 0);
}

int32_t ContainerOperations::removeFile(int32_t page, const char* path) {
    return onFile(path, [&](Container::Entries& e) { return Container::remove(e, pageOf(page)); });
}

int32_t ContainerOperations::insertFile(int32_t page, const char* path) {
    return onFile(path, [&](Container::Entries& e) { return Container::insert(e, pageOf(page)); });
}

int32_t ContainerOperations::exchangeFile(int32_t page1, int32_t page2, const char* path) {
    return onFile(
        path, [&](Container::Entries& e) { return Container::exchange(e, pageOf(page1), pageOf(page2)); });
}

int32_t ContainerOperations::copyFile(int32_t sourcePage, const char* sourcePath, int32_t targetPage,
                                      const char* targetPath) {
    if (!sourcePath || !targetPath || std::strcmp(sourcePath, targetPath) == 0)
        return 0;
    const auto target = ContainerFile::read(targetPath);
    if (!target || target->empty())
        return 0;
    const auto source = ContainerFile::read(sourcePath);
    if (!source || source->empty())
        return 0;
    Container::Entries targetEntries = Container::readDirectory(*target);
    const Container::Entries sourceEntries = Container::readDirectory(*source);
    if (Container::copy(sourceEntries, pageOf(sourcePage), targetEntries, pageOf(targetPage)) !=
        Outcome::Rebuilt)
        return 0;
    return writeFile(targetPath, targetEntries);
}

int32_t ContainerOperations::saveBuffer(AnnotationSet& set, int32_t page, char* buffer, Capacity capacity) {
    if (!buffer)
        return 0;
    Container::Entries entries = Container::readDirectory(bufferText(buffer));
    switch (Container::save(entries, pageOf(page), set.pageText())) {
    case Outcome::Refused:
        return -1;
    case Outcome::Empty:
        return 0; // the buffer stays as it was; the host treats the container as empty
    case Outcome::Rebuilt:
        break;
    }
    const std::string text = Container::build(entries);
    if (!fits(text, capacity))
        return -1;
    store(buffer, text);
    return lengthResult(text);
}

int32_t ContainerOperations::loadBuffer(AnnotationSet& set, int32_t page, const char* buffer) {
    return std::max(loadEntries(set, pageOf(page), Container::readDirectory(bufferText(buffer), pageOf(page)),
                                AnnotationSet::Reading::Append),
                    0);
}

int32_t ContainerOperations::removeBuffer(int32_t page, char* buffer, Capacity capacity) {
    return onBuffer(buffer, capacity, true,
                    [&](Container::Entries& e) { return Container::remove(e, pageOf(page)); });
}

int32_t ContainerOperations::insertBuffer(int32_t page, char* buffer, Capacity capacity) {
    return onBuffer(buffer, capacity, true,
                    [&](Container::Entries& e) { return Container::insert(e, pageOf(page)); });
}

int32_t ContainerOperations::exchangeBuffer(int32_t page1, int32_t page2, char* buffer, Capacity capacity) {
    return onBuffer(buffer, capacity, false, [&](Container::Entries& e) {
        return Container::exchange(e, pageOf(page1), pageOf(page2));
    });
}

int32_t ContainerOperations::copyBuffer(int32_t sourcePage, const char* source, int32_t targetPage,
                                        char* target, Capacity capacity) {
    if (!source)
        return 0;
    const Container::Entries sourceEntries = Container::readDirectory(bufferText(source));
    return onBuffer(target, capacity, false, [&](Container::Entries& e) {
        return Container::copy(sourceEntries, pageOf(sourcePage), e, pageOf(targetPage));
    });
}

} // namespace skrivo
