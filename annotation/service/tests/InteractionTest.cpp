// Mouse interaction and context menus through the exported entries and the headless host: creation of every
// kind by mouse, selection, moving, resizing, shape editing, ordering, deleting, the menus shown, and the
// records of kinds not built yet carried through load and save.
#include "objects/ALine.h"
#include "objects/APolyline.h"
#include "objects/ARectangle.h"
#include "objects/AStamp.h"
#include "objects/ATextBox.h"
#include "service/Container.h"
#include "service/SetTable.h"
#include "skrivo32/skrivo32.h"
#include "testing/TempFolder.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace skrivo;
using skrivo::testing::ShownMenuItem;
using skrivo::testing::TestDialog;
using skrivo::testing::TestHost;
namespace fs = std::filesystem;

namespace {

constexpr int32_t key = 77;
constexpr COLORREF white = 0xFFFFFF;

int32_t callbacks = 0;
int32_t callbackArgument = 0;
int32_t countSeenInCallback = -1;
void onCreated(int32_t argument) {
    ++callbacks;
    callbackArgument = argument;
    countSeenInCallback = IsAnnotation(key);
}

struct View {
    double scale;
    int32_t originX, originY, offsetX, offsetY;
};

class InteractionTest : public ::testing::Test {
protected:
    InteractionTest() {
        callbacks = 0;
        countSeenInCallback = -1;
        InitAnnotation(key, host.hwnd(), 31, onCreated, "");
        show(View{1.0, 0, 0, 0, 0});
    }
    ~InteractionTest() override { DestroyAnnotation(key); }

    void show(const View& v) {
        DrawAnnotation(key, v.scale, v.originX, v.originY, v.offsetX, v.offsetY, 0, nullptr);
    }
    static void mouse(int32_t message, int32_t x, int32_t y) {
        MouseMon(key, message, 0, int32_t(uint32_t(y) << 16 | uint32_t(x)));
    }
    static void click(int32_t x, int32_t y) {
        mouse(SK_WM_LBUTTONDOWN, x, y);
        mouse(SK_WM_LBUTTONUP, x, y);
    }
    // Left button down at the start, two moves, up at the end.
    static void drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        mouse(SK_WM_LBUTTONDOWN, x0, y0);
        mouse(SK_WM_MOUSEMOVE, (x0 + x1) / 2, (y0 + y1) / 2);
        mouse(SK_WM_MOUSEMOVE, x1, y1);
        mouse(SK_WM_LBUTTONUP, x1, y1);
    }
    // Right click answered with the given menu id (0: dismissed); the chosen id goes to MenuMsg as a host
    // would post it.
    void rightClick(int32_t x, int32_t y, int32_t answer = 0) {
        host.menuAnswers.push_back(answer);
        mouse(SK_WM_RBUTTONDOWN, x, y);
        while (!host.commands.empty()) {
            MenuMsg(key, host.commands.front());
            host.commands.pop_front();
        }
    }

    AnnotationSet& set() { return *SetTable::instance().find(key); }
    std::string record(int32_t index) { return set().objects()[size_t(index)].object->ToText(); }
    std::vector<int32_t> ids() {
        std::vector<int32_t> out;
        for (const auto& e : set().objects())
            out.push_back(e.id);
        return out;
    }
    template <typename T>
    T& object(int32_t index) {
        return dynamic_cast<T&>(*set().objects()[size_t(index)].object);
    }

    TestHost host{400, 300, white};
};

// A menu as text: items "id:text", separators "-", submenus "title{...}".
std::string describe(const std::vector<ShownMenuItem>& items) {
    std::string out;
    for (const ShownMenuItem& item : items) {
        if (!out.empty())
            out += "|";
        if (item.kind == SK_MENU_SEPARATOR)
            out += "-";
        else if (item.kind == SK_MENU_SUBMENU)
            out += item.text + "{" + describe(item.submenu) + "}";
        else
            out += std::to_string(item.id) + ":" + item.text;
    }
    return out;
}

} // namespace

