/* A plain C host that loads libskrivo32.so with dlopen and uses it only through its exported functions: a set
 * with no window, rectangles, ellipses and highlights, containers in a file and in a buffer, drawing into a
 * memory device context and burning into a bitmap. Exits 0 when everything answered as documented.
 * Usage: skrivo32_dlopen_check <path of libskrivo32.so> <scratch file prefix> */
#include "skrivo32/skrivo32.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* fontconfig leaks a few hundred bytes once while it parses its configuration files (the library's font cache
 * tells LeakSanitizer so, but from inside the library, where the sanitizer does not look). */
const char* __lsan_default_suppressions(void);
const char* __lsan_default_suppressions(void) {
    return "leak:libfontconfig.so\n";
}

static int failures = 0;

#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                         \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

static void* library;

/* A 4 x 4 BMP of one colour (24 bits per pixel, rows bottom-up, each padded to 4 bytes: 12 bytes). */
static int writeBmp(const char* path, unsigned char r, unsigned char g, unsigned char b) {
    unsigned char header[54] = {'B', 'M'};
    const unsigned size = 54 + 4 * 12;
    header[2] = (unsigned char)size;
    header[10] = 54;
    header[14] = 40;
    header[18] = 4;
    header[22] = 4;
    header[26] = 1;
    header[28] = 24;
    header[34] = 48;
    FILE* f = fopen(path, "wb");
    if (!f)
        return 0;
    fwrite(header, 1, sizeof header, f);
    for (int i = 0; i < 16; ++i) {
        const unsigned char pixel[3] = {b, g, r};
        fwrite(pixel, 1, 3, f);
    }
    return fclose(f) == 0;
}

static void* need(const char* name) {
    void* f = dlsym(library, name);
    if (!f) {
        fprintf(stderr, "missing export %s\n", name);
        exit(2);
    }
    return f;
}

