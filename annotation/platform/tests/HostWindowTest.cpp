// The host window: answers without a window, invalidations, popup menus, message boxes, dialogs through
// the dialog-item interface, choosers, device contexts for the window.
#include "platform/HostWindow.h"
#include "platform/PopupMenu.h"
#include "platform/ProblemReport.h"
#include "platform/WindowDC.h"
#include "testing/TestHost.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace skrivo;
using skrivo::testing::TestDialog;
using skrivo::testing::TestHost;

namespace {

// The items are OK as button 1 (the default), Cancel as button 2, a sorted list box 211 that sends
// notifications, edit 221 which upper-cases input, read-only edit 230 and an etched line with id
// -1.
const SkDialogItem listItems[] = {
    {1, SK_ITEM_DEFAULT_BUTTON, "OK", 186, 6, 50, 14, 0},
    {2, SK_ITEM_BUTTON, "Cancel", 186, 26, 50, 14, 0},
    {211, SK_ITEM_LIST_BOX, "", 6, 13, 107, 76, SK_ITEM_SORTED | SK_ITEM_NOTIFY},
    {221, SK_ITEM_EDIT, "", 4, 17, 112, 13, SK_ITEM_UPPERCASE},
    {230, SK_ITEM_EDIT, "", 13, 108, 163, 13, SK_ITEM_READ_ONLY},
    {-1, SK_ITEM_ETCHED_LINE, nullptr, 8, 86, 160, 1, 0},
};
// The template names the dialog and its title and gives the six entries of listItems as its items.
const SkDialogTemplate listTemplate{"STAMPLIKE",        "Pick",          0, 0,         189, 154,
                                    SK_DIALOG_CENTERED, "MS Sans Serif", 8, listItems, 6};

// A dialog procedure in the style the library's dialogs use: fills a sorted list with item data, mirrors
// the selection into an edit, ends with the chosen data on OK or double-click.
struct PickState {
    // chosen stays -1 unless OK or a double-click picks an entry. messages counts every call, so a
    // test can tell whether the procedure ran at all.
    intptr_t chosen = -1;
    int messages = 0;
};

// param is the PickState passed to runDialog. It reaches the procedure with every message.
int32_t pickProc(HDLG dialog, int32_t message, int32_t id, int32_t notify, void* param) {
    auto* state = static_cast<PickState*>(param);
    DialogItems items(dialog);
    ++state->messages;
    if (message == SK_DLG_INIT) {
        const char* names[] = {"zeta", "Alpha", "mid"};
        for (int i = 0; i < 3; ++i)
            items.setData(211, items.listAdd(211, names[i]), 100 + i);
        // Cancel starts disabled. The scripted test checks this, so the state must be visible
        // through the item interface.
        items.enable(2, false);
        return 1;
    }
    if (message == SK_DLG_COMMAND && id == 211 && notify == SK_NOTIFY_SELECTION_CHANGED) {
        items.setText(230, items.listText(211, items.selection(211)));
        return 1;
    }
    // OK and a double-click in the list end the dialog the same way.
    if (message == SK_DLG_COMMAND && (id == 1 || (id == 211 && notify == SK_NOTIFY_DOUBLE_CLICKED))) {
        const int32_t sel = items.selection(211);
        // With nothing selected, OK is consumed and the dialog stays open.
        if (sel < 0)
            return 1;
        state->chosen = items.data(211, sel);
        items.end(SK_IDOK);
        return 1;
    }
    // Returning 0 reports the message as unhandled.
    return 0;
}

} // namespace

