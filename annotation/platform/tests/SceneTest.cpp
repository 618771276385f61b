// Draws a scene with every kind of drawing the annotation kinds need and saves it as a PNG for a person to
// look at (SKRIVO_SCENE_PNG names the file to keep; otherwise it goes to the temporary folder).
#include "platform/Resources.h"
#include "platform/SavedDCState.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

using namespace skrivo;
using skrivo::testing::TestHost;

namespace {

void drawScene(DeviceContext& dc) {
    // "Document": a few lines of black text on white paper.
    dc.selectFont(Font::create(Font::makeLogFont("Times New Roman", -15)));
    RECT page{20, 20, 300, 200};
    dc.drawText("The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. "
                "Sphinx of black quartz, judge my vow.\nA new paragraph starts here.",
                page, DT_WordBreak);

    // Highlight: yellow ANDed over part of the text.
    {
        SavedDCState s(dc);
        dc.selectBrush(Brush::solid(0x00FFFF));
        dc.patBlt(RECT{18, 38, 220, 58}, RasterOp::MaskPen);
    }
    // Rectangles with the six hatches, opaque and transparent.
    for (int i = 0; i < 6; ++i) {
        SavedDCState s(dc);
        dc.selectPen(Pen::solid(0x800000, 1 + i % 3));
        dc.selectBrush(Brush::hatched(static_cast<HatchStyle>(i), 0x0000C0));
        dc.setBkMode(i % 2 ? BackgroundMode::Opaque : BackgroundMode::Transparent);
        dc.setBkColor(0xE0E0FF);
        dc.rectangle(20 + i * 50, 220, 62 + i * 50, 262);
    }
    // Pen styles.
    for (int i = 0; i < 5; ++i) {
        SavedDCState s(dc);
        dc.selectPen(Pen{static_cast<PenStyle>(i), 1, 0});
        dc.setBkMode(BackgroundMode::Transparent);
        dc.moveTo(20, 280 + i * 8);
        dc.lineTo(300, 280 + i * 8);
    }
    // Ellipse, pentagram, polyline, pointer.
    {
        SavedDCState s(dc);
        dc.selectPen(Pen::solid(0x008000, 3));
        dc.selectBrush(Brush::hatched(HatchStyle::DiagonalCross, 0x008000));
        dc.setBkMode(BackgroundMode::Transparent);
        dc.ellipse(330, 20, 470, 110);
        dc.selectPen(Pen::solid(0x800080));
        dc.selectBrush(Brush::solid(0xFF80FF));
        const POINT star[] = {{550, 20}, {580, 110}, {505, 55}, {595, 55}, {520, 110}};
        dc.polygon(star, 5);
        dc.selectPen(Pen::solid(0xFF0000, 2));
        const POINT zig[] = {{330, 140}, {370, 120}, {410, 160}, {450, 125}, {490, 150}};
        dc.polyline(zig, 5);
        dc.selectPen(Pen::solid(0x0000FF, 2));
        dc.moveTo(510, 170);
        dc.lineTo(610, 130);
        dc.moveTo(610, 130);
        dc.lineTo(597, 131);
        dc.moveTo(610, 130);
        dc.lineTo(600, 139);
    }
    // Label: rounded magenta box with centred text.
    {
        SavedDCState s(dc);
        dc.selectBrush(Brush::solid(0x8000FF));
        dc.roundRect(330, 180, 470, 215, 2, 2);
        dc.selectFont(Font::create(Font::makeLogFont("Arial", 16)));
        dc.setTextColor(0);
        dc.setBkColor(0x8000FF);
        RECT r{333, 183, 467, 212};
        dc.drawText("Label text", r, DT_Center | DT_VCenter | DT_SingleLine);
    }
    // Note: checkerboard shadow in mask mode, yellow card, word-wrapped text.
    {
        SavedDCState s(dc);
        auto checker = Resources::loadBitmap(Resources::Checkerboard);
        dc.selectPen(Pen::null());
        dc.selectBrush(Brush::pattern(checker.get()));
        dc.setRop2(RasterOp::MaskPen);
        dc.roundRect(495, 185, 630, 300, 6, 6);
        dc.setRop2(RasterOp::CopyPen);
        dc.selectBrush(Brush::solid(0x00FFFF));
        dc.roundRect(490, 180, 625, 295, 6, 6);
        dc.selectFont(Font::create(Font::makeLogFont("Arial", 16)));
        dc.setBkColor(0x00FFFF);
        RECT r{500, 190, 615, 285};
        dc.drawText("Memo with a few words that wrap.\nSecond paragraph.", r, DT_WordBreak);
    }
    // Icons, at their size and stretched twice as large, and an exclusive-or rubber band of one.
    {
        auto note = Resources::loadBitmap(Resources::NoteIcon);
        auto label = Resources::loadBitmap(Resources::LabelIcon);
        auto src = DeviceContext::createMemory();
        src->selectBitmap(note.get());
        dc.bitBlt(330, 240, 40, 40, *src, 0, 0, BlitOp::SrcCopy);
        dc.stretchBlt(380, 240, 80, 80, *src, 0, 0, 40, 40, BlitOp::SrcCopy);
        src->selectBitmap(label.get());
        dc.bitBlt(330, 290, 40, 40, *src, 0, 0, BlitOp::SrcCopy);
        dc.stretchBlt(20, 330, 80, 80, *src, 0, 0, 40, 40, BlitOp::SrcInvert);
    }
    // A selected object's rubber band and handles, in invert mode.
    {
        SavedDCState s(dc);
        dc.setRop2(RasterOp::Not);
        dc.selectBrush(Brush::hollow());
        dc.rectangle(480, 320, 620, 420);
        dc.selectBrush(Brush::solid(0));
        for (const POINT c : {POINT{475, 315}, POINT{625, 315}, POINT{625, 425}, POINT{475, 425}})
            dc.patBlt(RECT{c.x - 5, c.y - 5, c.x + 5, c.y + 5}, RasterOp::Not);
    }
    // Stamp-like text in Times, and an escapement.
    {
        SavedDCState s(dc);
        LOGFONT lf = Font::makeLogFont("Times New Roman", -26, 700);
        lf.italic = 1;
        dc.selectFont(Font::create(lf));
        dc.setTextColor(0x0000C0);
        dc.setBkMode(BackgroundMode::Transparent);
        dc.textOut(130, 350, "RECEIVED 03/14/2024");
        lf = Font::makeLogFont("Arial", -14);
        lf.escapement = 300;
        lf.underline = 1;
        dc.selectFont(Font::create(lf));
        dc.textOut(130, 440, "Turned thirty degrees");
    }
}

} // namespace

TEST(Scene, DrawsEveryKindOfDrawingAndSavesAPng) {
    TestHost host(640, 480, 0xFFFFFF);
    drawScene(host.dc());
    const char* env = std::getenv("SKRIVO_SCENE_PNG");
    // Kept where SKRIVO_SCENE_PNG says, to be looked at; otherwise written to the temporary folder and
    // removed.
    const bool keep = env && *env;
    const std::string path = keep ? std::string(env)
                                  : (std::filesystem::path(::testing::TempDir()) /
                                     ("platform_scene_" + std::to_string(::getpid()) + ".png"))
                                        .string();
    ASSERT_TRUE(host.savePng(path));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    if (!keep)
        std::filesystem::remove(path);
    // A few landmarks a broken compositor would get wrong.
    EXPECT_EQ(host.pixel(400, 65), 0xFFFFFFu) << "the ellipse is hollow between its hatch lines";
    EXPECT_EQ(host.pixel(550, 75), 0xFFFFFFu) << "the pentagram's centre is empty";
    EXPECT_EQ(host.pixel(475, 315), 0u) << "an inverted handle on white is black";
}
