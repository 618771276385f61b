// The two picture-reader libraries, bound by file name.
#include "objects/ImageReaders.h"

#include "platform/HostWindow.h"
#include "platform/ProblemReport.h"
#include "platform/SystemInfo.h"

#include <dlfcn.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace skrivo {

namespace {

using Init = int32_t (*)(int32_t, const char*);
using Read8 = int32_t (*)(const char*, int32_t, int32_t, HBITMAP*, void**, int32_t, int32_t, int32_t);
using Read9 = int32_t (*)(const char*, int32_t, int32_t, int32_t, HBITMAP*, void**, int32_t, int32_t,
                          int32_t);
using ReadGif = int32_t (*)(const char*, int32_t, int32_t, HBITMAP*, void**, int32_t, int32_t, int32_t,
                            int32_t, int32_t);
using ReadTif = int32_t (*)(const char*, int32_t, int32_t, int32_t, int32_t, HBITMAP*, void**, int32_t,
                            int32_t, int32_t, int32_t);

// folderSet separates "never set" from "set to an empty path". An empty folder that was set makes
// openLibrary try only the bare name.
std::mutex folderMutex;
std::filesystem::path searchFolder;
bool folderSet = false;

// dladdr on a function of this code gives the path of the shared object holding it. When that
// fails, the result is empty.
std::filesystem::path ownFolder() {
    std::lock_guard lock(folderMutex);
    if (folderSet)
        return searchFolder;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ownFolder), &info) && info.dli_fname)
        return std::filesystem::path(info.dli_fname).parent_path();
    return {};
}

// With RTLD_NODELETE a library stays mapped after dlclose, so entry pointers taken from it keep
// pointing at loaded code.
void* openLibrary(const char* name) {
    const std::filesystem::path folder = ownFolder();
    if (!folder.empty()) {
        if (void* h = ::dlopen((folder / name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
            return h;
    }
    return ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

void fail(const char* message) {
    HostWindow::unowned().messageBox(message, "Error", SK_MB_OK);
}

// The handles the reader filled become shared owners; the Picture counts as loaded only when its
// bitmap is set.
Picture take(HBITMAP bitmap, void* palette) {
    Picture p;
    p.bitmap.reset(Bitmap::fromHandle(bitmap));
    p.palette.reset(static_cast<Palette*>(palette));
    return p;
}

// Pictures in use, by the identity of the file (so every link and spelling of one file shares one decoded
// picture) and its size and modification time (so a changed file is decoded again); an entry lives as long
// as some object holds its picture.
struct CacheKey {
    dev_t device;
    ino_t inode;
    off_t size;
    // The time is held in nanoseconds (seconds * 1000000000 + nanoseconds), so two writes in the
    // same second still give different keys where the file system records nanoseconds.
    int64_t modifiedNs;
    bool operator<(const CacheKey& o) const {
        return std::tie(device, inode, size, modifiedNs) < std::tie(o.device, o.inode, o.size, o.modifiedNs);
    }
};
struct CacheEntry {
    // Weak pointers let the objects holding a picture decide its life; the cache never keeps one
    // alive.
    std::weak_ptr<Bitmap> bitmap;
    std::weak_ptr<Palette> palette;
    size_t bytes = 0;
};
std::mutex cacheMutex;
std::map<CacheKey, CacheEntry> cache;
size_t budget = ImageReaders::defaultMemoryBudget;

// stat follows symbolic links, so a link and its target give the same key. Anything that is not a
// regular file gives no key.
std::optional<CacheKey> keyOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return CacheKey{st.st_dev, st.st_ino, st.st_size,
                    int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

size_t bytesOf(const Bitmap& bitmap) {
    // A negative height counts as zero bytes.
    return size_t(bitmap.stride()) * size_t(std::max(bitmap.height(), 0));
}

// Drops the entries whose pictures nobody holds any more; the bytes of those still held. Under cacheMutex.
size_t pruneAndCount() {
    size_t total = 0;
    // erase returns the next element, so the walk continues without touching a removed node.
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->second.bitmap.expired()) {
            it = cache.erase(it);
        } else {
            total += it->second.bytes;
            ++it;
        }
    }
    return total;
}

// The reader a file name's last extension names, upper-cased; empty when it names none.
std::string readerOfName(const std::string& path) {
    // Only the last path component is looked at, so a dot in a folder name is ignored.
    // "scan.tar.png" names PNG, and "scan" names nothing.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::map<std::string, std::string> readers = {
        {"PNG", "PNG"}, {"PCX", "PCX"}, {"GIF", "GIF"}, {"PCD", "PCD"}, {"JPG", "JPG"},  {"JPEG", "JPG"},
        {"JPE", "JPG"}, {"BMP", "BMP"}, {"DIB", "BMP"}, {"TIF", "TIF"}, {"TIFF", "TIF"},
    };
    const auto it = readers.find(ext);
    return it == readers.end() ? std::string() : it->second;
}

// The reader the file's first bytes name; empty when they name none.
std::string readerOfContent(const std::string& path) {
    // O_NONBLOCK keeps a FIFO or device from blocking the open; fstat then rejects anything but a
    // regular file before reading.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    unsigned char head[8] = {};
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t n = regular ? ::read(fd, head, sizeof head) : -1;
    ::close(fd);
    // A file shorter than four bytes names no reader.
    if (n < 4)
        return {};
    if (std::memcmp(head, "\x89PNG", 4) == 0)
        return "PNG";
    if (std::memcmp(head, "GIF8", 4) == 0)
        return "GIF";
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return "JPG";
    if (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)
        return "TIF";
    if (head[0] == 'B' && head[1] == 'M')
        return "BMP";
    if (head[0] == 0x0A && head[1] <= 5 && head[2] == 1)
        return "PCX";
    return {};
}

} // namespace

// One pointer per library entry, filled by bind; decode calls them without checking, which relies
// on bind having returned a binding only when all were found.
struct ImageReaders::Entries {
    Init init = nullptr;
    Init initTiff = nullptr;
    Read9 jpg = nullptr;
    Read8 bmp = nullptr;
    Read9 pcd = nullptr;
    Read8 pcx = nullptr;
    Read8 png = nullptr;
    ReadGif gif = nullptr;
    ReadTif tif = nullptr;
};

void ImageReaders::setSearchFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(folderMutex);
    searchFolder = folder;
    folderSet = true;
}

