// Measures, in one run: reading one 300-object page of a 100-page container into a set, saving one page into
// that container, and DrawAnnotation of 300 box objects on 1920 x 1080 against the platform layer drawing
// the same shapes directly. Prints medians and ends with the BENCH line.
#include "platform/DeviceContext.h"
#include "platform/Resources.h"
#include "platform/SavedDCState.h"
#include "service/Container.h"
#include "skrivo32/skrivo32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace skrivo;
using Clock = std::chrono::steady_clock;

namespace {

// One set, under key 1, serves every step; the container pages are numbered 0 to 99, and W x H is
// the 1920 x 1080 drawing area.
constexpr int32_t key = 1, pages = 100, perPage = 300, W = 1920, H = 1080;

struct Shape {
    // create maps 0, 1 and 2 to CreateRectangle, CreateEllipse and CreateHilite.
    int kind; // 0 rectangle, 1 ellipse, 2 highlight
    int32_t x, y, w, h, pen, style, mode, hatch;
    COLORREF fore, back;
};

std::vector<Shape> makeShapes(uint32_t seed) {
    uint32_t s = seed;
    // A linear congruential generator, so one seed always gives the same 300 shapes; dropping the
    // low 8 bits and taking the remainder gives 0 to n - 1.
    auto next = [&](uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return static_cast<int32_t>((s >> 8) % n);
    };
    std::vector<Shape> out;
    for (int i = 0; i < perPage; ++i) {
        Shape sh{};
        sh.kind = i % 3;
        // The ranges keep every box inside the frame: x is at most 1719 and w at most 199, so the
        // right edge is at most 1918 of 1920; y is at most 929 and h at most 149, so the bottom is
        // at most 1078 of 1080.
        sh.x = next(W - 200);
        sh.y = next(H - 150);
        sh.w = 20 + next(180);
        sh.h = 20 + next(130);
        sh.pen = 1 + next(3);
        sh.style = 0;
        sh.mode = 1 + next(2);
        // About one shape in three gets hatch 0 to 5; 100 is the no-hatch value that drawDirect
        // tests for. The conditional draws one or two numbers, which shifts every later value.
        sh.hatch = next(3) == 0 ? next(6) : 100;
        sh.fore = static_cast<COLORREF>(next(0xFFFFFF));
        sh.back = 0xC0FFFF;
        out.push_back(sh);
    }
    return out;
}

void create(const std::vector<Shape>& shapes) {
    for (const Shape& s : shapes) {
        if (s.kind == 0)
            CreateRectangle(key, s.x, s.y, s.w, s.h, s.pen, s.style, s.mode, s.hatch, s.fore, s.back);
        else if (s.kind == 1)
            CreateEllipse(key, s.x, s.y, s.w, s.h, s.pen, s.style, s.mode, s.hatch, s.fore, s.back);
        else
            CreateHilite(key, s.x, s.y, s.w, s.h, s.back);
    }
}

// The same shapes straight on the platform layer, with the pens and brushes the objects would choose.
void drawDirect(DeviceContext& dc, const std::vector<Shape>& shapes) {
    for (const Shape& s : shapes) {
        // Restores the DC's state at the end of each shape, so one shape's pen, brush, clip and
        // background settings do not carry into the next.
        SavedDCState saved(dc);
        dc.setClipRect(RECT{0, 0, W, H});
        if (s.kind == 2) {
            dc.selectBrush(Brush::solid(s.back));
            // The rectangle's right and bottom are one past the box, so the fill covers x to x + w
            // and y to y + h inclusive.
            dc.patBlt(RECT{s.x, s.y, s.x + s.w + 1, s.y + s.h + 1}, RasterOp::MaskPen);
            continue;
        }
        dc.selectBrush(s.hatch != 100 ? Brush::hatchedOrSolid(s.hatch, s.fore)
                                      : (s.mode == 2 ? Brush::solid(s.fore) : Brush::hollow()));
        dc.selectPen(Pen{PenStyle::Solid, s.pen, s.fore});
        dc.setBkMode(s.mode == 2 ? BackgroundMode::Opaque : BackgroundMode::Transparent);
        dc.setBkColor(s.back);
        if (s.kind == 0)
            dc.rectangle(s.x, s.y, s.x + s.w, s.y + s.h);
        else
            dc.ellipse(s.x, s.y, s.x + s.w, s.y + s.h);
    }
}

template <typename F>
double medianMs(int runs, F work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // With an odd run count this is the middle time, e.g. the 26th of 51; with one run it is that
    // run's time.
    return times[times.size() / 2];
}

} // namespace

