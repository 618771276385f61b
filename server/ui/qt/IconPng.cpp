// Writes the product icon as a PNG of the given size: velmar_icon_png <size> <file>.
#include "ImagensPrograma.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmar_icon_png <size> <file.png>\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 8 || size > 1024) {
        std::fprintf(stderr, "velmar_icon_png: size must be 8 to 1024\n");
        return 2;
    }
    if (!velmar::iconeProduto(size).save(argv[2], "PNG")) {
        std::fprintf(stderr, "velmar_icon_png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