// A failed bind also ends here when its pointer is released, closing whichever libraries it had
// opened.
ImageReaders::~ImageReaders() {
    if (tiff_)
        ::dlclose(tiff_);
    if (general_)
        ::dlclose(general_);
}

std::shared_ptr<ImageReaders> ImageReaders::bind() {
    std::shared_ptr<ImageReaders> r(new ImageReaders);
    r->e_ = std::make_unique<Entries>();
    r->general_ = openLibrary(generalLibrary);
    if (!r->general_) {
        fail("Loading LIB");
        return nullptr;
    }
    r->tiff_ = openLibrary(tiffLibrary);
    if (!r->tiff_) {
        fail("Loading TIF LIB");
        return nullptr;
    }
    // The short-circuit || stops at the first missing entry, so at most one message box appears.
    auto find = [](void* lib, const char* name, auto& slot, const char* message) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(lib, name));
        if (!slot)
            fail(message);
        return slot != nullptr;
    };
    Entries& e = *r->e_;
    if (!find(r->general_, "InitDll", e.init, "Link Init") ||
        !find(r->tiff_, "InitDLL", e.initTiff, "Link Tif Init") ||
        !find(r->general_, "readjpgfile", e.jpg, "Link Read JPG") ||
        !find(r->general_, "readbmpfile", e.bmp, "Link Read BMP") ||
        !find(r->general_, "readpcdfile", e.pcd, "Link Read PCD") ||
        !find(r->general_, "readpcxfile", e.pcx, "Link Read PCX") ||
        !find(r->general_, "readpngfile", e.png, "Link Read PNG") ||
        !find(r->general_, "readgiffile", e.gif, "Link Read GIF") ||
        !find(r->tiff_, "readtiffile", e.tif, "Link Read TIF"))
        return nullptr;
    // The two init entries run once per binding, only after every entry has been found.
    e.init(0, "sprintf");
    e.initTiff(0, "sprintf");
    return r;
}

