// The annotation container and its page operations.
#include "service/Container.h"

#include "objects/RecordFormat.h"
#include "platform/HostWindow.h"

#include <algorithm>
#include <limits>
#include <new>

namespace skrivo {

namespace {

std::string_view lineAt(std::string_view text, size_t& pos) {
    const size_t lineFeed = text.find('\n', pos);
    const size_t end = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    return line;
}

bool refused(int32_t page) {
    return page < 0 || page >= Container::firstRefusedPage;
}

// Renumbering up must not push a page into the refused range. Page numbers come from the directory and may
// be any 32-bit value: the sum is taken in 64 bits.
bool wouldOverflow(const Container::Entries& entries, int32_t fromPage) {
    return std::any_of(entries.begin(), entries.end(), [&](const Container::Entry& e) {
        return e.page >= fromPage && int64_t(e.page) + 1 >= Container::firstRefusedPage &&
               e.page < Container::firstRefusedPage;
    });
}

// Renumbers every page from fromPage on one up. An entry whose number has no successor in 32 bits (a
// directory may say 2147483647) keeps its number rather than wrapping round to a negative page.
void renumberUp(Container::Entries& entries, int32_t fromPage) {
    for (Container::Entry& e : entries) {
        const int64_t next = int64_t(e.page) + 1;
        if (e.page >= fromPage && next <= std::numeric_limits<int32_t>::max())
            e.page = static_cast<int32_t>(next);
    }
}

// A copy of an entry's text. When memory runs out the user is told (no owner: the host window is not known
// here) and the operation ends through the exception, which the exported function turns into its result.
std::string entryText(std::string_view text) {
    try {
        return std::string(text);
    } catch (const std::bad_alloc&) {
        HostWindow::unowned().messageBox("Can't allocate " + std::to_string(text.size() + 5) + " bytes!",
                                         "ReadHead", SK_MB_OK);
        throw;
    }
}

void removeAt(Container::Entries& entries, size_t index) {
    if (index + 1 != entries.size())
        entries[index] = std::move(entries.back());
    entries.pop_back();
}

} // namespace

Container::Entries Container::readDirectory(std::string_view text, std::optional<int32_t> onlyPage) {
    Entries entries;
    size_t pos = 0;
    int32_t total = 0, directoryLength = 0;
    if (RecordFormats::scan("%ld %ld", lineAt(text, pos), {&total, &directoryLength}) < 2)
        return entries;
    for (int64_t read = 0; read + int64_t(directoryLineLength) <= directoryLength && pos < text.size();
         read += directoryLineLength) {
        int32_t page = 0, offset = 0, length = 0;
        const std::string_view line = lineAt(text, pos);
        if (RecordFormats::scan("%ld %ld %ld", line, {&page, &offset, &length}) < 3)
            continue;
        if (offset < 0 || length < 0 || size_t(offset) > text.size() ||
            size_t(length) > text.size() - size_t(offset))
            continue; // points outside the container: never read past its end
        if (onlyPage && page != *onlyPage)
            continue;
        entries.push_back(Entry{page, entryText(text.substr(size_t(offset), size_t(length)))});
    }
    return entries;
}

std::string Container::build(const Entries& entries) {
    if (entries.empty())
        return {};
    std::string directory;
    for (const Entry& e : entries) {
        RecordFormats::appendDecimal(directory, e.page, 2);
        directory.append(" 0000000000 0000000000\n"); // placeholders, the same width as the numbers
    }
    // Offsets follow the directory as actually written (a three-digit page makes its line longer).
    int64_t offset = int64_t(headerLength) + int64_t(directory.size());
    int64_t textsLength = 0;
    for (const Entry& e : entries)
        textsLength += int64_t(e.text.size());
    std::string out;
    out.reserve(size_t(offset + textsLength));
    RecordFormats::appendDecimal(out, offset + textsLength, 10);
    out.push_back(' ');
    RecordFormats::appendDecimal(out, int64_t(directoryLineLength * entries.size()), 10);
    out.push_back('\n');
    for (const Entry& e : entries) {
        RecordFormats::appendDecimal(out, e.page, 2);
        out.push_back(' ');
        RecordFormats::appendDecimal(out, offset, 10);
        out.push_back(' ');
        RecordFormats::appendDecimal(out, int64_t(e.text.size()), 10);
        out.push_back('\n');
        offset += int64_t(e.text.size());
    }
    for (const Entry& e : entries)
        out.append(e.text);
    return out;
}

Container::Outcome Container::save(Entries& entries, int32_t page, std::string pageText) {
    if (refused(page))
        return Outcome::Refused;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.page == page; });
    size_t index = size_t(it - entries.begin());
    if (it == entries.end()) {
        entries.push_back(Entry{page, {}});
        index = entries.size() - 1;
    }
    if (!pageText.empty()) {
        entries[index] = Entry{page, std::move(pageText)};
        return Outcome::Rebuilt;
    }
    removeAt(entries, index);
    return entries.empty() ? Outcome::Empty : Outcome::Rebuilt;
}

Container::Outcome Container::remove(Entries& entries, int32_t page) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.page == page; });
    if (it == entries.end())
        return entries.empty() ? Outcome::Empty : Outcome::Rebuilt;
    removeAt(entries, size_t(it - entries.begin()));
    if (entries.empty())
        return Outcome::Empty;
    for (Entry& e : entries)
        if (e.page > page)
            --e.page;
    return Outcome::Rebuilt;
}

Container::Outcome Container::insert(Entries& entries, int32_t page) {
    if (refused(page) || wouldOverflow(entries, page))
        return Outcome::Refused;
    if (entries.empty())
        return Outcome::Empty;
    renumberUp(entries, page);
    return Outcome::Rebuilt;
}

Container::Outcome Container::exchange(Entries& entries, int32_t page1, int32_t page2) {
    if (refused(page1) || refused(page2))
        return Outcome::Refused;
    if (entries.empty())
        return Outcome::Empty;
    Entry* a = nullptr;
    Entry* b = nullptr;
    for (Entry& e : entries) {
        if (e.page == page1)
            a = &e;
        if (e.page == page2)
            b = &e;
    }
    if (a)
        a->page = page2;
    if (b)
        b->page = page1;
    return Outcome::Rebuilt;
}

Container::Outcome Container::copy(const Entries& source, int32_t sourcePage, Entries& target,
                                   int32_t targetPage) {
    if (refused(targetPage) || wouldOverflow(target, targetPage))
        return Outcome::Refused;
    const Entry* found = nullptr;
    for (const Entry& e : source)
        if (e.page == sourcePage)
            found = &e;
    if (!found)
        return Outcome::Refused;
    std::string text = found->text;
    renumberUp(target, targetPage);
    target.push_back(Entry{targetPage, std::move(text)});
    return Outcome::Rebuilt;
}

} // namespace skrivo
