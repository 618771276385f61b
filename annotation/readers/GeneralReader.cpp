// libskrivo32-reader.so: the general picture reader (BMP, JPEG, GIF, PCX, PNG, PCD) with the entry points
// and argument lists the annotation library binds by name. Arguments this reader does not need are accepted
// and ignored; "bits per pixel" is always answered with a 32-bit bitmap.
#include "MagickDecoder.h"

using skrivo::readers::decode;

extern "C" {

__attribute__((visibility("default"))) int32_t InitDll(int32_t, const char*) {
    return skrivo::readers::initialize();
}

__attribute__((visibility("default"))) int32_t
readbmpfile(const char* path, int32_t, int32_t, HBITMAP* bitmap, void** palette, int32_t, int32_t, int32_t) {
    return decode(path, "BMP", bitmap, palette);
}

__attribute__((visibility("default"))) int32_t
readpcxfile(const char* path, int32_t, int32_t, HBITMAP* bitmap, void** palette, int32_t, int32_t, int32_t) {
    return decode(path, "PCX", bitmap, palette);
}

__attribute__((visibility("default"))) int32_t
readpngfile(const char* path, int32_t, int32_t, HBITMAP* bitmap, void** palette, int32_t, int32_t, int32_t) {
    return decode(path, "PNG", bitmap, palette);
}

__attribute__((visibility("default"))) int32_t readjpgfile(const char* path, int32_t, int32_t, int32_t,
                                                           HBITMAP* bitmap, void** palette, int32_t, int32_t,
                                                           int32_t) {
    return decode(path, "JPEG", bitmap, palette);
}

__attribute__((visibility("default"))) int32_t readpcdfile(const char* path, int32_t, int32_t, int32_t,
                                                           HBITMAP* bitmap, void** palette, int32_t, int32_t,
                                                           int32_t) {
    return decode(path, "PCD", bitmap, palette);
}

// The two further arguments: the frame wanted (only the first is decoded) and a reserved value.
__attribute__((visibility("default"))) int32_t readgiffile(const char* path, int32_t, int32_t,
                                                           HBITMAP* bitmap, void** palette, int32_t, int32_t,
                                                           int32_t, int32_t /*frame*/, int32_t /*reserved*/) {
    return decode(path, "GIF", bitmap, palette);
}

} // extern "C"