// A lookup that finds a live entry shares its picture. A stale entry is erased, and the file is
// decoded again.
Picture ImageReaders::load(const std::string& path) const {
    const auto key = keyOf(path);
    if (!key)
        return Picture{}; // no regular file: nothing any reader could read
    {
        std::lock_guard lock(cacheMutex);
        const auto it = cache.find(*key);
        if (it != cache.end()) {
            Picture shared{it->second.bitmap.lock(), it->second.palette.lock()};
            if (shared.bitmap)
                return shared;
            cache.erase(it);
        }
    }
    // Decoding runs outside the lock, so other loads are not held up while a large file is read.
    Picture decoded = decode(path);
    if (!decoded)
        return decoded;
    std::lock_guard lock(cacheMutex);
    const size_t bytes = bytesOf(*decoded.bitmap);
    // For example, with a 1 GiB budget, 1000 MiB already held and a new picture of 30 MiB, the
    // total of 1030 MiB is over the budget. The picture is refused and the decoded copy is
    // released on return.
    if (pruneAndCount() + bytes > budget) {
        ProblemReport::report(path + ": the pictures shown already take the memory pictures may have");
        return Picture{};
    }
    cache[*key] = CacheEntry{decoded.bitmap, decoded.palette, bytes};
    return decoded;
}

void ImageReaders::setMemoryBudget(size_t bytes) {
    std::lock_guard lock(cacheMutex);
    // Zero restores the default budget rather than refusing every picture.
    budget = bytes ? bytes : defaultMemoryBudget;
}

size_t ImageReaders::pictureBytes() {
    std::lock_guard lock(cacheMutex);
    return pruneAndCount();
}

Picture ImageReaders::decode(const std::string& path) const {
    // On a 16-bit screen the readers are asked for 24 bits per pixel.
    int32_t bpp = SystemInfo::screenBitsPerPixel();
    if (bpp == 16)
        bpp = 24;
    const Entries& e = *e_;
    const char* p = path.c_str();
    // A reader name matching no branch leaves the bitmap null, which gives an empty picture.
    auto read = [&](const std::string& reader) {
        HBITMAP bitmap = nullptr;
        void* palette = nullptr;
        if (reader == "PNG")
            e.png(p, bpp, 0, &bitmap, &palette, 0, 0, 0);
        else if (reader == "PCX")
            e.pcx(p, bpp, 0, &bitmap, &palette, 0, 0, 0);
        else if (reader == "GIF")
            e.gif(p, bpp, 0, &bitmap, &palette, 0, 0, 0, 0, 0);
        else if (reader == "PCD")
            e.pcd(p, bpp, 0, 1, &bitmap, &palette, 0, 0, 0);
        else if (reader == "JPG")
            e.jpg(p, bpp, 1, 0, &bitmap, &palette, 0, 0, 1);
        else if (reader == "BMP")
            e.bmp(p, bpp, 0, &bitmap, &palette, 0, 0, 0);
        else if (reader == "TIF")
            e.tif(p, bpp, 0, 0, 100, &bitmap, &palette, 0, 0, 0, 0);
        return take(bitmap, palette);
    };
    // The name's last extension first; then, when it names no reader or its reader fails, the one the
    // file's content names (a picture saved under a wrong extension is still that picture).
    const std::string byName = readerOfName(path);
    if (!byName.empty())
        if (Picture picture = read(byName))
            return picture;
    const std::string byContent = readerOfContent(path);
    // The content's reader is not retried when it is the name's own reader, which has already
    // failed. For example, a JPEG saved as "x.png" fails as PNG and is then read as JPG.
    if (byContent.empty() || byContent == byName)
        return Picture{};
    return read(byContent);
}

} // namespace skrivo