// Every kind that can be created, by mouse, at scale 1 and at scale 2 with an origin and an offset: the
// stored geometry is in image pixels, the callback follows each creation and sees the new object.
TEST_F(InteractionTest, EveryKindIsCreatedByMouseInImageCoordinates) {
    struct Case {
        int32_t kind;
        const char* plain;  // at scale 1, no origin, no offset
        const char* scaled; // at scale 2, origin (100, 50), offset (10, 20)
    };
    const std::string n1 = "\a 60 40 \a 100 80 \a 150 120 ", n2 = "\a 125 60 \a 145 80 \a 170 100 ";
    const Case cases[] = {
        {1, "[RECTANGLE] 60 40 90 80 1 0 1 100 0 FFFFFF", "[RECTANGLE] 125 60 45 40 1 0 1 100 0 FFFFFF"},
        {2, "[HILITE] 60 40 90 80 FF", "[HILITE] 125 60 45 40 FF"},
        {3, "[LINE] 60 40 150 120 1 0 0", "[LINE] 125 60 170 100 1 0 0"},
        {4, "[POINTER] 60 40 150 120 1 0 0", "[POINTER] 125 60 170 100 1 0 0"},
        {5, "[ELLIPSE] 60 40 90 80 1 0 1 100 0 FFFFFF", "[ELLIPSE] 125 60 45 40 1 0 1 100 0 FFFFFF"},
        {6, "[POLYLINE] 3 1 0 0", "[POLYLINE] 3 1 0 0"},
        {7, "[FREEHAND] 3 1 0 0\a 60 40 \a 105 80 \a 150 120 ",
         "[FREEHAND] 3 1 0 0\a 125 60 \a 147 80 \a 170 100 "}, // a node per move
        {8, "[POLYGON] 3 1 0 1 100 0 FFFFFF", "[POLYGON] 3 1 0 1 100 0 FFFFFF"},
    };
    const View views[] = {{1.0, 0, 0, 0, 0}, {2.0, 100, 50, 10, 20}};
    for (int v = 0; v < 2; ++v) {
        for (const Case& c : cases) {
            ClearAnnotation(key);
            show(views[v]);
            callbacks = 0;
            MenuMsg(key, c.kind);
            const bool clicked = c.kind == 6 || c.kind == 8;
            if (clicked) {
                // A node per left click; the right button ends.
                mouse(SK_WM_LBUTTONDOWN, 60, 40);
                mouse(SK_WM_MOUSEMOVE, 100, 80);
                mouse(SK_WM_LBUTTONDOWN, 100, 80);
                mouse(SK_WM_LBUTTONUP, 100, 80); // the left button never ends a polyline
                mouse(SK_WM_MOUSEMOVE, 150, 120);
                mouse(SK_WM_LBUTTONDOWN, 150, 120);
                EXPECT_EQ(callbacks, 0) << c.kind;
                mouse(SK_WM_RBUTTONDOWN, 150, 120);
            } else {
                drag(60, 40, 150, 120);
            }
            std::string expected = v == 0 ? c.plain : c.scaled;
            if (c.kind == 6 || c.kind == 8)
                expected += v == 0 ? n1 : n2;
            ASSERT_EQ(IsAnnotation(key), 1) << c.kind;
            EXPECT_EQ(record(0), expected) << c.kind << " view " << v;
            EXPECT_EQ(set().objects()[0].kind, Kind(c.kind));
            EXPECT_EQ(callbacks, 1) << c.kind;
            EXPECT_EQ(callbackArgument, 31);
            EXPECT_EQ(countSeenInCallback, 1) << c.kind;
            EXPECT_EQ(set().creatingKind, Kind::None);
            EXPECT_EQ(set().selectedKind, Kind::None) << "creation does not select";
        }
    }
    // Polylines and polygons release the cursor confinement when they end.
    ASSERT_FALSE(host.cursorClips.empty());
    EXPECT_FALSE(host.cursorClips.back().has_value());
}

TEST_F(InteractionTest, LinesKeepTheirDirectionAndFreehandGainsANodePerMove) {
    MenuMsg(key, 4);
    drag(300, 200, 100, 50); // right to left: the tip is where the mouse was released
    EXPECT_EQ(record(0), "[POINTER] 300 200 100 50 1 0 0");
    MenuMsg(key, 7);
    mouse(SK_WM_LBUTTONDOWN, 10, 10);
    for (int i = 1; i <= 30; ++i)
        mouse(SK_WM_MOUSEMOVE, 10 + i, 10 + i % 3);
    mouse(SK_WM_LBUTTONUP, 40, 10);
    EXPECT_EQ(object<APolyline>(1).nodes.count(), 31);
}

// The creation of an object ended before its first left press has no start point: it is cancelled, no
// object is kept and nobody is called back.
TEST_F(InteractionTest, ACreationEndedBeforeItsFirstPressIsCancelled) {
    for (const int32_t kind : {1, 3, 7}) {
        MenuMsg(key, kind);
        mouse(SK_WM_MOUSEMOVE, 50, 50);
        mouse(SK_WM_LBUTTONUP, 50, 50);
        EXPECT_EQ(IsAnnotation(key), 0) << kind;
        EXPECT_EQ(set().creatingKind, Kind::None) << kind;
    }
    for (const int32_t kind : {6, 8}) {
        MenuMsg(key, kind);
        mouse(SK_WM_RBUTTONDOWN, 50, 50);
        EXPECT_EQ(IsAnnotation(key), 0) << kind;
        EXPECT_EQ(set().creatingKind, Kind::None) << kind;
    }
    EXPECT_EQ(callbacks, 0);
    // Menu ids that are no kind start nothing; a creation id during a creation is ignored.
    MenuMsg(key, 13);
    MenuMsg(key, 0);
    EXPECT_EQ(IsAnnotation(key), 0);
    MenuMsg(key, 1);
    MenuMsg(key, 3);
    EXPECT_EQ(IsAnnotation(key), 1);
    EXPECT_EQ(set().creatingKind, Kind::Rectangle);
}

