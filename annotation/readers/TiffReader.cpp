// libskrivo32-tiff.so: the TIFF reader (the first page of a multi-page file), with the entry points and
// argument lists the annotation library binds by name.
#include "MagickDecoder.h"

extern "C" {

__attribute__((visibility("default"))) int32_t InitDLL(int32_t, const char*) {
    return skrivo::readers::initialize();
}

// The further argument: the page wanted (only the first is decoded).
__attribute__((visibility("default"))) int32_t readtiffile(const char* path, int32_t, int32_t, int32_t,
                                                           int32_t, HBITMAP* bitmap, void** palette, int32_t,
                                                           int32_t, int32_t, int32_t /*page*/) {
    return skrivo::readers::decode(path, "TIFF", bitmap, palette);
}

} // extern "C"
