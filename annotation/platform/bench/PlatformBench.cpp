// Measures a full draw of 300 mixed shapes on a 1920 x 1080 context against the same shapes drawn directly
// with Cairo (antialiasing off) in the same run, and one invert-mode 400 x 300 rectangle outline.
// The two draws alternate, each pair in turn order, many times; each is timed by the processor time of this
// thread (what a shared machine's other work does not add to) and by the elapsed time. The ratio reported is
// the median of the pairs' ratios, beside the ratio of the fastest draws of each; the load average is
// printed with them.
#include "platform/DeviceContext.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <stdlib.h>
#include <time.h>

using namespace skrivo;
using Clock = std::chrono::steady_clock;

namespace {

// Context size, shape count and pair count. 201 pairs is odd, so median() picks the middle element
// (index 100) and the median of the pairs' ratios is the ratio of one actual pair.
constexpr int32_t W = 1920, H = 1080, shapes = 300, pairs = 201;

// The parameters of one shape. Both drawOurs and drawCairo read the same list, so the two draws
// have the same work. pts is read only by the polygon (all five) and the line (the first two).
struct Shape {
    int kind; // 0 rectangle, 1 ellipse, 2 polygon, 3 line, 4 text
    int32_t x, y, w, h;
    COLORREF color;
    int32_t pen;
    bool hatched;
    POINT pts[5];
};

// Builds the shapes from a fixed seed, so every run and both draws get the same list.
std::vector<Shape> makeShapes() {
    uint32_t s = 12345;
    auto next = [&](uint32_t n) {
        // A linear congruential step. The result drops the state's low 8 bits, the ones that
        // repeat soonest in such a generator, and then takes the rest modulo n, giving 0..n-1.
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    };
    std::vector<Shape> out;
    for (int i = 0; i < shapes; ++i) {
        Shape sh{};
        // The kinds cycle, so 60 shapes of each of the five kinds.
        sh.kind = i % 5;
        // x is at most W - 201 = 1719 and w at most 199, so a box ends by column 1918. y is at
        // most 929 and h at most 149, so it ends by row 1078: every shape lies inside the 1920 x
        // 1080 context.
        sh.x = static_cast<int32_t>(next(W - 200));
        sh.y = static_cast<int32_t>(next(H - 150));
        sh.w = 20 + static_cast<int32_t>(next(180));
        sh.h = 20 + static_cast<int32_t>(next(130));
        // A colour in 0..0xFFFFFE. The pen is 1..3 pixels wide, and about one shape in three is
        // hatched.
        sh.color = next(0xFFFFFF);
        sh.pen = 1 + static_cast<int32_t>(next(3));
        sh.hatched = next(3) == 0;
        // Each point is inside the shape's box, because next(w) is below w.
        for (auto& p : sh.pts)
            p = POINT{sh.x + static_cast<int32_t>(next(static_cast<uint32_t>(sh.w))),
                      sh.y + static_cast<int32_t>(next(static_cast<uint32_t>(sh.h)))};
        out.push_back(sh);
    }
    return out;
}

const char* texts[] = {"Label", "Memo text", "Received 03/14/2024", "Note"};

// Draws the list through the context. The outline's colour is the fill colour with the top bit of
// each channel flipped (^ 0x808080), and a hatched brush takes style i % 6. The background mode is
// transparent, so hatching lays down only its lines.
void drawOurs(DeviceContext& dc, const std::vector<Shape>& list, const Font& font) {
    dc.selectFont(font);
    dc.setBkMode(BackgroundMode::Transparent);
    for (size_t i = 0; i < list.size(); ++i) {
        const Shape& s = list[i];
        dc.selectPen(Pen::solid(s.color ^ 0x808080, s.pen));
        dc.selectBrush(s.hatched ? Brush::hatched(static_cast<HatchStyle>(i % 6), s.color)
                                 : Brush::solid(s.color));
        switch (s.kind) {
        case 0:
            dc.rectangle(s.x, s.y, s.x + s.w, s.y + s.h);
            break;
        case 1:
            dc.ellipse(s.x, s.y, s.x + s.w, s.y + s.h);
            break;
        case 2:
            dc.polygon(s.pts, 5);
            break;
        case 3:
            dc.moveTo(s.pts[0].x, s.pts[0].y);
            dc.lineTo(s.pts[1].x, s.pts[1].y);
            break;
        case 4:
            dc.setTextColor(s.color);
            dc.textOut(s.x, s.y, texts[i % 4]);
            break;
        }
    }
}

void setColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0);
}

