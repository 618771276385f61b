// The page text: one record line per object, each preceded by its length. The one writer and the one reader.
#pragma once

#include "objects/Kind.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace skrivo {

class PageText {
public:
    // Builds the page text from the record lines (ToText of each object in list order); empty records are
    // left out.
    static std::string write(const std::vector<std::string>& records);

    // Receives one known record: its kind and its body (from the blank after "]" up to the line feed).
    // Returns false to stop reading.
    using RecordSink = std::function<bool(Kind kind, std::string_view body)>;
    // Reads the text record by record. The length before a record only recognises it: a length that is not
    // positive ends reading; the body always runs to the line feed whatever the length says. Unknown and
    // empty tags are skipped.
    static void read(std::string_view text, const RecordSink& sink);
};

} // namespace skrivo