TEST(HostWindow, NullWindowDropsDrawingAndAnswersWithoutShowing) {
    HostWindow none(nullptr);
    EXPECT_EQ(none.clientSize().cx, 0);
    none.invalidateAll(true);
    none.invalidate(RECT{0, 0, 5, 5}, false);
    none.clipCursor(nullptr);
    EXPECT_EQ(none.clientToScreen(POINT{3, 4}).x, 3);
    PopupMenu menu;
    menu.addItem(5, "Five");
    EXPECT_EQ(none.trackPopupMenu(menu, POINT{0, 0}), 0);
    // Without a window, no box is shown. The answer is OK for an OK box, Cancel for OK/Cancel and
    // No for Yes/No.
    EXPECT_EQ(none.messageBox("t", "c", SK_MB_OK), SK_IDOK);
    EXPECT_EQ(none.messageBox("t", "c", SK_MB_OKCANCEL), SK_IDCANCEL);
    EXPECT_EQ(none.messageBox("t", "c", SK_MB_YESNO | SK_MB_ICONQUESTION), SK_IDNO);
    PickState state;
    EXPECT_EQ(none.runDialog(listTemplate, &pickProc, &state), SK_IDCANCEL);
    // The procedure is never called, not even with SK_DLG_INIT.
    EXPECT_EQ(state.messages, 0);
    SkColorRequest color{0x123456, nullptr, 1};
    EXPECT_FALSE(none.chooseColor(color));
    // A refused chooser leaves the request's colour as it was.
    EXPECT_EQ(color.color, 0x123456u);
    char file[260] = "*.bmp";
    SkFileRequest req{nullptr, 0, 1, file, 260, nullptr, "BMP", 0};
    EXPECT_FALSE(none.openFile(req));
    WindowDC wdc(nullptr);
    EXPECT_FALSE(wdc.isWindow());
    // A context for a null window is not a window, and drawing on it fails.
    EXPECT_FALSE(wdc.dc().rectangle(0, 0, 10, 10));
}

TEST(HostWindow, InvalidationsClientSizeAndScreenPositionsReachTheHost) {
    TestHost host(320, 200);
    HostWindow w(host.hwnd());
    EXPECT_EQ(w.clientSize().cx, 320);
    // The test host has no frame, so the window size equals the client size.
    EXPECT_EQ(w.windowSize().cy, 200); // the test host tells no frame: the client size
    EXPECT_EQ(HostWindow(nullptr).windowSize().cx, 0);
    EXPECT_EQ(w.clientRect().bottom, 200);
    w.invalidate(RECT{1, 2, 3, 4}, true);
    w.invalidateAll(false);
    ASSERT_EQ(host.invalidations.size(), 2u);
    // The first record keeps the rectangle and the erase flag. invalidateAll is recorded with no
    // rectangle.
    EXPECT_EQ(host.invalidations[0].rect->right, 3);
    EXPECT_TRUE(host.invalidations[0].erase);
    EXPECT_FALSE(host.invalidations[1].rect.has_value());
    EXPECT_FALSE(host.invalidations[1].erase);
    // The test host puts the client area 1000 pixels to the right on screen: 5 becomes 1005.
    EXPECT_EQ(w.clientToScreen(POINT{5, 6}).x, 1005);
    const RECT confine{0, 0, 10, 10};
    w.clipCursor(&confine);
    w.clipCursor(nullptr);
    ASSERT_EQ(host.cursorClips.size(), 2u);
    // A confining rectangle is recorded with a value, and releasing with nullptr is recorded as
    // empty.
    EXPECT_TRUE(host.cursorClips[0].has_value());
    EXPECT_FALSE(host.cursorClips[1].has_value());
}

TEST(HostWindow, WindowContextsDrawOnTheClientAreaAndAreReleased) {
    TestHost host(40, 30, 0xFFFFFF);
    {
        WindowDC wdc(host.hwnd());
        EXPECT_TRUE(wdc.isWindow());
        // The host counts contexts handed out. Leaving the scope must release this one, which
        // brings the count back to 0.
        EXPECT_EQ(host.outstandingDCs(), 1);
        wdc.dc().setRop2(RasterOp::Not);
        wdc.dc().rectangle(5, 5, 15, 15);
    }
    EXPECT_EQ(host.outstandingDCs(), 0);
    // The NOT raster op turns white to black on the outline's corner pixel.
    EXPECT_EQ(host.pixel(5, 5), 0u);
    // Every context starts with the default state, whatever the last one was left with.
    WindowDC again(host.hwnd());
    // The new context starts with CopyPen, even though the last one was left with Not.
    EXPECT_EQ(again.dc().rop2(), RasterOp::CopyPen);
}

