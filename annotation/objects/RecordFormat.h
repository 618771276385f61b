// The twelve record tags of the annotation text format with their record formats, in one table, and the one
// writer and one reader that every kind uses with them. Numbers are written and read the same whatever the
// process locale: the writer uses std::to_chars, the reader its own scanner.
#pragma once

#include "objects/Kind.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace skrivo {

struct RecordFormat {
    Kind kind;
    const char* tag;    // the word in square brackets
    const char* format; // printf-style: %ld and %d decimal, %lX upper-case hex, %s one word
};

class RecordFormats {
public:
    // All twelve, in kind-code order.
    static std::span<const RecordFormat> all();
    static const RecordFormat* byKind(Kind kind);
    // Exact, case-sensitive; null for an unknown tag.
    static const RecordFormat* byTag(std::string_view tag);

    // A value for the writer: decimal (%ld, %d), hexadecimal (%lX) or a word (%s).
    struct Hex {
        uint32_t value;
    };
    using Value = std::variant<int32_t, Hex, std::string_view>;
    // The record line for the kind: its format with the values in place. Values are taken in order; a
    // directive without a value is left out.
    static std::string write(Kind kind, std::initializer_list<Value> values);

    // A place the reader stores into: a decimal, a colour, or a word.
    using Slot = std::variant<int32_t*, uint32_t*, std::string*>;
    // Reads a record body (the text after the tag's "]") by the kind's format with scanf rules: white space
    // in the format matches any amount of white space, %ld and %d read a signed decimal, %lX a hexadecimal
    // number, %s a word. Stops at the first value that is missing or malformed; the slots after it keep what
    // they held. Returns the number of values stored; *consumed (when given) is where reading stopped.
    static int32_t read(Kind kind, std::string_view body, std::initializer_list<Slot> slots,
                        size_t* consumed = nullptr);
    // The same scanner on an explicit format (directory lines, node items).
    static int32_t scan(std::string_view format, std::string_view text, std::initializer_list<Slot> slots,
                        size_t* consumed = nullptr);

    // Decimal as "%ld" writes it, and right-aligned in a field of the given width.
    static void appendDecimal(std::string& out, int64_t value, int32_t width = 0);
    static void appendHex(std::string& out, uint32_t value);
};

} // namespace skrivo