// The reference draw: the same shapes with plain Cairo calls and no antialiasing.
void drawCairo(cairo_t* cr, const std::vector<Shape>& list, const Font& font) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_scaled_font(cr, font.scaledFont());
    for (size_t i = 0; i < list.size(); ++i) {
        const Shape& s = list[i];
        cairo_set_line_width(cr, s.pen);
        cairo_new_path(cr);
        switch (s.kind) {
        case 0:
            // The half-pixel offset and the size less one put the path through the centres of the
            // outermost pixels. For w = 20 it runs from x + 0.5 to x + 19.5.
            cairo_rectangle(cr, s.x + 0.5, s.y + 0.5, s.w - 1, s.h - 1);
            break;
        case 1:
            // The transform maps the unit circle to radii of (w - 1) / 2 and (h - 1) / 2 around
            // the box's centre. Cairo keeps the path in device space, so the restore undoes the
            // scale before the stroke, and the line width stays unscaled.
            cairo_save(cr);
            cairo_translate(cr, s.x + s.w / 2.0, s.y + s.h / 2.0);
            cairo_scale(cr, (s.w - 1) / 2.0, (s.h - 1) / 2.0);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            break;
        case 2:
            cairo_move_to(cr, s.pts[0].x + 0.5, s.pts[0].y + 0.5);
            for (int k = 1; k < 5; ++k)
                cairo_line_to(cr, s.pts[k].x + 0.5, s.pts[k].y + 0.5);
            cairo_close_path(cr);
            // The fill rule stays set on the context for the later shapes too. For rectangles and
            // ellipses it gives the same fill either way.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            break;
        case 3:
            cairo_move_to(cr, s.pts[0].x + 0.5, s.pts[0].y + 0.5);
            cairo_line_to(cr, s.pts[1].x + 0.5, s.pts[1].y + 0.5);
            setColor(cr, s.color ^ 0x808080);
            cairo_stroke(cr);
            // A line is only stroked. continue skips the fill and outline below.
            continue;
        case 4:
            setColor(cr, s.color);
            // Cairo places text by its baseline, so the ascent is added to match textOut's cell
            // top at y. The current point this leaves behind is cleared by the next
            // cairo_new_path.
            cairo_move_to(cr, s.x, s.y + font.ascent());
            cairo_show_text(cr, texts[i % 4]);
            continue;
        }
        // Rectangles, ellipses and polygons are filled with the path kept, then outlined in the
        // flipped colour.
        setColor(cr, s.color);
        cairo_fill_preserve(cr);
        setColor(cr, s.color ^ 0x808080);
        cairo_stroke(cr);
    }
}

// Runs f n times, timing the elapsed time of each. It returns the middle of the sorted times:
// index 1000 for 2001 runs.
template <typename F>
double medianMs(F f, int n) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        const auto a = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The calling thread's processor time in milliseconds. For example, 1 s and 500000000 ns give 1500
// ms.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Timed {
    double processorMs;
    double elapsedMs;
};

template <typename F>
Timed timed(F f) {
    // Both clocks are read before f and again after it, so the processor and elapsed times cover
    // the same call.
    const auto a = Clock::now();
    const double cpu = threadMs();
    f();
    return {threadMs() - cpu, std::chrono::duration<double, std::milli>(Clock::now() - a).count()};
}

