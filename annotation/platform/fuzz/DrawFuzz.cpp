// Feeds random sequences of drawing calls with random arguments to device contexts over a 32-bit buffer
// (inside a guard band that must stay untouched) and a 1-bit bitmap.
#include "platform/DeviceContext.h"
#include "platform/Resources.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace skrivo;

namespace {

// Reads the fuzzer's bytes in order. Past the end, byte() returns 0, so a short input still yields
// complete arguments and every loop ends.
class Input {
public:
    Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool more() const { return i_ < n_; }
    uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
    int32_t i32() {
        // Four bytes, the first the most significant.
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | byte();
        // Mostly small coordinates, sometimes extreme ones.
        switch (v & 3) {
        case 0:
            return static_cast<int32_t>(v);
        default:
            // The two low bits choose the case. In three cases of four, the signed byte in bits
            // 8..15 is taken times 1 (odd v) or 3, a range of -384..381. For example, v =
            // 0x0000FE02 gives -2 * 3 = -6.
            return static_cast<int32_t>(static_cast<int8_t>(v >> 8)) * (v & 1 ? 1 : 3);
        }
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

// One random call on dc. other is the second context, the possible source of a blit.
void step(DeviceContext& dc, Input& in, const Bitmap& checker, DeviceContext& other) {
    POINT pts[6];
    // count is 0..6, and only that many points are read. polygon and polyline get the same count,
    // including 0 and 1.
    const int32_t count = in.byte() % 7;
    for (int32_t i = 0; i < count && i < 6; ++i)
        pts[i] = POINT{in.i32(), in.i32()};
    switch (in.byte() % 18) {
    case 0:
        dc.selectPen(Pen{static_cast<PenStyle>(in.byte() % 6), in.i32(), static_cast<COLORREF>(in.i32())});
        break;
    case 1:
        dc.selectBrush(Brush::hatchedOrSolid(in.byte() % 8, static_cast<COLORREF>(in.i32())));
        break;
    case 2:
        dc.selectBrush(in.byte() & 1 ? Brush::pattern(&checker) : Brush::hollow());
        break;
    case 3:
        dc.setRop2(static_cast<RasterOp>(in.byte() % 18));
        break;
    case 4:
        dc.setBkMode(in.byte() & 1 ? BackgroundMode::Opaque : BackgroundMode::Transparent);
        break;
    case 5:
        dc.setClipRect(RECT{in.i32(), in.i32(), in.i32(), in.i32()});
        break;
    case 6:
        dc.moveTo(in.i32(), in.i32());
        dc.lineTo(in.i32(), in.i32());
        break;
    case 7:
        dc.rectangle(in.i32(), in.i32(), in.i32(), in.i32());
        break;
    case 8:
        dc.ellipse(in.i32(), in.i32(), in.i32(), in.i32());
        break;
    case 9:
        dc.roundRect(in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), in.i32());
        break;
    case 10:
        dc.polygon(pts, count);
        break;
    case 11:
        dc.polyline(pts, count);
        break;
    case 12:
        dc.patBlt(RECT{in.i32(), in.i32(), in.i32(), in.i32()}, static_cast<RasterOp>(in.byte() % 17));
        break;
    case 13: {
        // The face is either present or absent. The height is -199..199 from the remainder, and
        // the weight is a byte times 4.
        LOGFONT lf = Font::makeLogFont(in.byte() & 1 ? "Arial" : "Nope", in.i32() % 200, in.byte() * 4);
        lf.escapement = in.i32();
        lf.underline = in.byte() & 1;
        dc.selectFont(Font::create(lf));
        break;
    }
    case 14: {
        std::string text;
        for (int i = in.byte() % 24; i > 0; --i)
            text.push_back(static_cast<char>(in.byte()));
        dc.textOut(in.i32(), in.i32(), text);
        break;
    }
    case 15: {
        std::string text;
        for (int i = in.byte() % 40; i > 0; --i)
            text.push_back(
                static_cast<char>(in.byte() % 3 == 0 ? (in.byte() & 1 ? ' ' : '\n') : 'a' + in.byte() % 26));
        RECT r{in.i32(), in.i32(), in.i32(), in.i32()};
        dc.drawText(text, r, in.byte());
        break;
    }
    case 16:
        // The sizes are bounded to -299..299 by the remainder. The source is either the other
        // context or dc itself, drawing onto its own pixels.
        dc.stretchBlt(in.i32(), in.i32(), in.i32() % 300, in.i32() % 300, in.byte() & 1 ? other : dc,
                      in.i32(), in.i32(), in.i32() % 300, in.i32() % 300, static_cast<BlitOp>(in.byte() % 6));
        break;
    case 17:
        dc.clearClip();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 40 x 30 context sits 8 pixels inside a 56 x 46 area filled with a marker value. Its
    // pixels start pad rows and pad columns in, with a stride of the full row, full * 4 bytes.
    constexpr int32_t w = 40, h = 30, pad = 8, full = w + 2 * pad;
    std::vector<uint32_t> area(static_cast<size_t>(full * (h + 2 * pad)), 0xDEADBEEF);
    auto dc = DeviceContext::overPixels(area.data() + pad * full + pad, w, h, full * 4);
    // A one-bit bitmap of odd size (37 x 19), selected into a memory context.
    auto mono = Bitmap::create(37, 19, 1);
    auto monoDc = DeviceContext::createMemory();
    monoDc->selectBitmap(mono.get());
    auto checker = Resources::loadBitmap(Resources::Checkerboard);
    Input in(data, size);
    // At most 64 calls, so a long input cannot make one run arbitrarily long.
    for (int n = 0; in.more() && n < 64; ++n) {
        // A byte's low bit chooses which context is drawn on. The other one becomes the blit
        // source.
        if (in.byte() & 1)
            step(*dc, in, *checker, *monoDc);
        else
            step(*monoDc, in, *checker, *dc);
        // Every drawing must leave the shared coverage mask clear.
        CoverageMask& mask = CoverageMask::forThisThread();
        // Only rows inside mask.box() are scanned, across the mask's full width.
        for (int32_t y = mask.box().top; y < mask.box().bottom; ++y)
            for (int32_t x = 0; x < mask.width(); ++x)
                if (mask.cells(y)[x])
                    std::abort();
    }
    // After all calls, every cell outside the context's 40 x 30 must still hold the marker.
    for (int32_t y = 0; y < h + 2 * pad; ++y)
        for (int32_t x = 0; x < full; ++x) {
            const bool inside = x >= pad && x < pad + w && y >= pad && y < pad + h;
            if (!inside && area[static_cast<size_t>(y * full + x)] != 0xDEADBEEF)
                std::abort();
        }
    return 0;
}