// Until its button is released a box or line holds window-relative working values: a repaint, a save or a
// burn-in in the middle of its creation leaves it out instead of showing or storing them.
TEST_F(InteractionTest, AnObjectUnderCreationIsNeitherDrawnNorStored) {
    CreateRectangle(key, 10, 10, 20, 20, 1, 0, 1, 100, 0, white);
    MenuMsg(key, 3);
    mouse(SK_WM_LBUTTONDOWN, 200, 150);
    mouse(SK_WM_MOUSEMOVE, 250, 180);
    std::vector<char> buffer(1000, '\0');
    EXPECT_EQ(StreamSaveAnnotation(key, 1, buffer.data()), 93); // the rectangle only
    host.fill(white);
    DrawAnnotation(key, 1.0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(host.pixel(100, 75), white); // no stray line towards the origin
    mouse(SK_WM_LBUTTONUP, 250, 180);
    EXPECT_EQ(record(1), "[LINE] 200 150 250 180 1 0 0");
    // A polyline under creation is stored from its first node on.
    MenuMsg(key, 6);
    EXPECT_EQ(set().pageText().find("POLYLINE"), std::string::npos);
    mouse(SK_WM_LBUTTONDOWN, 20, 200);
    EXPECT_NE(set().pageText().find("[POLYLINE] 1 1 0 0\a 20 200 "), std::string::npos);
    // Deleted by program while it is drawn: the creation ends, and an object that later gets the same id
    // is not taken for it.
    DeleteByIndex(key, 2);
    EXPECT_EQ(set().creatingKind, Kind::None);
    EXPECT_EQ(CreateRectangle(key, 5, 5, 5, 5, 1, 0, 1, 100, 0, white), 2);
    mouse(SK_WM_LBUTTONDOWN, 300, 250);
    mouse(SK_WM_RBUTTONDOWN, 300, 250);
    EXPECT_EQ(record(2), "[RECTANGLE] 5 5 5 5 1 0 1 100 0 FFFFFF");
}

TEST_F(InteractionTest, NoCreationStartsAtThreeHundredObjects) {
    for (int i = 0; i < 300; ++i)
        CreateLine(key, i, 0, i, 10, 1, 0, 0);
    EXPECT_EQ(CreateLine(key, 0, 0, 1, 1, 1, 0, 0), -1);
    MenuMsg(key, 1);
    EXPECT_EQ(set().creatingKind, Kind::None);
    drag(10, 200, 50, 250);
    EXPECT_EQ(IsAnnotation(key), 300);
    EXPECT_EQ(callbacks, 0);
}

// Hollow shapes are selected on their outline only, filled ones anywhere inside; the top one wins.
TEST_F(InteractionTest, ClicksSelectByOutlineOrInside) {
    struct Case {
        const char* name;
        std::function<void()> make;
        POINT inside, outline, away;
        bool filledInside;
    };
    const int32_t xs[] = {100, 200, 150}, ys[] = {100, 100, 200};
    const Case cases[] = {
        {"hollow rectangle",
         [] { CreateRectangle(key, 100, 100, 100, 60, 1, 0, 1, 100, 0, white); },
         {150, 130},
         {102, 130},
         {90, 130},
         false},
        {"filled rectangle",
         [] { CreateRectangle(key, 100, 100, 100, 60, 1, 0, 2, 100, 0, white); },
         {150, 130},
         {102, 130},
         {90, 130},
         true},
        {"hollow ellipse",
         [] { CreateEllipse(key, 100, 100, 100, 60, 1, 0, 1, 100, 0, white); },
         {150, 130},
         {101, 130},
         {90, 100},
         false},
        {"line",
         [] { CreateLine(key, 100, 100, 200, 100, 1, 0, 0); },
         {150, 110},
         {150, 106},
         {150, 107},
         false},
        {"polyline",
         [&] { CreatePolyline(key, xs, ys, 3, 1, 0, 0); },
         {150, 140},
         {175, 150},
         {150, 90},
         false},
        {"hollow polygon",
         [&] { CreatePolygon(key, xs, ys, 3, 1, 0, 1, 100, 0, white); },
         {150, 130},
         {125, 150},
         {150, 90},
         false},
        {"hatched polygon",
         [&] { CreatePolygon(key, xs, ys, 3, 1, 0, 1, 2, 0, white); },
         {150, 130},
         {125, 150},
         {150, 90},
         true},
    };
    for (const Case& c : cases) {
        ClearAnnotation(key);
        c.make();
        click(c.inside.x, c.inside.y);
        EXPECT_EQ(set().selectedKind != Kind::None, c.filledInside) << c.name << " inside";
        RubberBandOFF(key);
        click(c.away.x, c.away.y);
        EXPECT_EQ(set().selectedKind, Kind::None) << c.name << " away";
        click(c.outline.x, c.outline.y);
        EXPECT_NE(set().selectedKind, Kind::None) << c.name << " outline";
        RubberBandOFF(key);
    }
}

TEST_F(InteractionTest, TheTopObjectIsSelectedAndOrderCommandsKeepIds) {
    CreateRectangle(key, 100, 100, 100, 100, 1, 0, 2, 100, 0x0000FF, white); // id 0, bottom
    CreateEllipse(key, 120, 120, 100, 100, 1, 0, 2, 100, 0x00FF00, white);   // id 1, top
    click(150, 150);
    EXPECT_EQ(set().selectedKind, Kind::Ellipse);
    rightClick(150, 150, 515); // Send To Back
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(set().selectedIndex, 0);
    click(10, 10); // deselect
    click(150, 150);
    EXPECT_EQ(set().selectedKind, Kind::Rectangle);
    rightClick(150, 150, 515);
    rightClick(150, 150, 514); // Bring To Front
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(set().selectedIndex, 1);
    rightClick(150, 150, 228); // Delete
    EXPECT_EQ(ids(), (std::vector<int32_t>{1}));
    EXPECT_EQ(set().selectedKind, Kind::None);
    EXPECT_FALSE(host.invalidations.back().rect.has_value());
    // Commands that need a selection do nothing without one.
    MenuMsg(key, 228);
    EXPECT_EQ(IsAnnotation(key), 1);
}

// Moving follows the mouse in image units; the rubber band is erased at every step, so the window is exactly
// as before the drag once the button is released.
TEST_F(InteractionTest, MovingEveryKindRestoresThePixelsAndMovesTheGeometry) {
    const int32_t xs[] = {100, 200, 150}, ys[] = {100, 100, 160};
    struct Case {
        const char* name;
        std::function<void()> make;
        POINT grab;
        const char* moved; // the record after a drag by (+40, +20) at scale 2: (+20, +10) image pixels
    };
    const Case cases[] = {
        {"rectangle",
         [] { CreateRectangle(key, 100, 100, 60, 40, 3, 0, 2, 100, 0, white); },
         {110, 110},
         "[RECTANGLE] 120 110 60 40 3 0 2 100 0 FFFFFF"},
        {"ellipse",
         [] { CreateEllipse(key, 100, 100, 60, 40, 1, 0, 2, 100, 0, white); },
         {130, 120},
         "[ELLIPSE] 120 110 60 40 1 0 2 100 0 FFFFFF"},
        {"pointer",
         [] { CreatePointer(key, 100, 100, 160, 140, 2, 0, 0); },
         {130, 120},
         "[POINTER] 120 110 180 150 2 0 0"},
        {"polygon",
         [&] { CreatePolygon(key, xs, ys, 3, 1, 0, 2, 100, 0, white); },
         {150, 120},
         // Node kinds add every step truncated: 5 + 11 + 3 and 3 + 4 + 2 image pixels.
         "[POLYGON] 3 1 0 2 100 0 FFFFFF\a 119 109 \a 219 109 \a 169 169 "},
    };
    for (const Case& c : cases) {
        ClearAnnotation(key);
        show(View{1.0, 0, 0, 0, 0});
        c.make();
        show(View{2.0, 0, 0, 0, 0});
        const POINT at{c.grab.x * 2, c.grab.y * 2};
        click(at.x, at.y);
        ASSERT_NE(set().selectedKind, Kind::None) << c.name;
        const std::vector<uint32_t> before = host.pixels();
        mouse(SK_WM_LBUTTONDOWN, at.x, at.y);
        EXPECT_NE(set().movingKind, Kind::None) << c.name;
        mouse(SK_WM_MOUSEMOVE, at.x + 10, at.y + 7);
        EXPECT_NE(host.pixels(), before) << c.name << ": the rubber band shows";
        mouse(SK_WM_MOUSEMOVE, at.x + 33, at.y + 15);
        const size_t invalidations = host.invalidations.size();
        mouse(SK_WM_LBUTTONUP, at.x + 40, at.y + 20);
        EXPECT_EQ(host.pixels(), before) << c.name << ": the rubber band is gone";
        EXPECT_EQ(record(0), c.moved) << c.name;
        EXPECT_EQ(host.invalidations.size(), invalidations + 2) << c.name << ": old and new area";
        EXPECT_EQ(set().movingKind, Kind::None);
        EXPECT_NE(set().selectedKind, Kind::None) << "still selected";
    }
}

// Each handle drags its corner; past the opposite side the box is mirrored instead of getting a negative
// size. The rubber band is gone once the button is released.
TEST_F(InteractionTest, ResizingByEachHandleMirrorsPastTheOppositeSide) {
    struct Case {
        POINT handle; // centre of the handle square of a 100 x 50 box at (100, 100), pen 1
        POINT by;
        const char* box;
    };
    const Case cases[] = {
        {{93, 93}, {20, 10}, "120 110 80 40"},   {{207, 93}, {30, -10}, "100 90 130 60"},
        {{207, 157}, {-150, 0}, "50 100 50 50"}, {{93, 157}, {150, 70}, "200 100 50 120"},
        {{93, 93}, {0, 80}, "100 150 100 30"},
    };
    for (const Case& c : cases) {
        ClearAnnotation(key);
        CreateRectangle(key, 100, 100, 100, 50, 1, 0, 1, 100, 0, white);
        click(150, 100);
        ASSERT_EQ(set().selectedKind, Kind::Rectangle);
        const std::vector<uint32_t> before = host.pixels();
        drag(c.handle.x, c.handle.y, c.handle.x + c.by.x, c.handle.y + c.by.y);
        EXPECT_EQ(record(0), std::string("[RECTANGLE] ") + c.box + " 1 0 1 100 0 FFFFFF")
            << c.handle.x << "," << c.handle.y;
        EXPECT_EQ(host.pixels(), before);
    }
    // At scale 2 with an origin and an offset the handle squares are still found where they are drawn.
    ClearAnnotation(key);
    show(View{2.0, 50, 50, 10, 20});
    CreateRectangle(key, 60, 70, 100, 50, 1, 0, 1, 100, 0, white); // x + 50 - 10, y + 50 - 20
    EXPECT_EQ(record(0), "[RECTANGLE] 100 100 100 50 1 0 1 100 0 FFFFFF");
    click(110, 170); // on the left edge: (100 - 50) * 2 + 10
    ASSERT_EQ(set().selectedKind, Kind::Rectangle);
    drag(324, 234, 284, 254); // handle 3 by (-40, +20) window pixels: (-20, +10) image pixels
    EXPECT_EQ(record(0), "[RECTANGLE] 100 100 80 60 1 0 1 100 0 FFFFFF");
    show(View{1.0, 0, 0, 0, 0});

    // A line's handles sit on its end points: the second end point dragged past the first is not swapped.
    ClearAnnotation(key);
    CreateLine(key, 100, 100, 200, 100, 1, 0, 0);
    click(150, 100);
    drag(200, 100, 50, 120);
    EXPECT_EQ(record(0), "[LINE] 100 100 50 120 1 0 0");
    // A polyline scales about the opposite corner of its bounding box.
    ClearAnnotation(key);
    const int32_t xs[] = {100, 200, 150}, ys[] = {100, 100, 200};
    CreatePolyline(key, xs, ys, 3, 1, 0, 0);
    click(150, 100);
    drag(207, 207, 257, 257); // handle 3 by (+50, +50): factor 1.5 about (100, 100)
    EXPECT_EQ(record(0), "[POLYLINE] 3 1 0 0\a 100 100 \a 250 100 \a 175 250 ");
}

TEST_F(InteractionTest, EditingAShapeMovesAddsAndDeletesNodes) {
    const int32_t xs[] = {100, 200, 300}, ys[] = {100, 150, 100};
    CreatePolyline(key, xs, ys, 3, 1, 0, 0);
    click(150, 125);
    ASSERT_EQ(set().selectedKind, Kind::Polyline);
    rightClick(150, 125, 521); // Edit Shape
    EXPECT_EQ(set().editShapeKind, Kind::Polyline);
    EXPECT_EQ(describe(host.menus.back().items),
              "521:Edit Shape|-|228:Delete Polyline|-|514:Bring To Front|515:Send To Back|-|"
              "Polyline Properties{510:Line ...|512:Foreground Color ...}");

    // Dragging a node moves only that node, and leaves no rubber band behind.
    const std::vector<uint32_t> before = host.pixels();
    mouse(SK_WM_LBUTTONDOWN, 200, 150);
    EXPECT_EQ(set().draggingNode, 1);
    mouse(SK_WM_MOUSEMOVE, 210, 170);
    mouse(SK_WM_MOUSEMOVE, 220, 180);
    mouse(SK_WM_LBUTTONUP, 220, 190);
    EXPECT_EQ(host.pixels(), before);
    EXPECT_EQ(record(0), "[POLYLINE] 3 1 0 0\a 100 100 \a 220 190 \a 300 100 ");

    // A right click on a node offers "Delete Node", on a segment "Add Node" at the foot of the pointer.
    rightClick(300, 100, 522);
    EXPECT_EQ(describe(host.menus.back().items), "522:Delete Node");
    EXPECT_EQ(record(0), "[POLYLINE] 2 1 0 0\a 100 100 \a 220 190 ");
    rightClick(160, 145, 523);
    EXPECT_EQ(describe(host.menus.back().items), "523:Add Node");
    EXPECT_EQ(object<APolyline>(0).nodes.count(), 3);
    EXPECT_EQ(object<APolyline>(0).points()[1].x, 160);

    // Two nodes are the least: deleting one of two is refused with a message.
    rightClick(220, 190, 522);
    rightClick(100, 100, 522);
    EXPECT_EQ(object<APolyline>(0).nodes.count(), 2);
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].text, "Must be at least two nodes");
    EXPECT_EQ(host.messageBoxes[0].title, "PolyLine");

    // Clicking inside but off the nodes moves the whole shape; clicking away ends shape editing.
    mouse(SK_WM_LBUTTONDOWN, 130, 122); // on the segment from (100, 100) to (160, 145)
    EXPECT_NE(set().movingKind, Kind::None);
    mouse(SK_WM_LBUTTONUP, 140, 122);
    EXPECT_EQ(object<APolyline>(0).points()[0].x, 110);
    click(390, 290);
    EXPECT_EQ(set().editShapeKind, Kind::None);
    EXPECT_EQ(set().selectedKind, Kind::None);
}

