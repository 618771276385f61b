// Measures, in one run, on a 100-page container whose pages hold 300 objects of all twelve kinds (25 of each;
// the images refer to one 1024 x 768 PNG): reading one page into a set with the pictures and without them
// (images replaced by rectangles), LoadAnnotation of one page from the container file, and DrawAnnotation of
// one page at 1920 x 1080 against drawing the same objects one by one on the same context (the cost of the
// set around the objects' own drawing). Prints medians and ends with the BENCH line.
#include "objects/ImageReaders.h"
#include "platform/DeviceContext.h"
#include "service/Container.h"
#include "service/ContainerFile.h"
#include "service/SetTable.h"
#include "skrivo32/skrivo32.h"

#include <Magick++.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <time.h>

using namespace skrivo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// The set handle every call uses; 300 objects per page over twelve kinds (i % 12) gives 25 of
// each, and pages 0 to 99 make the 100-page container.
constexpr int32_t key = 1, pages = 100, perPage = 300, W = 1920, H = 1080;

// Builds one page as perPage records, each prefixed by its length plus one for the newline and a
// space; e.g. a 23-character "[HILITE] ..." record becomes "24 [HILITE] ...\n". The seed makes
// each page reproducible and different from the others.
std::string pageText(uint32_t seed, const std::string& picture, bool images) {
    uint32_t s = seed;
    // Linear congruential step; the low 8 bits are dropped before the modulo, and the result is
    // returned as decimal text ready to splice into a record.
    auto next = [&](uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return std::to_string((s >> 8) % n);
    };
    std::string page;
    for (int i = 0; i < perPage; ++i) {
        // Only x and y are random, within W - 250 and H - 200; w cycles 40 to 189 and h 30 to 129
        // by index.
        const std::string x = next(W - 250), y = next(H - 200), w = std::to_string(40 + i % 150),
                          h = std::to_string(30 + i % 100);
        std::string r;
        switch (i % 12) {
        case 0:
            r = "[RECTANGLE] " + x + " " + y + " " + w + " " + h + " 2 0 1 100 FF FFFFFF";
            break;
        case 1:
            r = "[HILITE] " + x + " " + y + " " + w + " " + h + " FFFF";
            break;
        case 2:
            r = "[LINE] " + x + " " + y + " " + w + " " + h + " 1 0 FF00";
            break;
        case 3:
            r = "[POINTER] " + x + " " + y + " " + w + " " + h + " 2 0 FF";
            break;
        case 4:
            r = "[ELLIPSE] " + x + " " + y + " " + w + " " + h + " 1 0 2 4 FF0000 FFFFFF";
            break;
        case 5:
            // Three points follow, each after a \a separator; here w and h serve as the second
            // point's coordinates and the third point is fixed.
            r = "[POLYLINE] 3 1 0 FF\a " + x + " " + y + " \a " + w + " " + h + " \a 300 300 ";
            break;
        case 6:
            r = "[FREEHAND] 3 1 0 FF\a " + x + " " + y + " \a " + w + " " + h + " \a 310 300 ";
            break;
        case 7:
            r = "[POLYGON] 3 1 0 2 100 FF C0C0C0\a " + x + " " + y + " \a " + w + " " + h + " \a 200 400 ";
            break;
        case 8:
            // Without images the image record becomes a rectangle over the same box, so the two
            // containers differ only in these 25 records per page.
            r = images ? "[IMAGE] " + x + " " + y + " " + w + " " + h + " FF " + picture
                       : "[RECTANGLE] " + x + " " + y + " " + w + " " + h + " 1 0 1 100 0 FFFFFF";
            break;
        case 9:
            r = "[LABEL] 0 " + x + " " + y + " " + w +
                " 20 8000FF 8000FF 0 16 0 0 0 0 0 0 0 0 0 0 0 0 \aArial\aLabel";
            break;
        case 10:
            r = "[NOTES] 0 " + x + " " + y + " " + w + " " + h +
                " FFFF FFFF 0 16 0 0 0 0 0 0 0 0 0 0 0 0 \aArial\aA note\x01with two lines";
            break;
        default:
            // Names APPROVED, the one entry of the stamp library written in main.
            r = "[STAMP] " + x + " " + y + " \aAPPROVED\aApproved 03/14/2024";
            break;
        }
        page += std::to_string(r.size() + 1) + " " + r + "\n";
    }
    return page;
}

// Entry p holds page p built from seed p.
std::string container(const std::string& picture, bool images) {
    Container::Entries entries;
    for (int32_t p = 0; p < pages; ++p)
        entries.push_back(Container::Entry{p, pageText(uint32_t(p), picture, images)});
    return Container::build(entries);
}

