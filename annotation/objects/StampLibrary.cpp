// The stamp library file.
#include "objects/StampLibrary.h"

#include "objects/RecordFormat.h"
#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "platform/ProblemReport.h"

#include <cstring>

namespace skrivo {

namespace {

// The numbers after a text stamp's third BEL: the colour in hex; then height, width, escapement,
// orientation and weight; then eight byte-sized fields, read as int and narrowed below.
constexpr std::string_view fontFormat = "%lX %ld %ld %ld %ld %ld %d %d %d %d %d %d %d %d";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One entry line after its type number; false when it is malformed.
bool parseEntry(int32_t type, std::string_view line, StampEntry& e) {
    // Drops the carriage return of a CRLF line so that it is not kept, as a blank, at the end of
    // an image stamp's path.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const size_t bel1 = line.find('\a');
    if (bel1 == std::string_view::npos)
        return false;
    // Any type other than 0 reads as a text stamp, so the deleted code 2 never comes from a file.
    e.type = type == 0 ? StampEntry::imageStamp : StampEntry::textStamp;
    e.name = StampLibrary::fieldText(line.substr(0, bel1), StampEntry::maxName);
    const std::string_view rest = line.substr(bel1 + 1);
    if (e.type == StampEntry::imageStamp) {
        // An image stamp's path runs to the end of the line, including any further BELs; fieldText
        // turns those into blanks.
        e.text = StampLibrary::fieldText(rest, StampEntry::maxText);
        return true;
    }
    const size_t bel2 = rest.find('\a');
    if (bel2 == std::string_view::npos)
        return false;
    e.text = StampLibrary::fieldText(rest.substr(0, bel2), StampEntry::maxText);
    const std::string_view afterText = rest.substr(bel2 + 1);
    const size_t bel3 = afterText.find('\a');
    if (bel3 == std::string_view::npos)
        return false;
    // The face name is cut to SK_FACE_SIZE - 1 bytes and copied into the zeroed font, so a zero
    // byte always follows it.
    const std::string_view face = afterText.substr(0, std::min<size_t>(bel3, SK_FACE_SIZE - 1));
    e.font = LOGFONT{};
    std::memcpy(e.font.faceName, face.data(), face.size());
    int32_t bytes[8] = {};
    // The result is not checked. Missing or malformed numbers leave the colour, the unread font
    // numbers and the unread bytes at zero, and the entry is still accepted.
    RecordFormats::scan(fontFormat, afterText.substr(bel3 + 1),
                        {&e.color, &e.font.height, &e.font.width, &e.font.escapement, &e.font.orientation,
                         &e.font.weight, &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5],
                         &bytes[6], &bytes[7]});
    uint8_t* fields[8] = {&e.font.italic,  &e.font.underline,     &e.font.strikeOut,
                          &e.font.charSet, &e.font.outPrecision,  &e.font.clipPrecision,
                          &e.font.quality, &e.font.pitchAndFamily};
    // Each byte field keeps the low eight bits of its number, so 300 becomes 44.
    for (int i = 0; i < 8; ++i)
        *fields[i] = static_cast<uint8_t>(bytes[i]);
    return true;
}

} // namespace

// Cuts by bytes. Every byte below 0x20, such as BEL, LF or CR, becomes a blank, so "A\tB" gives "A
// B".
std::string StampLibrary::fieldText(std::string_view s, size_t max) {
    std::string out(s.substr(0, max));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < ' ')
            c = ' ';
    return out;
}

StampLibrary StampLibrary::load(const std::string& path) {
    // An empty path gives an empty library without reading anything.
    if (path.empty())
        return StampLibrary{};
    const InputFile::Result file = InputFile::read(path, maxFileBytes);
    // Only a refusal is reported. Any other failed read gives an empty library without a report.
    if (file.status == InputFile::Status::Refused)
        ProblemReport::report("The stamp library cannot be read, it is taken as empty: " + file.reason);
    return file.read() ? parse(file.text) : StampLibrary{};
}