#define BIND(name) __typeof__(&name) p##name = (__typeof__(&name))need(#name)

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <libskrivo32.so> <scratch prefix>\n", argv[0]);
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    BIND(InitAnnotation);
    BIND(DestroyAnnotation);
    BIND(IsAnnotation);
    BIND(DrawAnnotation);
    BIND(HardDrawAnnotation);
    BIND(ClearAnnotation);
    BIND(CreateRectangle);
    BIND(CreateEllipse);
    BIND(CreateHilite);
    BIND(CreatePolygon);
    BIND(CreateImage);
    BIND(CreateLabel);
    BIND(CreateNotes);
    BIND(CreateStamp);
    BIND(MouseMon);
    BIND(MenuMsg);
    BIND(SaveAnnotation);
    BIND(LoadAnnotation);
    BIND(StreamSaveAnnotationEx);
    BIND(StreamLoadAnnotation);
    BIND(skCreateMemoryDC);
    BIND(skDeleteDC);
    BIND(skCreateBitmap);
    BIND(skBitmapBits);
    BIND(skBitmapStride);
    BIND(skDeleteBitmap);

    /* Nothing but the documented C functions is visible. */
    CHECK(dlsym(library, "_ZN6skrivo8SetTable8instanceEv") == NULL);

    const int32_t key = 7;
    pInitAnnotation(key, NULL, 0, NULL, "");
    CHECK(pIsAnnotation(key) == 0);

    enum { W = 320, H = 240 };
    uint32_t* pixels = malloc(sizeof(uint32_t) * W * H);
    for (int i = 0; i < W * H; ++i)
        pixels[i] = 0xFFFFFF;
    HDC dc = pskCreateMemoryDC(pixels, W, H, W * 4);
    CHECK(dc != NULL);
    pDrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, dc);

    CHECK(pCreateRectangle(key, 10, 10, 100, 50, 2, 0, 2, 100, 0x0000FF, 0xFFFFFF) == 0);
    CHECK(pCreateEllipse(key, 150, 10, 80, 60, 1, 0, 1, 4, 0x008000, 0xFFFFFF) == 1);
    CHECK(pCreateHilite(key, 10, 150, 200, 30, 0x00FFFF) == 2);
    CHECK(pIsAnnotation(key) == 3);

    char path[4096];
    snprintf(path, sizeof path, "%s.ann", argv[2]);
    remove(path);
    CHECK(pSaveAnnotation(key, 1, path) > 0);
    char buffer[2048];
    buffer[0] = '\0';
    CHECK(pStreamSaveAnnotationEx(key, 1, buffer, 16) == -1); /* does not fit: untouched */
    CHECK(buffer[0] == '\0');
    const int32_t length = pStreamSaveAnnotationEx(key, 1, buffer, (int32_t)sizeof buffer);
    CHECK(length > 0 && (size_t)length == strlen(buffer));

    pClearAnnotation(key);
    CHECK(pIsAnnotation(key) == 0);
    CHECK(pLoadAnnotation(key, 1, path) == 3);
    CHECK(pStreamLoadAnnotation(key, 1, buffer) == 6);
    CHECK(pLoadAnnotation(key, 1, path) == 3);
    remove(path);

    pDrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, dc);
    CHECK((pixels[10 * W + 50] & 0xFFFFFF) == 0xFF0000);   /* red outline: COLORREF 0x0000FF as B,G,R bytes */
    CHECK((pixels[30 * W + 50] & 0xFFFFFF) == 0xFF0000);   /* opaque fill */
    CHECK((pixels[160 * W + 100] & 0xFFFFFF) == 0xFFFF00); /* yellow highlight over white */
    CHECK((pixels[220 * W + 300] & 0xFFFFFF) == 0xFFFFFF);

    HBITMAP bitmap = pskCreateBitmap(W, H, 32);
    pHardDrawAnnotation(key, bitmap);
    const uint32_t* bits = pskBitmapBits(bitmap);
    CHECK((bits[30 * (pskBitmapStride(bitmap) / 4) + 50] & 0xFFFFFF) == 0xFF0000);
    pskDeleteBitmap(bitmap);

    /* A line drawn with the mouse (menu id 3 starts it), and a polygon by program. */
    pMenuMsg(key, 3);
    pMouseMon(key, SK_WM_LBUTTONDOWN, 0, (20 << 16) | 20);
    pMouseMon(key, SK_WM_MOUSEMOVE, 0, (40 << 16) | 60);
    pMouseMon(key, SK_WM_LBUTTONUP, 0, (60 << 16) | 100);
    CHECK(pIsAnnotation(key) == 4);
    const int32_t xs[] = {200, 300, 250}, ys[] = {100, 100, 200};
    CHECK(pCreatePolygon(key, xs, ys, 3, 1, 0, 2, 100, 0x0000FF, 0xFFFFFF) == 4);
    pDrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, dc);
    CHECK((pixels[150 * W + 250] & 0xFFFFFF) == 0xFF0000); /* inside the filled polygon */

    /* The text, image and stamp kinds: a picture read by the reader library next to the library. */
    pClearAnnotation(key);
    char picture[4096];
    snprintf(picture, sizeof picture, "%s-green.bmp", argv[2]);
    CHECK(writeBmp(picture, 0, 255, 0));
    CHECK(pCreateImage(key, 10, 10, 40, 40, 0xFF, picture) == 0);
    CHECK(pCreateLabel(key, "Label", 100, 10, 80, 30, 0x00FFFF, 0x00FFFF, 0, "Arial", 16) == 1);
    CHECK(pCreateNotes(key, "two\nlines", 200, 10, 100, 80, 0x00FFFF, 0x00FFFF, 0, "Arial", 16) == 2);
    CHECK(pCreateStamp(key, 10, 150, "NO SUCH STAMP") == 3);
    for (int i = 0; i < W * H; ++i)
        pixels[i] = 0xFFFFFF;
    pDrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, dc);
    CHECK((pixels[30 * W + 30] & 0xFFFFFF) == 0x00FF00);  /* the picture, stretched */
    CHECK((pixels[12 * W + 105] & 0xFFFFFF) == 0xFFFF00); /* the label's box */
    remove(picture);
    snprintf(path, sizeof path, "%s-kinds.ann", argv[2]);
    CHECK(pSaveAnnotation(key, 1, path) > 0);
    CHECK(pLoadAnnotation(key, 1, path) == 4);
    remove(path);

    pDestroyAnnotation(key);
    CHECK(pIsAnnotation(key) == 0);
    pskDeleteDC(dc);
    free(pixels);
    dlclose(library);
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    else
        printf("skrivo32 loaded and used through its exports: all checks passed\n");
    return failures ? 1 : 0;
}