int main() {
    InitAnnotation(key, nullptr, 0, nullptr, "");

    // The 100-page container, each page 300 mixed box objects.
    std::vector<char> buffer(1);
    for (int32_t p = 0; p < pages; ++p) { // page numbers 0 to 99: 100 and above cannot be stored
        ClearAnnotation(key);
        create(makeShapes(uint32_t(p)));
        // Each page adds room for 64 characters per object plus 1024. The zero fill keeps the text
        // terminated after the copied pages, and a length of zero or less stops the build.
        std::vector<char> next(buffer.size() + 64 * perPage + 1024, '\0');
        std::copy(buffer.begin(), buffer.end(), next.begin());
        buffer.swap(next);
        const int32_t length = StreamSaveAnnotationEx(key, p, buffer.data(), int32_t(buffer.size()));
        if (length <= 0) {
            std::fprintf(stderr, "could not build the container: page %d, %d objects, result %d\n", p,
                         IsAnnotation(key), length);
            return 1;
        }
    }
    // The container's length is counted up to its first zero character.
    const size_t containerLength = std::string_view(buffer.data()).size();

    int32_t loaded = 0;
    const double readMs = medianMs(51, [&] {
        ClearAnnotation(key);
        // Page 50 is read; the check below wants exactly its 300 objects.
        loaded = StreamLoadAnnotation(key, 50, buffer.data());
    });
    if (loaded != perPage) {
        std::fprintf(stderr, "read %d objects instead of %d\n", loaded, perPage);
        return 1;
    }

    std::vector<char> work(buffer.size() + 65536);
    const double saveMs = medianMs(51, [&] {
        // Copying the built container back before each run makes every save start from the same
        // text.
        std::copy(buffer.begin(), buffer.end(), work.begin());
        StreamSaveAnnotationEx(key, 50, work.data(), int32_t(work.size()));
    });

    ClearAnnotation(key);
    const std::vector<Shape> shapes = makeShapes(7);
    create(shapes);
    std::vector<uint32_t> pixels(size_t(W) * H, 0xFFFFFF);
    // The stride is 4 bytes per 32-bit pixel, W * 4 per row.
    auto dc = DeviceContext::overPixels(pixels.data(), W, H, W * 4);
    const int runs = 21;
    double ours = 0, direct = 0;
    // Interleaved so that both see the same machine load.
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        // Each pair times one draw of each kind; the ratio's median over 21 pairs is reported,
        // beside the mean times.
        const double a = medianMs(1, [&] { DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, dc->handle()); });
        const double b = medianMs(1, [&] { drawDirect(*dc, shapes); });
        ours += a;
        direct += b;
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[ratios.size() / 2];

    DestroyAnnotation(key);
    std::printf("container: %d pages of %d objects, %zu characters\n", pages, perPage, containerLength);
    std::printf("read one page into a set: %.3f ms (goal < 1 ms)\n", readMs);
    std::printf("save one page into the container: %.3f ms\n", saveMs);
    std::printf(
        "draw 300 box objects: %.3f ms, platform directly: %.3f ms, median ratio %.3f (goal <= 1.2)\n",
        ours / runs, direct / runs, ratio);
    std::printf("BENCH skrivo-core read_ms=%.3f save_ms=%.3f draw_ratio=%.3f\n", readMs, saveMs, ratio);
    return 0;
}