TEST_F(InteractionTest, AddNodeOnAPolygonsClosingSegmentAppendsIt) {
    const int32_t xs[] = {100, 200, 200}, ys[] = {100, 100, 200};
    CreatePolygon(key, xs, ys, 3, 1, 0, 1, 100, 0, white);
    click(150, 100);
    rightClick(150, 100, 521);
    rightClick(150, 150, 523); // on the closing segment from (200, 200) back to (100, 100)
    EXPECT_EQ(record(0), "[POLYGON] 4 1 0 1 100 0 FFFFFF\a 100 100 \a 200 100 \a 200 200 \a 150 150 ");
}

// The context menus of each kind and the creation menu, item by item (texts and ids exactly).
TEST_F(InteractionTest, MenusShowTheirItemsExactly) {
    const int32_t xs[] = {100, 200, 150}, ys[] = {100, 100, 180};
    struct Case {
        std::function<void()> make;
        POINT at;
        const char* menu;
    };
    const std::string order = "|-|514:Bring To Front|515:Send To Back|-|";
    const Case cases[] = {
        {[] { CreateRectangle(key, 100, 100, 100, 60, 1, 0, 2, 100, 0, white); },
         {150, 130},
         "228:Delete Rectangle|-|514:Bring To Front|515:Send To Back|-|Rectangle Properties{510:Line ...|"
         "511:Fill ...|512:Foreground Color ...|513:Background Color ...}"},
        {[] { CreateEllipse(key, 100, 100, 100, 60, 1, 0, 2, 100, 0, white); },
         {150, 130},
         "228:Delete Ellipse|-|514:Bring To Front|515:Send To Back|-|Ellipse Properties{510:Line ...|"
         "511:Fill ...|512:Foreground Color ...|513:Background Color ...}"},
        {[] { CreateHilite(key, 100, 100, 100, 60, 0x00FFFF); },
         {150, 130},
         "228:Delete Hilite|-|514:Bring To Front|515:Send To Back|-|Hilite Properties{513:Background Color "
         "...}"},
        {[] { CreateLine(key, 100, 100, 200, 100, 1, 0, 0); },
         {150, 100},
         "228:Delete Line|-|514:Bring To Front|515:Send To Back|-|Line Properties{510:Line "
         "...|512:Foreground "
         "Color ...}"},
        {[] { CreatePointer(key, 100, 100, 200, 100, 1, 0, 0); },
         {150, 100},
         "228:Delete Pointer|-|514:Bring To Front|515:Send To Back|-|Pointer Properties{510:Line ...|"
         "512:Foreground Color ...}"},
        {[&] { CreateFreehand(key, xs, ys, 3, 1, 0, 0); },
         {150, 100},
         "521:Edit Shape|-|228:Delete Freehand|-|514:Bring To Front|515:Send To Back|-|Freehand "
         "Properties{510:Line ...|512:Foreground Color ...}"},
        {[&] { CreatePolygon(key, xs, ys, 3, 1, 0, 2, 100, 0, white); },
         {150, 130},
         "521:Edit Shape|-|228:Delete Polygon|-|514:Bring To Front|515:Send To Back|-|Polygon "
         "Properties{510:Line ...|511:Fill ...|512:Foreground Color ...|513:Background Color ...}"},
    };
    for (const Case& c : cases) {
        ClearAnnotation(key);
        c.make();
        click(c.at.x, c.at.y);
        const size_t shown = host.menus.size();
        rightClick(c.at.x, c.at.y);
        ASSERT_EQ(host.menus.size(), shown + 1) << c.menu;
        EXPECT_EQ(describe(host.menus.back().items), c.menu);
        // At the mouse position on the screen.
        EXPECT_EQ(host.menus.back().screen.x, host.screenOrigin.x + c.at.x);
        EXPECT_EQ(host.menus.back().screen.y, host.screenOrigin.y + c.at.y);
        // A right click outside the selected object shows nothing.
        rightClick(395, 295);
        EXPECT_EQ(host.menus.size(), shown + 1);
        RubberBandOFF(key);
    }
    // On empty space with nothing selected: the creation menu, with the kinds that can be created.
    rightClick(395, 295);
    EXPECT_EQ(describe(host.menus.back().items),
              "New ...{1:Rectangle|2:Hilite|3:Line|4:Pointer|5:Ellipse|6:Polyline|7:Freehand|8:Polygon|"
              "9:Image|10:Label|11:Notes|12:Rubber Stamp}");
}

