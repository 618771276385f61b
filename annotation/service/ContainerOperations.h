// The page operations of the exported interface on container files and host buffers: reading the container,
// the operation on its entries, and writing the result back by the rules of each medium.
#pragma once

#include "service/AnnotationSet.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace skrivo {

class ContainerOperations {
public:
    // Bytes of a host buffer, terminating zero included. No value: the plain buffer forms, whose hosts vouch
    // for the room themselves. Kept apart from every number a host can pass, so that no capacity argument
    // can switch the check off.
    using Capacity = std::optional<size_t>;
    static constexpr Capacity trusted = std::nullopt;

    // Only the low 16 bits of a page argument count.
    static int32_t pageOf(int32_t argument) { return argument & 0xFFFF; }

    static int32_t saveFile(AnnotationSet& set, int32_t page, const char* path);
    static int32_t loadFile(AnnotationSet& set, int32_t page, const char* path);
    static int32_t removeFile(int32_t page, const char* path);
    static int32_t insertFile(int32_t page, const char* path);
    static int32_t exchangeFile(int32_t page1, int32_t page2, const char* path);
    static int32_t copyFile(int32_t sourcePage, const char* sourcePath, int32_t targetPage,
                            const char* targetPath);

    // A result that does not fit the capacity leaves the buffer untouched and answers -1.
    static int32_t saveBuffer(AnnotationSet& set, int32_t page, char* buffer, Capacity capacity);
    static int32_t loadBuffer(AnnotationSet& set, int32_t page, const char* buffer);
    static int32_t removeBuffer(int32_t page, char* buffer, Capacity capacity);
    static int32_t insertBuffer(int32_t page, char* buffer, Capacity capacity);
    static int32_t exchangeBuffer(int32_t page1, int32_t page2, char* buffer, Capacity capacity);
    static int32_t copyBuffer(int32_t sourcePage, const char* source, int32_t targetPage, char* target,
                              Capacity capacity);
};

} // namespace skrivo