// Wall-clock median: times are sorted and element size / 2 taken, so 7 runs give the 4th fastest
// and a single run gives its own time.
template <typename F>
double medianMs(int runs, F work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median processor time of this thread per run: what the work costs whatever else the machine runs.
template <typename F>
double medianProcessorMs(int runs, F work) {
    // Thread processor time in milliseconds: seconds × 1000 plus nanoseconds / 1e6.
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = now();
        work();
        times.push_back(now() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    // The process id keeps concurrent runs from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("skrivo_kinds_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Magick::InitializeMagick(nullptr);
    const std::string picture = (dir / "picture.png").string();
    {
        // One picture written once; every [IMAGE] record names this path.
        Magick::Image image(Magick::Geometry(1024, 768), Magick::Color("orange"));
        image.write(picture);
    }
    const std::string library = (dir / "stamps.lib").string();
    std::ofstream(library) << "1\n1 APPROVED\aApproved %D\aArial\aFF 20 0 0 0 700 0 0 0 0 0 0 0 0\n";
    // No window: all drawing here goes to a device context over a pixel buffer.
    InitAnnotation(key, nullptr, 0, nullptr, library.c_str());

    const std::string withImages = container(picture, true);
    const std::string withoutImages = container(picture, false);
    int32_t loaded = 0;
    // Each run clears the set first so every load reads into an empty set; page 50 is read.
    const double loadMs = medianMs(7, [&] {
        ClearAnnotation(key);
        loaded = StreamLoadAnnotation(key, 50, withImages.c_str());
    });
    // The figures count only if all 300 objects of the page were read.
    if (loaded != perPage) {
        std::fprintf(stderr, "read %d objects instead of %d\n", loaded, perPage);
        return 1;
    }
    const double loadNoImagesMs = medianMs(21, [&] {
        ClearAnnotation(key);
        StreamLoadAnnotation(key, 50, withoutImages.c_str());
    });
    const std::string file = (dir / "pages.ann").string();
    // Only the image-free container goes to the file, so the file figure leaves out picture
    // decoding.
    if (!ContainerFile::write(file, withoutImages)) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        return 1;
    }
    const double filePageMs = medianMs(21, [&] { LoadAnnotation(key, 50, file.c_str()); });
    // The same work measured in thread processor time, for comparison with the elapsed figure when
    // the machine is busy.
    const double filePageProcessorMs = medianProcessorMs(21, [&] { LoadAnnotation(key, 50, file.c_str()); });

    ClearAnnotation(key);
    // Page 50 with its images is reloaded for the drawing comparison.
    StreamLoadAnnotation(key, 50, withImages.c_str());
    std::vector<uint32_t> pixels(size_t(W) * H, 0xFFFFFF);
    // White pixels at 32 bits each, so a row is W × 4 bytes.
    auto dc = DeviceContext::overPixels(pixels.data(), W, H, W * 4);
    // A first untimed draw before the measured runs.
    DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, dc->handle());
    // The set is reached directly so its objects can be drawn without DrawAnnotation around them.
    AnnotationSet& set = *SetTable::instance().find(key);
    std::vector<double> ratios;
    double ours = 0, direct = 0;
    const int runs = 11;
    // Each run times both ways once and keeps their ratio; e.g. 12 ms against 10 ms gives 1.2, the
    // limit of the goal. The median of the ratios is reported, and the sums give the averages.
    for (int i = 0; i < runs; ++i) {
        const double a = medianMs(1, [&] { DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, dc->handle()); });
        const double b = medianMs(1, [&] {
            for (const auto& entry : set.objects())
                entry.object->Draw(dc.get());
        });
        ours += a;
        direct += b;
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[ratios.size() / 2];

    // The set and the temporary files are gone before anything is printed.
    DestroyAnnotation(key);
    fs::remove_all(dir);
    std::printf(
        "container: %d pages of %d objects of all twelve kinds, %zu characters (%zu without images)\n", pages,
        perPage, withImages.size(), withoutImages.size());
    std::printf("read one page with 25 images of 1024 x 768: %.3f ms (goal < 20 ms)\n", loadMs);
    std::printf("read one page without images: %.3f ms (goal < 1 ms)\n", loadNoImagesMs);
    double load[3] = {0, 0, 0};
    // The one-minute load average is printed next to the file figures so that a slow elapsed time
    // on a busy machine can be told apart.
    getloadavg(load, 3);
    std::printf(
        "LoadAnnotation of one page from the file: %.3f ms (goal < 2 ms), processor time %.3f ms (load "
        "average %.2f)\n",
        filePageMs, filePageProcessorMs, load[0]);
    std::printf("draw one page at %d x %d: %.3f ms, the objects one by one: %.3f ms, median ratio %.3f (goal "
                "<= 1.2)\n",
                W, H, ours / runs, direct / runs, ratio);
    std::printf("BENCH skrivo-kinds load_ms=%.3f load_noimg_ms=%.3f file_page_ms=%.3f file_page_cpu_ms=%.3f "
                "draw_ratio=%.3f\n",
                loadMs, loadNoImagesMs, filePageMs, filePageProcessorMs, ratio);
    return 0;
}