TEST(HostWindow, PopupMenusAreRecordedWithSubmenusAndTheChosenIdIsQueuedAsACommand) {
    TestHost host;
    HostWindow w(host.hwnd());
    PopupMenu menu;
    PopupMenu& sub = menu.addSubmenu("New ...");
    for (int id = 1; id <= 3; ++id)
        sub.addItem(id, "Kind " + std::to_string(id));
    menu.addSeparator();
    menu.addItem(514, "Bring To Front");
    // Queued answers are taken in order. The chosen id is returned and also posted to the host as
    // a command.
    host.menuAnswers.push_back(2);
    EXPECT_EQ(w.trackPopupMenu(menu, w.clientToScreen(POINT{10, 20})), 2);
    // With no answer queued, the menu counts as dismissed. It returns 0 and posts no command.
    EXPECT_EQ(w.trackPopupMenu(menu, POINT{0, 0}), 0); // nothing queued: dismissed
    ASSERT_EQ(host.menus.size(), 2u);
    const auto& shown = host.menus[0];
    // The recorded position is in screen coordinates, after the offset of 1000.
    EXPECT_EQ(shown.screen.x, 1010);
    ASSERT_EQ(shown.items.size(), 3u);
    EXPECT_EQ(shown.items[0].kind, SK_MENU_SUBMENU);
    EXPECT_EQ(shown.items[0].text, "New ...");
    ASSERT_EQ(shown.items[0].submenu.size(), 3u);
    EXPECT_EQ(shown.items[0].submenu[1].text, "Kind 2");
    EXPECT_EQ(shown.items[1].kind, SK_MENU_SEPARATOR);
    EXPECT_EQ(shown.items[2].id, 514);
    EXPECT_EQ(host.commands, std::deque<int32_t>{2});
}

TEST(HostWindow, MessageBoxesAreOwnedByTheWindowOrADialogOrGoToTheApplicationHost) {
    TestHost host;
    HostWindow w(host.hwnd());
    host.messageBoxAnswers.push_back(SK_IDYES);
    EXPECT_EQ(w.messageBox("Stamp 'A' is about to be deleted.  Are you sure?", "Rubber Stamp",
                           SK_MB_YESNO | SK_MB_ICONQUESTION),
              SK_IDYES);
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0].title, "Rubber Stamp");
    // A box from a host window is recorded as owned.
    EXPECT_TRUE(host.messageBoxes[0].owned);

    // Unowned boxes are dropped without an application host, and shown by it when there is one.
    EXPECT_EQ(HostWindow::unowned().messageBox("Loading LIB", "Error", SK_MB_OK), SK_IDOK);
    EXPECT_EQ(host.messageBoxes.size(), 1u);
    // Once this host is the application host, unowned boxes go to it and are recorded as not
    // owned.
    host.becomeApplicationHost();
    HostWindow::unowned().messageBox("Can not load BitMap", "Error", SK_MB_OK);
    ASSERT_EQ(host.messageBoxes.size(), 2u);
    EXPECT_FALSE(host.messageBoxes[1].owned);
    EXPECT_EQ(host.messageBoxes[1].text, "Can not load BitMap");
}