StampLibrary StampLibrary::parse(std::string_view text) {
    StampLibrary library;
    size_t pos = 0;
    int32_t count = 0;
    size_t used = 0;
    // The count must be a positive decimal. "0", a negative number or a non-number gives an empty
    // library.
    if (RecordFormats::scan("%d", text, {&count}, &used) != 1 || count <= 0)
        return library;
    pos = used;
    // The rest of the count line.
    const size_t firstEnd = text.find('\n', pos);
    // Anything else on the count line is ignored. A file holding only a count yields no entries.
    pos = firstEnd == std::string_view::npos ? text.size() : firstEnd + 1;
    // The count bounds the attempts, skipped lines included. With a count of 3 and one malformed
    // line, at most two entries load.
    for (int32_t i = 0; i < count && library.entries.size() < maxEntries; ++i) {
        int32_t type = 0;
        // scan skips leading white space, line feeds included, so blank lines before an entry are
        // passed over. A line that does not start with a number ends the load.
        if (RecordFormats::scan("%d", text.substr(pos), {&type}, &used) != 1)
            break;
        size_t p = pos + used;
        // The white space after the type number (not the line feed: an empty rest is a malformed line).
        if (p < text.size() && isSpace(text[p]) && text[p] != '\n')
            ++p;
        // npos is the largest size_t, so min turns a missing final line feed into the end of the
        // text.
        const size_t end = std::min(text.find('\n', p), text.size());
        const std::string_view line = text.substr(p, end - p);
        pos = end == text.size() ? end : end + 1;
        StampEntry e;
        // maxLine is measured after the type and one blank, with any carriage return counted.
        if (line.size() > maxLine || !parseEntry(type, line, e))
            continue; // skipped whole; the lines after it are read as they are
        library.entries.push_back(std::move(e));
    }
    return library;
}

size_t StampLibrary::liveCount() const {
    size_t n = 0;
    // Each entry not marked deleted adds one through the bool-to-int conversion.
    for (const StampEntry& e : entries)
        n += e.type != StampEntry::deleted;
    return n;
}

// Returns a copy, so later changes to entries do not reach the caller.
std::optional<StampEntry> StampLibrary::find(std::string_view name) const {
    for (const StampEntry& e : entries)
        if (e.type != StampEntry::deleted && e.name == name)
            return e;
    return std::nullopt;
}

std::string StampLibrary::text() const {
    std::string out;
    // The count written is the live count, which matches the lines below because deleted entries
    // are left out.
    RecordFormats::appendDecimal(out, static_cast<int64_t>(liveCount()));
    out.push_back('\n');
    for (const StampEntry& e : entries) {
        if (e.type == StampEntry::deleted)
            continue;
        if (e.type == StampEntry::imageStamp) {
            // Fields pass through fieldText again, so no control character or over-long field set
            // by a caller can break the line layout that parse expects.
            out +=
                "0 " + fieldText(e.name, StampEntry::maxName) + '\a' + fieldText(e.text, StampEntry::maxText);
            out.push_back('\n');
            continue;
        }
        out += "1 " + fieldText(e.name, StampEntry::maxName) + '\a' + fieldText(e.text, StampEntry::maxText) +
               '\a' +
               fieldText(std::string_view(e.font.faceName, strnlen(e.font.faceName, SK_FACE_SIZE - 1)),
                         SK_FACE_SIZE - 1) +
               '\a';
        const LOGFONT& f = e.font;
        // The colour is written as upper-case hex without prefix, then thirteen decimals each
        // after one blank, in the order fontFormat reads them.
        RecordFormats::appendHex(out, e.color);
        for (int64_t v : {int64_t(f.height), int64_t(f.width), int64_t(f.escapement), int64_t(f.orientation),
                          int64_t(f.weight), int64_t(f.italic), int64_t(f.underline), int64_t(f.strikeOut),
                          int64_t(f.charSet), int64_t(f.outPrecision), int64_t(f.clipPrecision),
                          int64_t(f.quality), int64_t(f.pitchAndFamily)}) {
            out.push_back(' ');
            RecordFormats::appendDecimal(out, v);
        }
        out.push_back('\n');
    }
    return out;
}

bool StampLibrary::save(const std::string& path) const {
    // With no entries at all, the file is removed; this succeeds when removal works or the file is
    // already absent. A library whose entries are all deleted is still written, as "0\n".
    if (entries.empty())
        return AtomicFile::remove(path) || !AtomicFile::exists(path);
    return AtomicFile::write(path, text());
}

} // namespace skrivo
