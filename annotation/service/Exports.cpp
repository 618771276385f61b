// The exported C functions: each looks up its key's set, does its work, and turns every failure into its
// documented result, so that no exception ever reaches the host.
#include "skrivo32/skrivo32.h"

#include "objects/APolyline.h"
#include "objects/RecordFormat.h"
#include "objects/TextSettings.h"
#include "platform/HostWindow.h"
#include "platform/ProblemReport.h"
#include "service/Container.h"
#include "service/ContainerFile.h"
#include "service/ContainerOperations.h"
#include "service/Interaction.h"
#include "service/PdfExport.h"
#include "service/SetTable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using skrivo::AnnotationSet;
using skrivo::ContainerOperations;
using skrivo::Kind;
using skrivo::RecordFormats;
using skrivo::SetTable;

namespace {

// Runs work on the key's set: 0 for an unknown key, failed for any failure (memory, mostly).
template <typename Work>
int32_t onSet(int32_t key, int32_t failed, Work work) noexcept {
    // The lookup sits inside the try along with the work, so an exception from either answers
    // failed. A key with no set answers 0 whatever failed is, so for the operations whose success
    // value can be 0 the host cannot tell an unknown key from that result.
    try {
        AnnotationSet* set = SetTable::instance().find(key);
        return set ? work(*set) : 0;
    } catch (...) {
        return failed;
    }
}

// The form for exports with no result: an unknown key and any exception both end silently, and the
// host learns of neither.
template <typename Work>
void onSetVoid(int32_t key, Work work) noexcept {
    try {
        if (AnnotationSet* set = SetTable::instance().find(key))
            work(*set);
    } catch (...) {
    }
}

// The capacity an ...Ex form was given: those forms exist to bound every write, so a capacity that cannot
// even hold the terminating zero is refused rather than taken as a size or as "trust me".
std::optional<ContainerOperations::Capacity> hostCapacity(int32_t capacity) {
    // Zero and negative capacities are refused outright. The check in fits needs capacity > size,
    // so a capacity of 1 still allows the empty text, and a 21-byte container needs a capacity of
    // at least 22.
    if (capacity < 1)
        return std::nullopt;
    // Capacity is at least 1 here, so the conversion to size_t keeps its value.
    return ContainerOperations::Capacity{size_t(capacity)};
}

// Runs a buffer operation of an ...Ex form: -1 (buffer untouched) for a capacity below 1.
template <typename Work>
int32_t onSetWithCapacity(int32_t key, int32_t failed, int32_t capacity, Work work) noexcept {
    // The capacity is checked only after the key has been found, so an unknown key still answers 0
    // rather than -1.
    return onSet(key, failed, [&](AnnotationSet& set) {
        const auto checked = hostCapacity(capacity);
        // A refused capacity answers -1 even for the exports whose own failure value is 0, and no
        // buffer operation is attempted.
        return checked ? work(set, *checked) : -1;
    });
}

// Maps a host coordinate to a stored one as v + origin - offset, summed in 64 bits so that three
// int32 values cannot overflow before clampToInt sees them. For example, v 100, origin 20 and
// offset 50 give 70.
int32_t converted(int32_t v, int32_t origin, int32_t offset) {
    return skrivo::clampToInt(int64_t(v) + origin - offset);
}

// Builds the kind's record body from the values and reads it back as the page-text reader would.
int32_t createFromRecord(AnnotationSet& set, Kind kind, std::initializer_list<RecordFormats::Value> values) {
    // The kind's full record is written first, so the body always has the same layout that the
    // page-text reader parses.
    const std::string record = RecordFormats::write(kind, values);
    // Only the part after the first ']' is the body. If no ']' were present, npos + 1 wraps to 0
    // and the whole record would be passed on.
    const size_t close = record.find(']');
    const int32_t id = set.addFromBody(kind, std::string_view(record).substr(close + 1));
    // A negative id means the set took nothing, and the window is repainted only when an object
    // was added.
    if (id >= 0)
        skrivo::HostWindow(set.window()).invalidateAll(false);
    return id;
}

// Only the position is mapped through converted; the size, pen, fill and colour values go into the
// record as given, with the colours written through Hex.
int32_t createShape(int32_t key, Kind kind, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t penWidth, int32_t penStyle, int32_t backMode, int32_t hatch, COLORREF foreColor,
                    COLORREF backColor) {
    // -1 is the failure value of every create export, while an unknown key still answers 0.
    return onSet(key, -1, [&](AnnotationSet& set) {
        const auto& v = set.state().view;
        return createFromRecord(set, kind,
                                {converted(x, v.originX, v.offsetX), converted(y, v.originY, v.offsetY),
                                 width, height, penWidth, penStyle, backMode, hatch,
                                 RecordFormats::Hex{foreColor}, RecordFormats::Hex{backColor}});
    });
}

// Both end points are converted separately, each against the view's origin and offset for its own
// axis.
int32_t createLine(int32_t key, Kind kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t penWidth,
                   int32_t penStyle, COLORREF color) {
    return onSet(key, -1, [&](AnnotationSet& set) {
        const auto& v = set.state().view;
        return createFromRecord(set, kind,
                                {converted(x1, v.originX, v.offsetX), converted(y1, v.originY, v.offsetY),
                                 converted(x2, v.originX, v.offsetX), converted(y2, v.originY, v.offsetY),
                                 penWidth, penStyle, RecordFormats::Hex{color}});
    });
}

// The node kinds: the record's leading values, then one node item per converted node. A count below 1 (or
// missing arrays) creates nothing and answers 0; more nodes than an object takes answer -1.
template <typename Leading>
int32_t createNodes(int32_t key, Kind kind, const int32_t* xs, const int32_t* ys, int32_t count,
                    Leading leading) {
    // Every check happens inside onSet, so an unknown key answers 0 before count or the arrays are
    // looked at.
    return onSet(key, -1, [&](AnnotationSet& set) {
        if (count < 1 || !xs || !ys)
            return 0;
        // The limit is checked before any node is read, so an oversized count never reads past the
        // host's arrays in this loop.
        if (count > skrivo::APolyline::maxNodes)
            return -1;
        const auto& v = set.state().view;
        // leading() runs only once the checks have passed. Its record starts with count, which
        // therefore matches the number of node items appended below.
        std::string record = leading();
        for (int32_t i = 0; i < count; ++i)
            skrivo::APolyline::appendNodeItem(record, converted(xs[i], v.originX, v.offsetX),
                                              converted(ys[i], v.originY, v.offsetY));
        // The node items follow the leading values, so the body after the first ']' holds both
        // parts.
        const size_t close = record.find(']');
        const int32_t id = set.addFromBody(kind, std::string_view(record).substr(close + 1));
        if (id >= 0)
            skrivo::HostWindow(set.window()).invalidateAll(false);
        return id;
    });
}

// Labels and notes: the record's numbers, then BEL, the face name, BEL and the text (a note's line feeds in
// code 1, as its record keeps them).
int32_t createTextBox(int32_t key, Kind kind, const char* text, int32_t x, int32_t y, int32_t width,
                      int32_t height, COLORREF color, COLORREF textBackColor, COLORREF textColor,
                      const char* faceName, int32_t fontHeight) {
    // The values not taken from the arguments are written as zeros, keeping each text box record
    // at a fixed count of fields.
    return onSet(key, -1, [&](AnnotationSet& set) {
        const auto& v = set.state().view;
        std::string record = RecordFormats::write(kind, {0,
                                                         converted(x, v.originX, v.offsetX),
                                                         converted(y, v.originY, v.offsetY),
                                                         width,
                                                         height,
                                                         RecordFormats::Hex{color},
                                                         RecordFormats::Hex{textBackColor},
                                                         RecordFormats::Hex{textColor},
                                                         fontHeight,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         0});
        // BEL separates the numeric fields, the face name and the text.
        record.push_back('\a');
        // The face name is cut to 31 characters, and a null name gives an empty face field.
        std::string face = faceName ? std::string(faceName).substr(0, 31) : std::string();
        // Control characters, BEL among them, become spaces, so the name can never end its field
        // early or split the record.
        for (char& c : face)
            if (static_cast<unsigned char>(c) < ' ')
                c = ' ';
        record.append(face);
        record.push_back('\a');
        // A null text gives an empty body. A label's line feeds are kept as they are, and only a
        // note's line feeds are rewritten.
        std::string body = text ? text : "";
        if (kind == Kind::Notes)
            for (char& c : body)
                if (c == '\n')
                    c = '\x01';
        record.append(body);
        const size_t close = record.find(']');
        const int32_t id = set.addFromBody(kind, std::string_view(record).substr(close + 1));
        if (id >= 0)
            skrivo::HostWindow(set.window()).invalidateAll(false);
        return id;
    });
}

// The menu and dialog texts are read when the library is loaded.
[[maybe_unused]] const bool textSettingsRead = [] {
    // Runs once, while static objects are initialised at load. An exception from loading the
    // settings is swallowed so that it never escapes the library's loading.
    try {
        skrivo::TextSettings::loadDefault();
    } catch (...) {
    }
    // The value serves only to run the lambda, and nothing reads it.
    return true;
}();

} // namespace

