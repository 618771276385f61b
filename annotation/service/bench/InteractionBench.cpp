// Dragging one selected object across a 1920 x 1080 view that holds 300 mixed objects: the time of each
// mouse-move message through MouseMon, including the host's repaint (through DrawAnnotation) of whatever
// the message invalidated. Prints the median and the 99th percentile, and the release with its repaint, and
// ends with the BENCH line.
#include "skrivo32/skrivo32.h"
#include "testing/TestHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t key = 1, W = 1920, H = 1080, objects = 300;

int32_t lParam(int32_t x, int32_t y) {
    return int32_t(uint32_t(y) << 16 | uint32_t(x));
}

void createMixed() {
    uint32_t s = 12345;
    auto next = [&](uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return static_cast<int32_t>((s >> 8) % n);
    };
    for (int i = 0; i < objects - 1; ++i) {
        const int32_t x = next(W - 200), y = next(H - 150), w = 20 + next(180), h = 20 + next(130);
        const int32_t xs[] = {x, x + w, x + w / 2, x + w / 3}, ys[] = {y, y + h / 2, y + h, y + h / 3};
        switch (i % 8) {
        case 0:
            CreateRectangle(key, x, y, w, h, 1 + next(3), 0, 1 + next(2), 100, 0xFF0000, 0xFFFFFF);
            break;
        case 1:
            CreateEllipse(key, x, y, w, h, 1 + next(3), 0, 1, next(2) ? 100 : 2, 0x00FF00, 0xFFFFFF);
            break;
        case 2:
            CreateHilite(key, x, y, w, h, 0x00FFFF);
            break;
        case 3:
            CreateLine(key, x, y, x + w, y + h, 1 + next(3), 0, 0);
            break;
        case 4:
            CreatePointer(key, x, y, x + w, y + h, 2, 0, 0xFF);
            break;
        case 5:
            CreatePolyline(key, xs, ys, 4, 2, 0, 0x808080);
            break;
        case 6:
            CreateFreehand(key, xs, ys, 4, 1, 0, 0x800000);
            break;
        default:
            CreatePolygon(key, xs, ys, 4, 1, 0, 2, 100, 0x008000, 0xFFFFFF);
            break;
        }
    }
    // The object to drag, on top: a filled rectangle.
    CreateRectangle(key, 100, 500, 160, 100, 2, 0, 2, 100, 0x0000FF, 0xFFFFFF);
}

int32_t repaints = 0;

// The host's paint handler: the invalidated area is cleared and everything drawn again.
void repaint(skrivo::testing::TestHost& host) {
    if (host.invalidations.empty())
        return;
    ++repaints;
    host.invalidations.clear();
    host.fill(0xFFFFFF);
    DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, nullptr);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main() {
    skrivo::testing::TestHost host(W, H);
    InitAnnotation(key, host.hwnd(), 0, nullptr, "");
    DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, nullptr);
    createMixed();
    repaint(host);

    // Select the rectangle, then drag it across the view and back, 3400 moves of one or two pixels.
    MouseMon(key, SK_WM_LBUTTONDOWN, 0, lParam(180, 550));
    MouseMon(key, SK_WM_LBUTTONUP, 0, lParam(180, 550));
    repaint(host);
    MouseMon(key, SK_WM_LBUTTONDOWN, 0, lParam(180, 550));
    std::vector<double> moves;
    const std::vector<uint32_t> before = host.pixels();
    repaints = 0;
    bool bandSeen = false;
    int32_t x = 180, y = 550;
    for (int i = 0; i < 3400; ++i) {
        x += i < 1700 ? 1 : -1;
        y = 550 + (i % 200 < 100 ? i % 100 : 100 - i % 100) / 2;
        const auto start = Clock::now();
        MouseMon(key, SK_WM_MOUSEMOVE, 0, lParam(x, y));
        repaint(host);
        moves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (i == 850)
            bandSeen = host.pixels() != before;
    }
    // The rubber band must have moved away from where the drag began for the figures to count.
    if (!bandSeen || repaints != 0) {
        std::fprintf(stderr, "the drag did not run as expected (repaints during the drag: %d)\n", repaints);
        DestroyAnnotation(key);
        return 1;
    }
    const auto start = Clock::now();
    MouseMon(key, SK_WM_LBUTTONUP, 0, lParam(x + 40, y));
    repaint(host);
    const double releaseMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    DestroyAnnotation(key);

    const double median = percentile(moves, 0.5), p99 = percentile(moves, 0.99);
    std::printf("drag of one of %d objects on %d x %d: %zu moves, median %.3f ms, p99 %.3f ms\n", objects, W,
                H, moves.size(), median, p99);
    std::printf("release with the repaint of every object: %.2f ms\n", releaseMs);
    std::printf("BENCH skrivo-interaction move_ms=%.3f p99_ms=%.3f\n", median, p99);
    return 0;
}
