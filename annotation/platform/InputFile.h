// Reads a whole input file the library was pointed at (a container, the stamp library, the text settings, a
// text for the text dialog), refusing anything that could hang or exhaust the host: only a regular file is
// opened for reading (a FIFO, a device or a folder is refused without blocking), and a file larger than the
// caller's cap is refused rather than read in part. Never throws for anything the file system answers.
#pragma once

#include <cstddef>
#include <string>

namespace skrivo {

class InputFile {
public:
    enum class Status { Read, Missing, Refused };

    struct Result {
        Status status = Status::Missing;
        std::string text;   // the whole file when Read
        std::string reason; // for Missing and Refused: why, with the path, for the host
        bool read() const { return status == Status::Read; }
    };

    // Missing when no file has the path (or a link dangles); Refused when it is no regular file, cannot be
    // opened or read, or holds more than maxBytes.
    static Result read(const std::string& path, size_t maxBytes);
};

} // namespace skrivo
