// The two picture-reader libraries, bound by file name.
#include "objects/ImageReaders.h"

#include "platform/HostWindow.h"
#include "platform/SystemInfo.h"

#include <dlfcn.h>

#include <sys/stat.h>

#include <cctype>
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

std::mutex folderMutex;
std::filesystem::path searchFolder;
bool folderSet = false;

std::filesystem::path ownFolder() {
    std::lock_guard lock(folderMutex);
    if (folderSet)
        return searchFolder;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ownFolder), &info) && info.dli_fname)
        return std::filesystem::path(info.dli_fname).parent_path();
    return {};
}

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

Picture take(HBITMAP bitmap, void* palette) {
    Picture p;
    p.bitmap.reset(Bitmap::fromHandle(bitmap));
    p.palette.reset(static_cast<Palette*>(palette));
    return p;
}

// Pictures in use, by path and file identity; an entry lives as long as some object holds its picture.
struct CacheKey {
    std::string path;
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t modifiedNs;
    bool operator<(const CacheKey& o) const {
        return std::tie(path, device, inode, size, modifiedNs) <
               std::tie(o.path, o.device, o.inode, o.size, o.modifiedNs);
    }
};
struct CacheEntry {
    std::weak_ptr<Bitmap> bitmap;
    std::weak_ptr<Palette> palette;
};
std::mutex cacheMutex;
std::map<CacheKey, CacheEntry> cache;

std::optional<CacheKey> keyOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return CacheKey{path, st.st_dev, st.st_ino, st.st_size,
                    int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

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
    e.init(0, "sprintf");
    e.initTiff(0, "sprintf");
    return r;
}

Picture ImageReaders::load(const std::string& path) const {
    const auto key = keyOf(path);
    if (key) {
        std::lock_guard lock(cacheMutex);
        const auto it = cache.find(*key);
        if (it != cache.end()) {
            Picture shared{it->second.bitmap.lock(), it->second.palette.lock()};
            if (shared.bitmap)
                return shared;
            cache.erase(it);
        }
    }
    Picture decoded = decode(path);
    if (key && decoded) {
        std::lock_guard lock(cacheMutex);
        // Entries whose pictures nobody holds any more go first.
        for (auto it = cache.begin(); it != cache.end();)
            it = it->second.bitmap.expired() ? cache.erase(it) : std::next(it);
        cache[*key] = CacheEntry{decoded.bitmap, decoded.palette};
    }
    return decoded;
}

Picture ImageReaders::decode(const std::string& path) const {
    int32_t bpp = SystemInfo::screenBitsPerPixel();
    if (bpp == 16)
        bpp = 24;
    std::string upper = path;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Entries& e = *e_;
    const char* p = path.c_str();
    Picture result;
    auto read = [&](const char* extension, auto call) {
        if (upper.find(extension) == std::string::npos)
            return;
        HBITMAP bitmap = nullptr;
        void* palette = nullptr;
        call(&bitmap, &palette);
        result = take(bitmap, palette); // a later match replaces an earlier one
    };
    read(".PNG", [&](HBITMAP* b, void** pal) { e.png(p, bpp, 0, b, pal, 0, 0, 0); });
    read(".PCX", [&](HBITMAP* b, void** pal) { e.pcx(p, bpp, 0, b, pal, 0, 0, 0); });
    read(".GIF", [&](HBITMAP* b, void** pal) { e.gif(p, bpp, 0, b, pal, 0, 0, 0, 0, 0); });
    read(".PCD", [&](HBITMAP* b, void** pal) { e.pcd(p, bpp, 0, 1, b, pal, 0, 0, 0); });
    read(".JPG", [&](HBITMAP* b, void** pal) { e.jpg(p, bpp, 1, 0, b, pal, 0, 0, 1); });
    read(".BMP", [&](HBITMAP* b, void** pal) { e.bmp(p, bpp, 0, b, pal, 0, 0, 0); });
    read(".TIF", [&](HBITMAP* b, void** pal) { e.tif(p, bpp, 0, 0, 100, b, pal, 0, 0, 0, 0); });
    return result;
}

} // namespace skrivo
