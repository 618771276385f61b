// Measures, in one run, PDF export of annotated 1920 x 1080 pages holding 300 objects of all twelve kinds
// (25 of each; the images and image-free kinds drawn as they are on the screen): one page through
// skExportPdf, and a 20-page document through skExportPdfPages from a container file, its pages each a
// picture of its own as a real document's are (and, apart, with one picture behind every page). Prints the
// medians of the elapsed time and of the process's processor time (on a shared machine the second says
// what the export costs, the first what it took) with the load average, and ends with the BENCH line of
// the elapsed times.
#include "skrivo32/skrivo32.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int32_t key = 1, perPage = 300, W = 1920, H = 1080, docPages = 20;

void writePicture(const std::string& path, int w, int h, double r, double g, double b, int variant = 0) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    // Some structure, so that the picture does not compress to nothing.
    for (int i = 0; i < 200; ++i) {
        cairo_set_source_rgb(cr, (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0);
        cairo_arc(cr, (i * 97 + variant * 31) % w, (i * 53 + variant * 17) % h, 5 + i % 40, 0, 6.3);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// 300 objects, 25 of each kind, spread over the page.
void fill(uint32_t seed, const std::string& stampPicture) {
    uint32_t s = seed;
    auto next = [&](int32_t n) {
        s = s * 1664525u + 1013904223u;
        return int32_t((s >> 8) % uint32_t(n));
    };
    for (int i = 0; i < perPage; ++i) {
        const int32_t x = next(W - 250), y = next(H - 200), w = 40 + i % 150, h = 30 + i % 100;
        const int32_t xs[] = {x, x + w / 2, x + w, x + w / 3}, ys[] = {y, y + h, y + h / 2, y + h / 3};
        switch (i % 12) {
        case 0:
            CreateRectangle(key, x, y, w, h, 2, 0, 1, 100, 0xFF, 0xFFFFFF);
            break;
        case 1:
            CreateHilite(key, x, y, w, h, 0xFFFF);
            break;
        case 2:
            CreateLine(key, x, y, x + w, y + h, 1, 0, 0xFF00);
            break;
        case 3:
            CreatePointer(key, x, y, x + w, y + h, 2, 0, 0xFF);
            break;
        case 4:
            CreateEllipse(key, x, y, w, h, 1, 0, 2, 4, 0xFF0000, 0xFFFFFF);
            break;
        case 5:
            CreatePolyline(key, xs, ys, 4, 1, 0, 0xFF);
            break;
        case 6:
            CreateFreehand(key, xs, ys, 4, 1, 0, 0xFF);
            break;
        case 7:
            CreatePolygon(key, xs, ys, 4, 1, 0, 2, 100, 0xFF, 0xC0C0C0);
            break;
        case 8:
            CreateImage(key, x, y, w, h, 0xFF, stampPicture.c_str());
            break;
        case 9:
            CreateLabel(key, "Label", x, y, w, 20, 0x8000FF, 0x8000FF, 0, "Arial", 16);
            break;
        case 10:
            CreateNotes(key, "A note\nwith two lines", x, y, w, h, 0xFFFF, 0xFFFF, 0, "Arial", 16);
            break;
        default:
            CreateStamp(key, x, y, "APPROVED");
            break;
        }
    }
}

struct Times {
    double elapsedMs;
    double processorMs;
};

double processorNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <typename F>
Times medians(int runs, F work) {
    std::vector<double> elapsed, processor;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double startCpu = processorNow();
        if (!work()) {
            std::fprintf(stderr, "export failed\n");
            std::exit(1);
        }
        processor.push_back(processorNow() - startCpu);
        elapsed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(elapsed.begin(), elapsed.end());
    std::sort(processor.begin(), processor.end());
    return {elapsed[elapsed.size() / 2], processor[processor.size() / 2]};
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("skrivo_pdf_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string page = (dir / "page.png").string(), small = (dir / "small.png").string();
    writePicture(page, W, H, 0.95, 0.95, 0.9);
    writePicture(small, 160, 120, 0.3, 0.6, 0.9);
    const std::string library = (dir / "stamps.lib").string();
    std::ofstream(library) << "1\n1 APPROVED\aApproved %D\aArial\aFF 20 0 0 0 700 0 0 0 0 0 0 0 0\n";
    InitAnnotation(key, nullptr, 0, nullptr, library.c_str());

    const std::string container = (dir / "doc.ann").string();
    for (int32_t p = 0; p < docPages; ++p) {
        ClearAnnotation(key);
        fill(uint32_t(p + 1), small);
        SaveAnnotation(key, p, container.c_str());
    }
    ClearAnnotation(key);
    fill(7, small);

    const std::string out = (dir / "out.pdf").string();
    const Times pageTimes = medians(9, [&] { return skExportPdf(key, page.c_str(), out.c_str(), 0) == 0; });
    const auto pageBytes = fs::file_size(out);
    // The same page without its picture: what the annotations cost apart from the picture's image.
    const Times overlayTimes =
        medians(9, [&] { return skExportPdf(key, page.c_str(), out.c_str(), 1) == 0; });

    std::vector<std::string> pictures;
    for (int32_t p = 0; p < docPages; ++p) {
        pictures.push_back((dir / ("page" + std::to_string(p) + ".png")).string());
        writePicture(pictures.back(), W, H, 0.95, 0.95 - p * 0.01, 0.9, p + 1);
    }
    const auto exportDocument = [&](const std::vector<std::string>& paths) {
        std::vector<const char*> arguments;
        for (const std::string& p : paths)
            arguments.push_back(p.c_str());
        return medians(3, [&] {
            return skExportPdfPages(key, container.c_str(), arguments.data(), docPages, out.c_str(), 0) == 0;
        });
    };
    const Times docTimes = exportDocument(pictures);
    const auto docBytes = fs::file_size(out);
    const Times samePictureTimes = exportDocument(std::vector<std::string>(docPages, page));
    const auto samePictureBytes = fs::file_size(out);

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("one %dx%d page with %d objects: %.1f ms elapsed, %.1f ms processor (%ju bytes)\n", W, H,
                perPage, pageTimes.elapsedMs, pageTimes.processorMs, uintmax_t(pageBytes));
    std::printf("the same page without its picture: %.1f ms elapsed, %.1f ms processor\n",
                overlayTimes.elapsedMs, overlayTimes.processorMs);
    std::printf("%d such pages, each its own picture, from a container: %.1f ms elapsed, %.1f ms processor "
                "(%ju bytes)\n",
                docPages, docTimes.elapsedMs, docTimes.processorMs, uintmax_t(docBytes));
    std::printf("%d such pages, one picture behind all: %.1f ms elapsed, %.1f ms processor (%ju bytes)\n",
                docPages, samePictureTimes.elapsedMs, samePictureTimes.processorMs,
                uintmax_t(samePictureBytes));
    std::printf("BENCH skrivo-pdf page_300_ms=%.1f doc_20_ms=%.1f doc_20_one_picture_ms=%.1f\n",
                pageTimes.elapsedMs, docTimes.elapsedMs, samePictureTimes.elapsedMs);
    DestroyAnnotation(key);
    fs::remove_all(dir);
    return 0;
}