extern "C" {

// A null stamp library path is passed on as an empty string. Any failure to open is swallowed,
// because this export has no result to report it.
void InitAnnotation(int32_t key, HWND window, int32_t callbackArgument, SkAnnotationCallback callback,
                    const char* stampLibraryPath) {
    try {
        // The key chooses the entry in the table, and every other export looks up the set it opens
        // through this same key.
        SetTable::instance().open(key, window, callbackArgument, callback,
                                  stampLibraryPath ? stampLibraryPath : "");
    } catch (...) {
    }
}

// Closing an unknown key or failing to close gives the host no sign of it.
void DestroyAnnotation(int32_t key) {
    try {
        SetTable::instance().close(key);
    } catch (...) {
    }
}

// Answers the set's count, which is also 0 for an unknown key or a failure.
int32_t IsAnnotation(int32_t key) {
    return onSet(key, 0, [](AnnotationSet& set) { return set.count(); });
}

// The view values are handed to draw unchanged. The create exports later read them back from
// set.state().view when they convert coordinates.
void DrawAnnotation(int32_t key, double scale, int32_t originX, int32_t originY, int32_t offsetX,
                    int32_t offsetY, int32_t inset, HDC dc) {
    onSetVoid(key,
              [&](AnnotationSet& set) { set.draw(scale, originX, originY, offsetX, offsetY, inset, dc); });
}

// Like every void export, an unknown key does nothing.
void HardDrawAnnotation(int32_t key, HBITMAP bitmap) {
    onSetVoid(key, [&](AnnotationSet& set) { set.hardDraw(bitmap); });
}

// Passes true to clear, while loading a page with no entries passes false.
void ClearAnnotation(int32_t key) {
    onSetVoid(key, [](AnnotationSet& set) { set.clear(true); });
}

void RubberBandOFF(int32_t key) {
    onSetVoid(key, [](AnnotationSet& set) { set.rubberBandOff(); });
}

// Saving fails with -1, but an unknown key answers 0.
int32_t SaveAnnotation(int32_t key, int32_t page, const char* path) {
    return onSet(key, -1, [&](AnnotationSet& set) { return ContainerOperations::saveFile(set, page, path); });
}

// Answers the number of objects loaded. The set is replaced, and a page with no entries leaves it
// empty.
int32_t LoadAnnotation(int32_t key, int32_t page, const char* path) {
    return onSet(key, 0, [&](AnnotationSet& set) { return ContainerOperations::loadFile(set, page, path); });
}

// The file operations use the key only to require an open set; the set itself is not touched.
int32_t RemoveAnnotation(int32_t key, int32_t page, const char* path) {
    return onSet(key, 0, [&](AnnotationSet&) { return ContainerOperations::removeFile(page, path); });
}

int32_t InsertAnnotation(int32_t key, int32_t page, const char* path) {
    return onSet(key, 0, [&](AnnotationSet&) { return ContainerOperations::insertFile(page, path); });
}

int32_t ExchangeAnnotation(int32_t key, int32_t page1, int32_t page2, const char* path) {
    return onSet(key, 0,
                 [&](AnnotationSet&) { return ContainerOperations::exchangeFile(page1, page2, path); });
}

// The source and the target paths must differ as strings, which copyFile checks.
int32_t CopyAnnotation(int32_t key, int32_t sourcePage, const char* sourcePath, int32_t targetPage,
                       const char* targetPath) {
    return onSet(key, 0, [&](AnnotationSet&) {
        return ContainerOperations::copyFile(sourcePage, sourcePath, targetPage, targetPath);
    });
}

// The plain stream forms pass trusted, so nothing bounds what is written into the host's buffer.
int32_t StreamSaveAnnotation(int32_t key, int32_t page, char* buffer) {
    return onSet(key, -1, [&](AnnotationSet& set) {
        return ContainerOperations::saveBuffer(set, page, buffer, ContainerOperations::trusted);
    });
}

// The Ex form bounds the write by capacity: a result that does not fit leaves the buffer untouched
// and answers -1.
int32_t StreamSaveAnnotationEx(int32_t key, int32_t page, char* buffer, int32_t capacity) {
    return onSetWithCapacity(key, -1, capacity, [&](AnnotationSet& set, ContainerOperations::Capacity room) {
        return ContainerOperations::saveBuffer(set, page, buffer, room);
    });
}

// Unlike LoadAnnotation, this appends the page's objects to those already in the set instead of
// replacing them.
int32_t StreamLoadAnnotation(int32_t key, int32_t page, const char* buffer) {
    return onSet(key, 0,
                 [&](AnnotationSet& set) { return ContainerOperations::loadBuffer(set, page, buffer); });
}

// The remove and insert buffer forms set the buffer to "" when no entry remains.
int32_t StreamRemoveAnnotation(int32_t key, int32_t page, char* buffer) {
    return onSet(key, 0, [&](AnnotationSet&) {
        return ContainerOperations::removeBuffer(page, buffer, ContainerOperations::trusted);
    });
}

// A capacity of 1 is enough for the cleared result, the empty text.
int32_t StreamRemoveAnnotationEx(int32_t key, int32_t page, char* buffer, int32_t capacity) {
    return onSetWithCapacity(key, 0, capacity, [&](AnnotationSet&, ContainerOperations::Capacity room) {
        return ContainerOperations::removeBuffer(page, buffer, room);
    });
}

int32_t StreamInsertAnnotation(int32_t key, int32_t page, char* buffer) {
    return onSet(key, 0, [&](AnnotationSet&) {
        return ContainerOperations::insertBuffer(page, buffer, ContainerOperations::trusted);
    });
}

int32_t StreamInsertAnnotationEx(int32_t key, int32_t page, char* buffer, int32_t capacity) {
    return onSetWithCapacity(key, 0, capacity, [&](AnnotationSet&, ContainerOperations::Capacity room) {
        return ContainerOperations::insertBuffer(page, buffer, room);
    });
}

// The exchange and copy buffer forms leave the buffer unchanged and answer 0 when no entry
// remains.
int32_t StreamExchangeAnnotation(int32_t key, int32_t page1, int32_t page2, char* buffer) {
    return onSet(key, 0, [&](AnnotationSet&) {
        return ContainerOperations::exchangeBuffer(page1, page2, buffer, ContainerOperations::trusted);
    });
}

int32_t StreamExchangeAnnotationEx(int32_t key, int32_t page1, int32_t page2, char* buffer,
                                   int32_t capacity) {
    return onSetWithCapacity(key, 0, capacity, [&](AnnotationSet&, ContainerOperations::Capacity room) {
        return ContainerOperations::exchangeBuffer(page1, page2, buffer, room);
    });
}

// The source buffer is only read; only the target buffer is written.
int32_t StreamCopyAnnotation(int32_t key, int32_t sourcePage, const char* sourceBuffer, int32_t targetPage,
                             char* targetBuffer) {
    return onSet(key, 0, [&](AnnotationSet&) {
        return ContainerOperations::copyBuffer(sourcePage, sourceBuffer, targetPage, targetBuffer,
                                               ContainerOperations::trusted);
    });
}

int32_t StreamCopyAnnotationEx(int32_t key, int32_t sourcePage, const char* sourceBuffer, int32_t targetPage,
                               char* targetBuffer, int32_t capacity) {
    return onSetWithCapacity(key, 0, capacity, [&](AnnotationSet&, ContainerOperations::Capacity room) {
        return ContainerOperations::copyBuffer(sourcePage, sourceBuffer, targetPage, targetBuffer, room);
    });
}

// Rectangles and ellipses share one record layout and differ only in their kind.
int32_t CreateRectangle(int32_t key, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penWidth,
                        int32_t penStyle, int32_t backMode, int32_t hatch, COLORREF foreColor,
                        COLORREF backColor) {
    return createShape(key, Kind::Rectangle, x, y, width, height, penWidth, penStyle, backMode, hatch,
                       foreColor, backColor);
}

int32_t CreateEllipse(int32_t key, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penWidth,
                      int32_t penStyle, int32_t backMode, int32_t hatch, COLORREF foreColor,
                      COLORREF backColor) {
    return createShape(key, Kind::Ellipse, x, y, width, height, penWidth, penStyle, backMode, hatch,
                       foreColor, backColor);
}

// A highlight takes one colour and has no pen or fill values.
int32_t CreateHilite(int32_t key, int32_t x, int32_t y, int32_t width, int32_t height, COLORREF color) {
    return onSet(key, -1, [&](AnnotationSet& set) {
        const auto& v = set.state().view;
        return createFromRecord(set, Kind::Hilite,
                                {converted(x, v.originX, v.offsetX), converted(y, v.originY, v.offsetY),
                                 width, height, RecordFormats::Hex{color}});
    });
}

int32_t CreateLine(int32_t key, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t penWidth,
                   int32_t penStyle, COLORREF color) {
    return createLine(key, Kind::Line, x1, y1, x2, y2, penWidth, penStyle, color);
}

int32_t CreatePointer(int32_t key, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t penWidth,
                      int32_t penStyle, COLORREF color) {
    return createLine(key, Kind::Pointer, x1, y1, x2, y2, penWidth, penStyle, color);
}

// The node count goes first in the record, followed by the pen values.
int32_t CreatePolyline(int32_t key, const int32_t* xs, const int32_t* ys, int32_t count, int32_t penWidth,
                       int32_t penStyle, COLORREF color) {
    return createNodes(key, Kind::Polyline, xs, ys, count, [&] {
        return RecordFormats::write(Kind::Polyline, {count, penWidth, penStyle, RecordFormats::Hex{color}});
    });
}

int32_t CreateFreehand(int32_t key, const int32_t* xs, const int32_t* ys, int32_t count, int32_t penWidth,
                       int32_t penStyle, COLORREF color) {
    return createNodes(key, Kind::Freehand, xs, ys, count, [&] {
        return RecordFormats::write(Kind::Freehand, {count, penWidth, penStyle, RecordFormats::Hex{color}});
    });
}

// A polygon adds fill mode, hatch and two colours after the pen values.
int32_t CreatePolygon(int32_t key, const int32_t* xs, const int32_t* ys, int32_t count, int32_t penWidth,
                      int32_t penStyle, int32_t backMode, int32_t hatch, COLORREF foreColor,
                      COLORREF backColor) {
    return createNodes(key, Kind::Polygon, xs, ys, count, [&] {
        return RecordFormats::write(Kind::Polygon,
                                    {count, penWidth, penStyle, backMode, hatch,
                                     RecordFormats::Hex{foreColor}, RecordFormats::Hex{backColor}});
    });
}

// A null image path is written as an empty string.
int32_t CreateImage(int32_t key, int32_t x, int32_t y, int32_t width, int32_t height, COLORREF color,
                    const char* path) {
    return onSet(key, -1, [&](AnnotationSet& set) {
        const auto& v = set.state().view;
        return createFromRecord(set, Kind::Image,
                                {converted(x, v.originX, v.offsetX), converted(y, v.originY, v.offsetY),
                                 width, height, RecordFormats::Hex{color},
                                 std::string_view(path ? path : "")});
    });
}

// Only the stamp's position goes into the numeric fields; the name follows after a BEL.
int32_t CreateStamp(int32_t key, int32_t x, int32_t y, const char* name) {
    return onSet(key, -1, [&](AnnotationSet& set) {
        const auto& v = set.state().view;
        std::string record = RecordFormats::write(
            Kind::Stamp, {converted(x, v.originX, v.offsetX), converted(y, v.originY, v.offsetY)});
        record.push_back('\a');
        // Copying stops once the record reaches 4096 bytes, and control characters become spaces
        // so the name cannot break its field.
        for (const char* p = name ? name : ""; *p && record.size() < 4096; ++p)
            record.push_back(static_cast<unsigned char>(*p) < ' ' ? ' ' : *p);
        // The empty field after the closing BEL is what makes the library's text be used.
        record.push_back('\a'); // no stored text: the library's text is filled in now
        const size_t close = record.find(']');
        const int32_t id = set.addFromBody(Kind::Stamp, std::string_view(record).substr(close + 1));
        if (id >= 0)
            skrivo::HostWindow(set.window()).invalidateAll(false);
        return id;
    });
}

int32_t CreateLabel(int32_t key, const char* text, int32_t x, int32_t y, int32_t width, int32_t height,
                    COLORREF labelColor, COLORREF textBackColor, COLORREF textColor, const char* faceName,
                    int32_t fontHeight) {
    return createTextBox(key, Kind::Label, text, x, y, width, height, labelColor, textBackColor, textColor,
                         faceName, fontHeight);
}

int32_t CreateNotes(int32_t key, const char* text, int32_t x, int32_t y, int32_t width, int32_t height,
                    COLORREF noteColor, COLORREF textBackColor, COLORREF textColor, const char* faceName,
                    int32_t fontHeight) {
    return createTextBox(key, Kind::Notes, text, x, y, width, height, noteColor, textBackColor, textColor,
                         faceName, fontHeight);
}

// For example, lParam 0x00C80064 gives x 100 and y 200. Since both halves are unsigned, no
// coordinate passed on is negative.
void MouseMon(int32_t key, int32_t message, int32_t /*wParam*/, int32_t lParam) {
    // x in the low 16 bits, y in the high 16 bits, both unsigned client coordinates.
    const auto bits = static_cast<uint32_t>(lParam);
    // An unknown key drops the message.
    onSetVoid(key, [&](AnnotationSet& set) {
        skrivo::Interaction::mouse(set, message, int32_t(bits & 0xFFFF), int32_t(bits >> 16));
    });
}

void MenuMsg(int32_t key, int32_t id) {
    onSetVoid(key, [&](AnnotationSet& set) { skrivo::Interaction::menu(set, id); });
}

// Any flag bit other than bit 0 is refused with -1, and a clear bit 0 passes true to write.
int32_t skExportPdf(int32_t key, const char* imagePath, const char* pdfPath, int32_t flags) {
    try {
        AnnotationSet* set = SetTable::instance().find(key);
        // Failing validation, an unknown key included, answers -1 here and not 0.
        if (!set || !imagePath || !pdfPath || (flags & ~1) != 0)
            return -1;
        // The set is exported together with its one image path as a single page.
        return skrivo::PdfExport::write({{set, imagePath}}, pdfPath, (flags & 1) == 0) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

// The page limit of 100 matches the container's page numbers 0 to 99.
int32_t skExportPdfPages(int32_t key, const char* containerPath, const char* const* imagePaths,
                         int32_t pageCount, const char* pdfPath, int32_t flags) {
    try {
        AnnotationSet* set = SetTable::instance().find(key);
        // Page i of the export takes the container entries numbered i, starting from 0.
        if (!set || !imagePaths || pageCount < 1 || pageCount > 100 || !pdfPath || (flags & ~1) != 0)
            return -1;
        // A container that is missing, or a null container path, gives pages without objects,
        // while a refused container fails the export.
        bool refused = false;
        const auto container = containerPath ? skrivo::ContainerFile::read(containerPath, &refused)
                                             : std::optional<std::string>{};
        // This matches loadFile, where a refused container is not treated as an empty one.
        if (refused)
            return -1;
        const skrivo::Container::Entries entries =
            container ? skrivo::Container::readDirectory(*container) : skrivo::Container::Entries{};
        // Each page's objects in a set of their own, without a window: the host's set stays as it is.
        std::vector<std::unique_ptr<AnnotationSet>> sets;
        // Each set lives in a unique_ptr, so the raw pointers kept in pages stay valid while sets
        // grows.
        std::vector<skrivo::PdfExport::Page> pages;
        for (int32_t i = 0; i < pageCount; ++i) {
            if (!imagePaths[i])
                return -1;
            // The page's texts are collected in directory order, and every entry numbered i is
            // included.
            std::vector<std::string_view> texts;
            for (const skrivo::Container::Entry& entry : entries)
                if (entry.page == i)
                    texts.push_back(entry.text);
            // The new set has no window and a zero callback argument, but it uses the host set's
            // stamp library.
            auto& page = sets.emplace_back(
                std::make_unique<AnnotationSet>(nullptr, 0, nullptr, set->stampLibraryPath()));
            // Any failure to read the page texts ends the whole export with -1 before anything is
            // written.
            if (!texts.empty() && page->readPageTexts(texts, AnnotationSet::Reading::Replace) < 0)
                return -1;
            pages.push_back({page.get(), imagePaths[i]});
        }
        // The sets vector is still alive while write runs, so every page pointer in pages is
        // valid.
        return skrivo::PdfExport::write(pages, pdfPath, (flags & 1) == 0) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

// Takes the reason from ProblemReport::take.
int32_t skLastProblem(char* buffer, int32_t size) {
    try {
        const std::string reason = skrivo::ProblemReport::take();
        // A null buffer or a size below 1 skips the copy, but the length is still answered.
        if (buffer && size > 0) {
            // At most size - 1 bytes are copied, leaving room for the zero. For example, a 40-byte
            // reason with size 16 copies 15 bytes.
            const size_t n = std::min(reason.size(), size_t(size) - 1);
            std::memcpy(buffer, reason.data(), n);
            buffer[n] = '\0';
        }
        // The answer is the full reason length, 40 in that example, so a larger answer than size -
        // 1 shows the text was cut.
        return int32_t(std::min<size_t>(reason.size(), INT32_MAX));
    } catch (...) {
        return 0;
    }
}

// kindId is cast to Kind without a range check here. The result is 0 when setCreationSize succeeds
// and -1 otherwise.
int32_t skSetCreationSize(int32_t key, int32_t kindId, int32_t size) {
    return onSet(key, -1,
                 [&](AnnotationSet& set) { return set.setCreationSize(Kind(kindId), size) ? 0 : -1; });
}

// itemId goes straight to deleteById, and an unknown key does nothing.
void DeleteByIndex(int32_t key, int32_t itemId) {
    onSetVoid(key, [&](AnnotationSet& set) { set.deleteById(itemId); });
}

} // extern "C"
