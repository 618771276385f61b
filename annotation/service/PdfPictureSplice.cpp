// Puts PNG pictures into a PDF document that Cairo writes, without Cairo decoding or compressing them.
#include "service/PdfPictureSplice.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <random>
#include <string_view>

namespace skrivo {

namespace {

constexpr std::string_view markerPrefix = "skrivo32-picture:";

// A JPEG of one RGB pixel as far as a reader of its header can tell: start of image, a
// comment holding the token, a baseline frame header of 1 x 1 pixel with three components, end of image.
// Cairo reads only the header and carries the bytes as they are; nobody ever decodes them.
std::string standInJpeg(const std::string& token) {
    std::string jpeg("\xFF\xD8\xFF\xFE", 4);
    const size_t length = token.size() + 2;
    jpeg += char(length >> 8);
    jpeg += char(length & 0xFF);
    jpeg += token;
    static constexpr unsigned char frame[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x01,
                                              0x00, 0x01, 0x03, 0x01, 0x11, 0x00, 0x02,
                                              0x11, 0x00, 0x03, 0x11, 0x00, 0xFF, 0xD9};
    jpeg.append(reinterpret_cast<const char*>(frame), sizeof frame);
    return jpeg;
}

void attachCopy(cairo_surface_t* image, const char* mimeType, const std::string& bytes) {
    auto* data = new std::string(bytes);
    if (cairo_surface_set_mime_data(
            image, mimeType, reinterpret_cast<const unsigned char*>(data->data()), data->size(),
            [](void* d) { delete static_cast<std::string*>(d); }, data) != CAIRO_STATUS_SUCCESS)
        delete data;
}

// The image dictionary Cairo wrote for a stand-in, as far as it matters here: where it starts (its "<<"),
// and whether it asked for interpolation. Nothing when the text before the stream is not one object's image
// dictionary with the JPEG filter.
struct Dictionary {
    size_t start = 0;
    std::string interpolate; // "", "true" or "false"
};

std::optional<Dictionary> dictionaryBefore(const std::string& document, size_t streamKeyword) {
    const size_t object = document.rfind(" 0 obj\n", streamKeyword);
    if (object == std::string::npos)
        return std::nullopt;
    const size_t start = object + 7;
    const std::string_view text(document.data() + start, streamKeyword - start);
    if (text.substr(0, 2) != "<<" || text.size() < 5 || text.substr(text.size() - 3) != ">>\n" ||
        text.find("obj") != std::string_view::npos ||
        text.find("/Subtype /Image") == std::string_view::npos ||
        text.find("/Filter /DCTDecode") == std::string_view::npos)
        return std::nullopt;
    Dictionary d;
    d.start = start;
    if (text.find("/Interpolate true") != std::string_view::npos)
        d.interpolate = "true";
    else if (text.find("/Interpolate false") != std::string_view::npos)
        d.interpolate = "false";
    return d;
}

std::string imageObjectBody(const PngPassThrough& p, const std::string& interpolate) {
    const std::string w = std::to_string(p.width), colours = std::to_string(p.colours),
                      bits = std::to_string(p.bitsPerSample);
    std::string body = "<< /Type /XObject\n   /Subtype /Image\n   /Width " + w + "\n   /Height " +
                       std::to_string(p.height) + "\n   /ColorSpace " +
                       (p.colours == 1 ? "/DeviceGray" : "/DeviceRGB") + "\n";
    if (!interpolate.empty())
        body += "   /Interpolate " + interpolate + "\n";
    body += "   /BitsPerComponent " + bits +
            "\n   /Filter /FlateDecode\n   /DecodeParms << /Predictor 15 /Colors " + colours +
            " /BitsPerComponent " + bits + " /Columns " + w + " >>\n   /Length " +
            std::to_string(p.stream.size()) + "\n>>\nstream\n";
    body += p.stream;
    body += "\nendstream";
    return body;
}

struct Cut {
    size_t from, to; // the bytes replaced
    std::string with;
};

// Moves a classic cross-reference table (and the startxref figure) for the cuts, in place in `out`, which
// holds the document with the cuts made. False when the table is not of that form or an entry does not then
// lead to its object.
bool moveCrossReferences(std::string& out, const std::vector<Cut>& cuts) {
    auto shifted = [&](size_t offset) {
        long long delta = 0;
        for (const Cut& c : cuts) {
            if (c.from >= offset)
                break;
            delta += static_cast<long long>(c.with.size()) - static_cast<long long>(c.to - c.from);
        }
        return static_cast<size_t>(static_cast<long long>(offset) + delta);
    };
    const size_t startxref = out.rfind("startxref\n");
    if (startxref == std::string::npos)
        return false;
    size_t tableAt = 0;
    const char* numberEnd = out.data() + out.size();
    if (std::from_chars(out.data() + startxref + 10, numberEnd, tableAt).ec != std::errc())
        return false;
    const size_t oldDigitsEnd = out.find('\n', startxref + 10);
    if (oldDigitsEnd == std::string::npos)
        return false;
    const size_t table = shifted(tableAt);
    if (table >= out.size() || out.compare(table, 5, "xref\n") != 0)
        return false;
    size_t at = table + 5;
    while (out.compare(at, 7, "trailer") != 0) {
        size_t first = 0, count = 0;
        const auto a = std::from_chars(out.data() + at, numberEnd, first);
        if (a.ec != std::errc() || a.ptr == numberEnd || *a.ptr != ' ')
            return false;
        const auto b = std::from_chars(a.ptr + 1, numberEnd, count);
        if (b.ec != std::errc() || b.ptr == numberEnd || *b.ptr != '\n')
            return false;
        at = size_t(b.ptr + 1 - out.data());
        if (out.size() - at < count * 20)
            return false;
        for (size_t i = 0; i < count; ++i, at += 20) {
            if (out[at + 17] != 'n')
                continue;
            size_t offset = 0;
            if (std::from_chars(out.data() + at, out.data() + at + 10, offset).ec != std::errc())
                return false;
            const size_t moved = shifted(offset);
            if (moved >= out.size() || moved > 9'999'999'999ull)
                return false;
            char digits[11];
            std::snprintf(digits, sizeof digits, "%010zu", moved);
            out.replace(at, 10, digits, 10);
            // The entry must lead to "<its number> 0 obj".
            const std::string header = std::to_string(first + i) + " 0 obj";
            if (out.compare(moved, header.size(), header) != 0)
                return false;
        }
    }
    // The trailer must not point at an older table this does not move.
    if (std::string_view(out).substr(at, startxref - at).find("/Prev") != std::string_view::npos)
        return false;
    out.replace(startxref + 10, oldDigitsEnd - (startxref + 10), std::to_string(table));
    return true;
}

} // namespace

PdfPictureSplice::PdfPictureSplice() {
    std::random_device random;
    char hex[33];
    std::snprintf(hex, sizeof hex, "%08x%08x%08x%08x", random(), random(), random(), random());
    marker_ = std::string(markerPrefix) + hex + ":";
}

cairo_surface_t* PdfPictureSplice::standIn(const PngPassThrough& picture, const std::string& identity) {
    size_t index = pictures_.size();
    if (auto known = byIdentity_.find(identity); !identity.empty() && known != byIdentity_.end()) {
        index = known->second;
    } else {
        pictures_.push_back(picture);
        standIns_.push_back(standInJpeg(marker_ + std::to_string(index) + ";"));
        if (!identity.empty())
            byIdentity_.emplace(identity, index);
    }
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    attachCopy(image, CAIRO_MIME_TYPE_JPEG, standIns_[index]);
    attachCopy(image, CAIRO_MIME_TYPE_UNIQUE_ID, standIns_[index]);
    return image;
}

bool PdfPictureSplice::replace(std::string& document) const {
    if (pictures_.empty())
        return true;
    std::vector<Cut> cuts;
    std::vector<bool> found(pictures_.size(), false);
    for (size_t at = document.find(marker_); at != std::string::npos; at = document.find(marker_, at + 1)) {
        size_t index = 0;
        const char* digits = document.data() + at + marker_.size();
        const auto parsed = std::from_chars(digits, document.data() + document.size(), index);
        if (parsed.ec != std::errc() || index >= pictures_.size())
            return false;
        const std::string& jpeg = standIns_[index];
        // The stand-in's bytes start 6 bytes before the token, right after "stream\n", and "\nendstream"
        // follows them.
        if (at < 6 + 7 || document.compare(at - 6, jpeg.size(), jpeg) != 0)
            return false;
        const size_t data = at - 6, streamKeyword = data - 7;
        if (document.compare(streamKeyword, 7, "stream\n") != 0 ||
            document.compare(data + jpeg.size(), 10, "\nendstream") != 0)
            return false;
        const std::optional<Dictionary> dictionary = dictionaryBefore(document, streamKeyword);
        if (!dictionary || (!cuts.empty() && dictionary->start < cuts.back().to))
            return false;
        found[index] = true;
        cuts.push_back({dictionary->start, data + jpeg.size() + 10,
                        imageObjectBody(pictures_[index], dictionary->interpolate)});
        at = data + jpeg.size();
    }
    for (const bool f : found)
        if (!f)
            return false;
    std::string out;
    size_t size = document.size();
    for (const Cut& c : cuts)
        size += c.with.size() - (c.to - c.from);
    out.reserve(size);
    size_t copied = 0;
    for (const Cut& c : cuts) {
        out.append(document, copied, c.from - copied);
        out += c.with;
        copied = c.to;
    }
    out.append(document, copied, std::string::npos);
    if (!moveCrossReferences(out, cuts))
        return false;
    document = std::move(out);
    return true;
}

} // namespace skrivo