TEST(HostWindow, ScriptedDialogDrivesTheProcedureThroughTheItemInterface) {
    TestHost host;
    HostWindow w(host.hwnd());
    PickState state;
    // The script runs after SK_DLG_INIT, so the list is already filled and shown in sorted order.
    host.dialogScripts.push_back([](TestDialog& d) {
        EXPECT_EQ(d.listItems(211), (std::vector<std::string>{"Alpha", "mid", "zeta"}));
        EXPECT_FALSE(d.enabled(2));
        // Nothing is selected yet, so OK is swallowed by the procedure.
        d.click(1); // nothing selected: stays open
        EXPECT_FALSE(d.ended());
        // Index 2 of the sorted list is zeta. The selection notice makes the procedure copy it
        // into edit 230.
        d.select(211, 2);
        EXPECT_EQ(d.text(230), "zeta");
        d.type(221, "lower case");
        EXPECT_EQ(d.text(221), "LOWER CASE");
        DialogItems items(d.handle());
        // unsignedNumber skips leading spaces and stops at the first non-digit. Text with no
        // digits gives 0, and an overflow saturates at 0xFFFFFFFF.
        const std::pair<const char*, uint32_t> numbers[] = {
            {"12", 12}, {"  7px", 7}, {"x", 0}, {"", 0}, {"99999999999", 0xFFFFFFFFu}};
        for (const auto& [textValue, number] : numbers) {
            d.type(230, textValue);
            EXPECT_EQ(items.unsignedNumber(230), number) << textValue;
        }
        items.setUnsignedNumber(230, 42);
        EXPECT_EQ(d.text(230), "42");
        // Index 0 is Alpha, whose data is 101. The double-click ends the dialog with OK.
        d.doubleClick(211, 0);
        EXPECT_TRUE(d.ended());
        // Clicks after the end are not delivered to the procedure.
        d.click(1); // ignored after the end
    });
    EXPECT_EQ(w.runDialog(listTemplate, &pickProc, &state), SK_IDOK);
    EXPECT_EQ(state.chosen, 101); // "Alpha" was added second
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].name, "STAMPLIKE");
    EXPECT_TRUE(host.dialogs[0].scripted);
    // The host keeps the final item texts, including the upper-cased edit.
    EXPECT_EQ(host.dialogs[0].texts.at(221), "LOWER CASE");

    // Without a script the dialog is opened and answered with Cancel.
    PickState unscripted;
    EXPECT_EQ(w.runDialog(listTemplate, &pickProc, &unscripted), SK_IDCANCEL);
    // With no script left, only the init message reaches the procedure, and the dialog ends as
    // Cancel.
    EXPECT_EQ(unscripted.messages, 1);
    EXPECT_FALSE(host.dialogs[1].scripted);
    // The list contents filled in during init are recorded even for an unscripted run.
    EXPECT_EQ(host.dialogs[1].lists.at(211).size(), 3u);
}

TEST(HostWindow, FunctionDialogsAndNestedDialogsOwnedByADialog) {
    TestHost host;
    HostWindow w(host.hwnd());
    int innerResult = 0;
    // Scripts are used in order. The first drives the outer dialog, and the second drives the
    // inner one opened from the outer click.
    host.dialogScripts.push_back([](TestDialog& d) { d.click(1); });
    host.dialogScripts.push_back([](TestDialog& d) {
        d.click(1);
        // Both dialogs are open together while the inner one runs.
        EXPECT_EQ(d.host().openDialogs.size(), 2u);
    });
    const int32_t outer =
        w.runDialog(listTemplate, [&](DialogItems& items, int32_t message, int32_t id, int32_t) {
            if (message == SK_DLG_COMMAND && id == 1) {
                // The window is null, but the owner is the outer dialog's handle, so the inner
                // dialog still runs.
                innerResult = HostWindow(nullptr).runDialog(
                    listTemplate,
                    [](DialogItems& inner, int32_t m, int32_t i, int32_t) {
                        if (m == SK_DLG_COMMAND && i == 1)
                            inner.end(42);
                        return 1;
                    },
                    items.handle());
                // The outer dialog ends only after the inner one has returned 42.
                items.end(7);
            }
            return 1;
        });
    EXPECT_EQ(outer, 7);
    EXPECT_EQ(innerResult, 42);
    ASSERT_EQ(host.dialogs.size(), 2u);
    // Dialogs are recorded when they finish, so the inner one, owned by a dialog, comes first.
    EXPECT_TRUE(host.dialogs[0].byDialog); // the inner one finished first
    EXPECT_FALSE(host.dialogs[1].byDialog);
}

