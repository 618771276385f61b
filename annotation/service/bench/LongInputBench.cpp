// Measures, in one run, how two costs grow with their input: burning in a note as its text grows (word
// wrapping should cost in proportion to the text, not to its square) and loading a page of stamps as the
// page grows against a large stamp library (the library file should be read once per page, not once per
// stamp). Each growth figure is the time per unit at the large size over the time per unit at the small size:
// about 1 when the cost is linear. Ends with the BENCH line.
#include "skrivo32/skrivo32.h"
#include "testing/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using skrivo::testing::TempFolder;

namespace {

constexpr int32_t key = 1;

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

std::string container(const std::string& page) {
    char header[64];
    std::snprintf(header, sizeof header, "%10zu %10d\n%2d %10d %10zu\n", 47 + page.size(), 25, 1, 47,
                  page.size());
    return header + page;
}

std::string record(const std::string& line) {
    return std::to_string(line.size() + 1) + " " + line + "\n";
}

// Burning in one note of the given number of characters (words of five letters) into a tall bitmap.
double burnNoteMs(HBITMAP bitmap, size_t characters) {
    std::string text;
    while (text.size() < characters)
        text += "lorem ";
    text.resize(characters);
    ClearAnnotation(key);
    CreateNotes(key, text.c_str(), 0, 0, 1900, 3900, 0xFFFF, 0xFFFF, 0, "DejaVu Sans", 12);
    return medianMs(3, [&] { HardDrawAnnotation(key, bitmap); });
}

// Loading a page of the given number of stamps, each named in the library.
double loadStampsMs(size_t stamps) {
    std::string page;
    for (size_t i = 0; i < stamps; ++i)
        page += record("[STAMP] " + std::to_string(i) + " 10 \aSTAMP" + std::to_string(i % 100) + "\a");
    const std::string text = container(page);
    return medianMs(3, [&] {
        ClearAnnotation(key);
        StreamLoadAnnotation(key, 1, text.c_str());
    });
}

} // namespace

int main() {
    TempFolder dir("long-input-bench");
    // A library of 100 stamps padded to about 10 MB with lines too long to be stamps (skipped by the reader).
    const std::string libraryPath = (dir / "stamps.lib").string();
    {
        std::ofstream library(libraryPath, std::ios::binary);
        library << 200 << "\n";
        const std::string filler(100 * 1024, 'x');
        for (int i = 0; i < 100; ++i)
            library << "1 " << filler << "\a" << filler << "\aArial\a0 16 0 0 0 400 0 0 0 0 0 0 0 0\n";
        for (int i = 0; i < 100; ++i)
            library << "1 STAMP" << i << "\aStamp " << i << "\aDejaVu Sans\a0 16 0 0 0 400 0 0 0 0 0 0 0 0\n";
    }
    InitAnnotation(key, nullptr, 0, nullptr, libraryPath.c_str());

    HBITMAP bitmap = skCreateBitmap(1920, 4000, 32);
    const size_t smallNote = 4000, largeNote = 32000;
    burnNoteMs(bitmap, 1000); // warm the font cache
    const double noteSmall = burnNoteMs(bitmap, smallNote);
    const double noteLarge = burnNoteMs(bitmap, largeNote);
    const double noteGrowth = (noteLarge / double(largeNote)) / (noteSmall / double(smallNote));
    skDeleteBitmap(bitmap);

    const size_t fewStamps = 30, manyStamps = 300;
    const double stampsFew = loadStampsMs(fewStamps);
    const double stampsMany = loadStampsMs(manyStamps);
    const double stampGrowth = (stampsMany / double(manyStamps)) / (stampsFew / double(fewStamps));
    DestroyAnnotation(key);

    std::printf("burn in a note of %zu characters: %.2f ms; of %zu characters: %.2f ms; growth per character "
                "%.2f (goal about 1)\n",
                smallNote, noteSmall, largeNote, noteLarge, noteGrowth);
    std::printf(
        "load %zu stamps against a 10 MB library: %.2f ms; %zu stamps: %.2f ms; growth per stamp %.2f "
        "(goal below 1: the library is read once per page)\n",
        fewStamps, stampsFew, manyStamps, stampsMany, stampGrowth);
    std::printf("BENCH skrivo-long-input note_ms=%.2f note_growth=%.2f stamps_ms=%.2f stamp_growth=%.2f\n",
                noteLarge, noteGrowth, stampsMany, stampGrowth);
    return 0;
}
