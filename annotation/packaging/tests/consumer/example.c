/* Creates two annotations, saves them as page 0 of a container file, reads them back and burns them
 * into a white bitmap. Usage: example [container-file] */
#include <skrivo32/skrivo32.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "page.ann";
    const int32_t key = 1;

    InitAnnotation(key, NULL, 0, NULL, ""); /* no window: nothing is shown, questions answer Cancel */
    CreateRectangle(key, 20, 20, 60, 40, 3, 0, 1, 100, 0x0000FF, 0xFFFFFF); /* red frame, not filled */
    CreateHilite(key, 10, 70, 80, 15, 0x00FFFF);                            /* yellow highlight */
    if (SaveAnnotation(key, 0, path) <= 0) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }

    ClearAnnotation(key);
    const int32_t count = LoadAnnotation(key, 0, path);

    HBITMAP bitmap = skCreateBitmap(100, 100, 32); /* bytes blue, green, red, unused per pixel */
    unsigned char* bits = skBitmapBits(bitmap);
    const int32_t stride = skBitmapStride(bitmap);
    memset(bits, 0xFF, (size_t)stride * 100); /* a white page */
    HardDrawAnnotation(key, bitmap);

    const unsigned char* frame = bits + 40 * stride + 21 * 4;     /* on the rectangle's left side */
    const unsigned char* highlight = bits + 75 * stride + 50 * 4; /* inside the highlight */
    const int ok = count == 2 && frame[0] == 0 && frame[1] == 0 && frame[2] == 255 && highlight[0] == 0 &&
                   highlight[1] == 255 && highlight[2] == 255;
    printf("%d objects read back; frame %02X%02X%02X, highlight %02X%02X%02X\n", count, frame[2], frame[1],
           frame[0], highlight[2], highlight[1], highlight[0]);

    skDeleteBitmap(bitmap);
    DestroyAnnotation(key);
    return ok ? 0 : 1;
}