TEST_F(InteractionTest, ColourCommandsGoThroughTheHostsChooser) {
    CreateRectangle(key, 100, 100, 100, 60, 1, 0, 2, 100, 0, white);
    click(150, 130);
    host.colorAnswers.push_back(0x123456);
    rightClick(150, 130, 512);
    host.colorAnswers.push_back(std::nullopt); // Cancel changes nothing
    rightClick(150, 130, 513);
    EXPECT_EQ(record(0), "[RECTANGLE] 100 100 100 60 1 0 2 100 123456 FFFFFF");
    ASSERT_EQ(host.choosers.size(), 2u);
    EXPECT_EQ(host.choosers[1].color, white);
}

// A page holding all twelve kinds loads, draws, burns into a bitmap and saves back byte for byte, in a file
// and in a buffer.
TEST_F(InteractionTest, AllTwelveKindsLoadDrawBurnAndSaveByteForByte) {
    const skrivo::testing::TempFolder tmp("kinds");
    const fs::path& dir = tmp.path();
    // A 2 x 2 green BMP (24 bits, rows padded to 8 bytes).
    const std::string bmp = (dir / "green.bmp").string();
    {
        std::string b(54, '\0');
        b[0] = 'B';
        b[1] = 'M';
        b[2] = 54 + 16;
        b[10] = 54;
        b[14] = 40;
        b[18] = 2;
        b[22] = 2;
        b[26] = 1;
        b[28] = 24;
        for (int row = 0; row < 2; ++row)
            b += std::string("\x00\xFF\x00\x00\xFF\x00\x00\x00", 8);
        std::ofstream(bmp, std::ios::binary) << b;
    }
    const std::string library = (dir / "stamps.lib").string();
    std::ofstream(library) << "1\n1 APPROVED\aApproved %D\aArial\aFF 20 0 0 0 700 0 0 0 0 0 0 0 0\n";
    const int32_t other = key + 100;
    InitAnnotation(other, host.hwnd(), 0, nullptr, library.c_str());
    const std::string records[] = {
        "[RECTANGLE] 10 20 30 40 1 0 1 100 0 FFFFFF",
        "[HILITE] 5 5 50 10 FFFF",
        "[LINE] 0 0 100 100 1 0 FF",
        "[POINTER] 10 100 60 150 2 1 FF00",
        "[ELLIPSE] 200 20 60 40 1 0 2 4 FF0000 FFFFFF",
        "[POLYLINE] 2 1 0 FF\a 10 10 \a 50 60 ",
        "[FREEHAND] 3 1 0 0\a 1 1 \a 2 3 \a 4 4 ",
        "[POLYGON] 3 1 0 2 100 FF FFFFFF\a 300 10 \a 350 10 \a 320 60 ",
        "[IMAGE] 120 120 39 39 FF " + bmp,
        "[LABEL] 0 200 200 80 20 8000FF 8000FF 0 16 0 0 0 0 0 0 0 0 0 0 0 0 \aArial\aHello",
        "[LABEL] 1 200 240 80 20 8000FF 8000FF 0 16 0 0 0 0 0 0 0 0 0 0 0 0 \aArial\aIconic",
        "[NOTES] 0 10 200 150 80 FFFF FFFF 0 16 0 0 0 0 0 0 0 0 0 0 0 0 \aArial\aline one\x01line two",
        "[STAMP] 300 250 \aAPPROVED\aApproved 03/14/2024",
    };
    std::string page;
    for (const std::string& r : records)
        page += std::to_string(r.size() + 1) + " " + r + "\n";
    const std::string container = Container::build({{3, page}});
    std::vector<char> buffer(container.begin(), container.end());
    buffer.resize(container.size() + 4096, '\0');
    host.becomeApplicationHost();
    ASSERT_EQ(StreamLoadAnnotation(other, 3, buffer.data()), 13);
    EXPECT_EQ(host.messageBoxes.size(), 0u); // every picture and stamp found
    for (const auto& m : host.messageBoxes)
        ADD_FAILURE() << m.text;
    std::vector<char> saved(buffer.size(), '\0');
    ASSERT_EQ(StreamSaveAnnotation(other, 3, saved.data()), int32_t(container.size()));
    EXPECT_EQ(std::string(saved.data()), container);
    const std::string file = (dir / "kinds.ann").string();
    ASSERT_GT(SaveAnnotation(other, 3, file.c_str()), 0);
    EXPECT_EQ(LoadAnnotation(other, 3, file.c_str()), 13);
    ASSERT_EQ(StreamSaveAnnotation(other, 3, saved.data()), int32_t(container.size()));
    EXPECT_EQ(std::string(saved.data()), container);
    // Drawn: the picture stretched at (120, 120), the label's box, the stamp's text.
    host.fill(white);
    DrawAnnotation(other, 1.0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(host.pixel(125, 125), 0x00FF00u);
    EXPECT_EQ(host.pixel(158, 158), 0x00FF00u);
    EXPECT_EQ(host.pixel(202, 202), 0x8000FFu);
    // Burned in the same.
    HBITMAP bitmap = skCreateBitmap(400, 300, 32);
    HardDrawAnnotation(other, bitmap);
    const auto* bits = static_cast<const uint32_t*>(skBitmapBits(bitmap));
    EXPECT_EQ(bits[125 * (skBitmapStride(bitmap) / 4) + 125] & 0xFFFFFF, 0x00FF00u);
    skDeleteBitmap(bitmap);
    DestroyAnnotation(other);
}

TEST_F(InteractionTest, CreateFunctionsForTextImageAndStampKinds) {
    show(View{2.0, 200, 300, 10, 20});
    EXPECT_EQ(CreateLabel(key, "Tab\there", 100, 50, 80, 20, 0xFF, 0xFF00, 0, "Courier New", 20), 0);
    EXPECT_EQ(record(0),
              "[LABEL] 0 290 330 80 20 FF FF00 0 20 0 0 0 0 0 0 0 0 0 0 0 0 \aCourier New\aTab here");
    EXPECT_EQ(CreateNotes(key, "a\nb", 0, 0, 50, 50, 0xFFFF, 0xFFFF, 0, nullptr, 12), 1);
    EXPECT_EQ(record(1), "[NOTES] 0 190 280 50 50 FFFF FFFF 0 12 0 0 0 0 0 0 0 0 0 0 0 0 \a\aa\x01"
                         "b");
    EXPECT_EQ(object<ATextBox>(1).GetText(), "a\nb");
    EXPECT_EQ(CreateStamp(key, 10, 10, "NOWHERE"), 2);
    EXPECT_EQ(record(2), "[STAMP] 200 290 \aNOWHERE\aDEFAULT");
    EXPECT_EQ(CreateImage(key, 10, 10, 5, 5, 0xFF, "/no/such.png"), 3);
    EXPECT_EQ(record(3), "[IMAGE] 200 290 5 5 FF /no/such.png");
    EXPECT_EQ(IsAnnotation(key), 4);
    EXPECT_EQ(CreateLabel(key + 1, "x", 0, 0, 1, 1, 0, 0, 0, "Arial", 1), 0); // unknown key
}

TEST_F(InteractionTest, LabelsAndNotesThroughTheMenus) {
    MenuMsg(key, 11);
    drag(50, 50, 200, 150);
    ASSERT_EQ(IsAnnotation(key), 1);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(record(0).substr(0, 26), "[NOTES] 0 50 50 150 100 FF");
    click(100, 100);
    ASSERT_EQ(set().selectedKind, Kind::Notes);
    host.dialogScripts.push_back([](TestDialog& d) {
        d.type(101, "typed");
        d.click(1);
    });
    rightClick(100, 100, 101);
    EXPECT_EQ(object<ATextBox>(0).GetText(), "typed");
    rightClick(100, 100, 122);
    EXPECT_EQ(object<ATextBox>(0).iconic, 1);
    // An icon is not resized: pressing on its handle starts nothing.
    const RECT h = object<ATextBox>(0).handleSquare(2);
    mouse(SK_WM_LBUTTONDOWN, h.left + 5, h.top + 5);
    EXPECT_EQ(set().resizingKind, Kind::None);
    mouse(SK_WM_LBUTTONUP, h.left + 5, h.top + 5);
    rightClick(60, 60, 123);
    EXPECT_EQ(object<ATextBox>(0).iconic, 0);
    EXPECT_EQ(object<ATextBox>(0).width, 150);
}

// The sizes a host sets for new objects: the pen width of every kind drawn with a pen and the text height of
// labels and notes start there and are stored as any chosen size; other kinds and sizes are refused; objects
// made by program or read from a page keep their own; 0 gives back the library's sizes.
TEST_F(InteractionTest, CreationSizesAreWhereNewObjectsStart) {
    const auto createByMouse = [&](int32_t kind) {
        MenuMsg(key, kind);
        if (kind == 6 || kind == 8) {
            click(60, 40);
            click(150, 120);
            mouse(SK_WM_RBUTTONDOWN, 150, 120);
        } else {
            drag(60, 40, 150, 120);
        }
    };
    struct Case {
        int32_t kind;
        const char* stored; // the record's start with the size set
    };
    const Case cases[] = {
        {1, "[RECTANGLE] 60 40 90 80 7 "},
        {3, "[LINE] 60 40 150 120 7 "},
        {4, "[POINTER] 60 40 150 120 7 "},
        {5, "[ELLIPSE] 60 40 90 80 7 "},
        {6, "[POLYLINE] 2 7 "},
        {7, "[FREEHAND] 3 7 "},
        {8, "[POLYGON] 2 7 "},
        {10, "[LABEL] 0 60 40 90 80 8000FF 8000FF 0 40 "},
        {11, "[NOTES] 0 60 40 90 80 FFFF FFFF 0 40 "},
    };
    for (const Case& c : cases) {
        const bool text = c.kind >= 10;
        EXPECT_EQ(skSetCreationSize(key, c.kind, text ? 40 : 7), 0) << c.kind;
        ClearAnnotation(key);
        createByMouse(c.kind);
        ASSERT_EQ(IsAnnotation(key), 1) << c.kind;
        EXPECT_EQ(record(0).substr(0, std::strlen(c.stored)), c.stored) << record(0);
        if (text) {
            EXPECT_EQ(object<ATextBox>(0).scaledFont().height, 40) << c.kind;
        }

        // Back to the library's own size.
        EXPECT_EQ(skSetCreationSize(key, c.kind, 0), 0);
        ClearAnnotation(key);
        createByMouse(c.kind);
        ASSERT_EQ(IsAnnotation(key), 1) << c.kind;
        if (text) {
            EXPECT_EQ(object<ATextBox>(0).font.height, 16) << c.kind;
        } else {
            EXPECT_EQ(set().objects()[0].object->penWidth, 1) << c.kind;
        }
    }

    // Kinds without such a size, and sizes out of range, are refused and change nothing.
    EXPECT_EQ(skSetCreationSize(key, 4, 5), 0);
    for (const int32_t kind : {0, 2, 9, 12, 13, -1, 0x10004})
        EXPECT_EQ(skSetCreationSize(key, kind, 5), -1) << kind;
    for (const int32_t size : {-1, 1001, INT32_MIN})
        EXPECT_EQ(skSetCreationSize(key, 4, size), -1) << size;
    EXPECT_EQ(skSetCreationSize(key, 4, 1000), 0);
    EXPECT_EQ(skSetCreationSize(key, 4, 5), 0);
    ClearAnnotation(key);
    createByMouse(4);
    EXPECT_EQ(record(0), "[POINTER] 60 40 150 120 5 0 0");

    // Objects made by program or read from a page keep the sizes they were given.
    EXPECT_EQ(skSetCreationSize(key, 11, 40), 0);
    EXPECT_EQ(CreatePointer(key, 10, 20, 30, 40, 1, 0, 0), 1);
    EXPECT_EQ(record(1), "[POINTER] 10 20 30 40 1 0 0");
    EXPECT_EQ(CreateNotes(key, "n", 0, 0, 50, 50, 0xFFFF, 0xFFFF, 0, "Arial", 12), 2);
    EXPECT_EQ(object<ATextBox>(2).font.height, 12);
    const std::string page = set().pageText();
    ClearAnnotation(key);
    ASSERT_EQ(set().readPageText(page), 3);
    EXPECT_EQ(set().pageText(), page);

    EXPECT_EQ(skSetCreationSize(key + 1, 4, 5), 0); // unknown key: a no-op
}

TEST_F(InteractionTest, StampPlacedByTheMenuIsNeverResized) {
    host.dialogScripts.push_back([](TestDialog& d) { d.close(); }); // no library: nothing to choose
    MenuMsg(key, 12);
    drag(100, 100, 120, 120);
    ASSERT_EQ(IsAnnotation(key), 1);
    EXPECT_EQ(record(0), "[STAMP] 100 100 \aDEFAULT\aDEFAULT");
    click(105, 105);
    ASSERT_EQ(set().selectedKind, Kind::Stamp);
    const RECT h = object<AStamp>(0).handleSquare(2);
    mouse(SK_WM_LBUTTONDOWN, h.left + 5, h.top + 5);
    EXPECT_EQ(set().resizingKind, Kind::None);
    mouse(SK_WM_LBUTTONUP, h.left + 5, h.top + 5);
    rightClick(105, 105);
    EXPECT_EQ(describe(host.menus.back().items),
              "228:Delete Rubber Stamp|-|514:Bring To Front|515:Send To Back|-|231:Change Stamp ...");
}

TEST_F(InteractionTest, CreateFunctionsForLinesAndNodes) {
    show(View{2.0, 200, 300, 10, 20});
    EXPECT_EQ(CreateLine(key, 100, 50, 120, 70, 2, 1, 0xFF), 0);
    EXPECT_EQ(record(0), "[LINE] 290 330 310 350 2 1 FF"); // converted without scaling
    EXPECT_EQ(CreatePointer(key, 10, 20, 30, 40, 1, 0, 0), 1);
    const int32_t xs[] = {10, 50}, ys[] = {10, 60};
    EXPECT_EQ(CreatePolyline(key, xs, ys, 2, 1, 0, 0xFF), 2);
    EXPECT_EQ(record(2), "[POLYLINE] 2 1 0 FF\a 200 290 \a 240 340 ");
    EXPECT_EQ(CreatePolyline(key, xs, ys, 0, 1, 0, 0xFF), 0);
    EXPECT_EQ(CreateFreehand(key, nullptr, ys, 2, 1, 0, 0xFF), 0);
    EXPECT_EQ(CreatePolygon(key, xs, ys, APolyline::maxNodes + 1, 1, 0, 1, 100, 0, white), -1);
    EXPECT_EQ(IsAnnotation(key), 3);
    EXPECT_EQ(CreatePolyline(key + 1, xs, ys, 2, 1, 0, 0xFF), 0); // unknown key
}

// The creation callback may call any export: here it reads the count and closes nothing; the next test
// closes the set from inside it.
TEST_F(InteractionTest, TheCallbackMayCloseTheSet) {
    static bool closed = false;
    InitAnnotation(
        key + 1, host.hwnd(), 0,
        [](int32_t) {
            DestroyAnnotation(key + 1);
            closed = true;
        },
        "");
    MenuMsg(key + 1, 1);
    MouseMon(key + 1, SK_WM_LBUTTONDOWN, 0, 10 << 16 | 10);
    MouseMon(key + 1, SK_WM_LBUTTONUP, 0, 50 << 16 | 50);
    EXPECT_TRUE(closed);
    EXPECT_EQ(IsAnnotation(key + 1), 0);
}