// Takes a copy to sort. For an even count it gives the upper of the two middle values. It needs at
// least one element.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Also needs a non-empty vector, since it dereferences the result of min_element.
double smallest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

} // namespace

int main() {
    const std::vector<Shape> list = makeShapes();
    const Font font = Font::create(Font::makeLogFont("Arial", 16));
    // A white 32-bit buffer, with a stride of W * 4 bytes per row.
    std::vector<uint32_t> ours(static_cast<size_t>(W) * H, 0xFFFFFFFF);
    auto dc = DeviceContext::overPixels(ours.data(), W, H, W * 4);
    // The Cairo target is the same size, so both draws fill the same number of pixels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(surface);

    drawOurs(*dc, list, font); // warm the font and scratch caches
    drawCairo(cr, list, font);
    // Alternating, each pair in turn order, so that the load of a shared machine and the caches each draw
    // leaves behind fall on both alike.
    std::vector<double> oursCpu, cairoCpu, oursWall, cairoWall, cpuRatios, wallRatios;
    const auto platformDraw = [&] { drawOurs(*dc, list, font); };
    const auto cairoDraw = [&] {
        drawCairo(cr, list, font);
        // The flush makes Cairo finish any pending drawing inside the timed call.
        cairo_surface_flush(surface);
    };
    for (int i = 0; i < pairs; ++i) {
        Timed o{}, c{};
        // Even pairs draw ours first and odd pairs draw Cairo first. That makes 101 and 100 of
        // each order.
        if (i % 2 == 0) {
            o = timed(platformDraw);
            c = timed(cairoDraw);
        } else {
            c = timed(cairoDraw);
            o = timed(platformDraw);
        }
        oursCpu.push_back(o.processorMs);
        cairoCpu.push_back(c.processorMs);
        oursWall.push_back(o.elapsedMs);
        cairoWall.push_back(c.elapsedMs);
        // A ratio above 1 means ours took longer. Taking the median of the ratios keeps a few
        // disturbed pairs from moving the result.
        cpuRatios.push_back(o.processorMs / c.processorMs);
        wallRatios.push_back(o.elapsedMs / c.elapsedMs);
    }
    const double ratio = median(cpuRatios);
    const double oursMs = median(oursCpu);
    const double cairoMs = median(cairoCpu);

    // After the timed loop, on the same buffer: the invert mode and a hollow brush, so only the
    // outline of the 400 x 300 rectangle is drawn.
    dc->setRop2(RasterOp::Not);
    dc->selectBrush(Brush::hollow());
    dc->selectPen(Pen::solid(0));
    // medianMs returns milliseconds; times 1000 gives microseconds.
    const double outlineUs = 1000.0 * medianMs([&] { dc->rectangle(300, 200, 700, 500); }, 2001);

    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Zero-initialised, so any average getloadavg does not fill in prints as 0.
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f; %d alternating pairs\n", load[0], load[1], load[2], pairs);
    std::printf("300 mixed shapes on %dx%d, processor time: ours %.3f ms, Cairo directly %.3f ms (medians); "
                "ratio %.2f (median of pairs), %.2f (fastest of each)\n",
                W, H, oursMs, cairoMs, ratio, smallest(oursCpu) / smallest(cairoCpu));
    std::printf("elapsed time: ours %.3f ms, Cairo directly %.3f ms (medians); ratio %.2f (median of pairs), "
                "%.2f (fastest of each)\n",
                median(oursWall), median(cairoWall), median(wallRatios),
                smallest(oursWall) / smallest(cairoWall));
    std::printf("invert-mode 400x300 rectangle outline: %.2f us\n", outlineUs);
    // Everything on one line of key=value pairs, for tools that read the output.
    std::printf("BENCH platform ratio=%.2f ours_ms=%.3f cairo_ms=%.3f outline_us=%.2f wall_ratio=%.2f\n",
                ratio, oursMs, cairoMs, outlineUs, median(wallRatios));
    return 0;
}