TEST(HostWindow, ChoosersTakeScriptedAnswersAndKeepTheirRequests) {
    TestHost host;
    HostWindow w(host.hwnd());
    COLORREF custom[16] = {};
    SkColorRequest color{0x00FFFF, custom, 1};
    host.colorAnswers.push_back(0x123456);
    // std::nullopt stands for a cancelled chooser: the call fails and the colour stays 0x123456.
    host.colorAnswers.push_back(std::nullopt);
    EXPECT_TRUE(w.chooseColor(color));
    EXPECT_EQ(color.color, 0x123456u);
    EXPECT_FALSE(w.chooseColor(color));
    // The record keeps the colour the request held when the chooser opened.
    EXPECT_EQ(host.choosers[0].color, 0x00FFFFu);

    SkFontRequest font{Font::makeLogFont("Arial", 16), 0, SK_FONT_SCREEN | SK_FONT_EFFECTS};
    host.fontAnswers.push_back(TestHost::FontAnswer{Font::makeLogFont("Times New Roman", -13), 0xFF});
    EXPECT_TRUE(w.chooseFont(font));
    EXPECT_STREQ(font.font.faceName, "Times New Roman");
    EXPECT_EQ(font.color, 0xFFu);

    const char* filters[] = {"bmp", "*.bmp", "jpeg", "*.jpg"};
    char file[16] = "*.bmp";
    // There are two filter pairs, and the file field is a 16-byte buffer that starts as the
    // pattern.
    SkFileRequest open{filters, 2, 1, file, sizeof file, nullptr, "BMP", SK_FILE_HIDE_READ_ONLY};
    host.openFileAnswers.push_back("/tmp/a.bmp");
    // This path does not fit in 16 bytes, so openFile fails instead of cutting the name short.
    host.openFileAnswers.push_back("/a/path/that/is/far/too/long/for/the/field.bmp");
    EXPECT_TRUE(w.openFile(open));
    EXPECT_STREQ(file, "/tmp/a.bmp");
    EXPECT_FALSE(w.openFile(open));
    // No answer is queued for save, so it fails.
    EXPECT_FALSE(w.saveFile(open));
    // Six calls are recorded: two colour, one font, two open and one save. Index 3 is the second
    // open.
    ASSERT_EQ(host.choosers.size(), 6u);
    EXPECT_EQ(host.choosers[3].filters.size(), 2u);
    EXPECT_EQ(host.choosers[3].initialFile, "*.bmp");
    EXPECT_EQ(host.choosers[5].kind, skrivo::testing::ChooserCall::Kind::SaveFile);
}

// The host runs dialogs in its own frames: a procedure that fails never unwinds through them. The dialog is
// closed as cancelled, its runner goes on, and the reason is kept for the host.
TEST(HostWindow, AFailingDialogProcedureClosesItsDialogWithoutUnwindingTheHost) {
    TestHost host;
    HostWindow w(host.hwnd());
    // Any earlier report is cleared, so the check below sees only this dialog's failure.
    ProblemReport::take();
    host.dialogScripts.push_back([](TestDialog& d) {
        // The click runs the procedure, which throws, and the dialog must end without the
        // exception leaving the script.
        d.click(1); // the host's frame: nothing may be thrown through it
        EXPECT_TRUE(d.ended());
    });
    int32_t result = 0;
    EXPECT_NO_THROW(result = w.runDialog(listTemplate, [](DialogItems&, int32_t message, int32_t, int32_t) {
        if (message == SK_DLG_COMMAND)
            throw std::runtime_error("cannot read");
        return int32_t(1);
    }));
    EXPECT_EQ(result, SK_IDCANCEL);
    // The exception's message is kept as a problem report for the host to collect.
    EXPECT_NE(ProblemReport::take().find("cannot read"), std::string::npos);
}
