// A headless host window for tests: an in-memory client area, a record of invalidations, and scripted
// answers for popup menus, message boxes, dialogs and choosers (a queue per kind; an empty queue answers
// Cancel, or 0 for menus). Everything each call showed is kept for assertions.
#pragma once

#include "platform/DeviceContext.h"
#include "skrivo32/skrivo32_host.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skrivo::testing {

class TestHost;

struct Invalidation {
    std::optional<RECT> rect; // empty: the whole client area
    bool erase = false;
};

struct ShownMenuItem {
    int32_t kind = SK_MENU_ITEM;
    int32_t id = 0;
    std::string text;
    std::vector<ShownMenuItem> submenu;
};

struct ShownMenu {
    std::vector<ShownMenuItem> items;
    POINT screen{0, 0};
    int32_t answer = 0;
};

struct ShownMessageBox {
    std::string text;
    std::string title;
    uint32_t style = 0;
    bool owned = true;     // false for the library's unowned boxes (shown by the application host)
    bool byDialog = false; // owned by a dialog rather than the window
    int32_t answer = 0;
};

// A running dialog as a test script drives it.
class TestDialog {
public:
    TestDialog(TestHost& host, const SkDialogTemplate& t, SkDialogProc proc, void* param, HWND owner);
    TestDialog(const TestDialog&) = delete;
    TestDialog& operator=(const TestDialog&) = delete;

    const SkDialogTemplate& dialogTemplate() const { return template_; }
    std::string name() const { return template_.name ? template_.name : ""; }
    TestHost& host() { return host_; }
    HDLG handle() { return &iface_; }

    // What the user sees.
    std::string text(int32_t id) const;
    bool enabled(int32_t id) const;
    std::vector<std::string> listItems(int32_t id) const;
    intptr_t listData(int32_t id, int32_t index) const;
    int32_t selection(int32_t id) const;
    std::optional<LOGFONT> font(int32_t id) const;
    bool has(int32_t id) const { return items_.count(id) != 0; }

    // What the user does; ignored once the dialog has ended.
    void type(int32_t id, const std::string& text); // upper-cases for upper-case edits
    void click(int32_t id);
    void select(int32_t id, int32_t index); // with a selection-changed notification
    void doubleClick(int32_t id, int32_t index);
    void close();

    bool ended() const { return ended_; }
    int32_t result() const { return result_; }

    // Sends the opening message; used by the host.
    void open();
    void forceEnd(int32_t result);

private:
    struct Item {
        int32_t kind = 0;
        uint32_t style = 0;
        std::string text;
        bool enabled = true;
        std::vector<std::pair<std::string, intptr_t>> list;
        int32_t selection = -1;
        std::optional<LOGFONT> font;
    };
    Item* item(int32_t id);
    const Item* item(int32_t id) const;
    void send(int32_t message, int32_t id, int32_t notify);

    static void setItemText(void* u, int32_t id, const char* text);
    static int32_t getItemText(void* u, int32_t id, char* buffer, int32_t size);
    static void enableItem(void* u, int32_t id, int32_t enable);
    static void setItemFont(void* u, int32_t id, const LOGFONT* font);
    static void setFocus(void* u, int32_t id);
    static int32_t listAdd(void* u, int32_t id, const char* text);
    static void listDelete(void* u, int32_t id, int32_t index);
    static int32_t listCount(void* u, int32_t id);
    static int32_t listGetText(void* u, int32_t id, int32_t index, char* buffer, int32_t size);
    static void listSetSelection(void* u, int32_t id, int32_t index);
    static int32_t listGetSelection(void* u, int32_t id);
    static void listSetData(void* u, int32_t id, int32_t index, intptr_t data);
    static intptr_t listGetData(void* u, int32_t id, int32_t index);
    static void endDialog(void* u, int32_t result);

    TestHost& host_;
    const SkDialogTemplate& template_;
    SkDialogProc proc_;
    void* param_;
    SkDialog iface_{};
    std::map<int32_t, Item> items_;
    bool ended_ = false;
    int32_t result_ = SK_IDCANCEL;
    int32_t focus_ = 0;
};

struct ShownDialog {
    std::string name;
    std::string caption;
    bool byDialog = false;
    std::map<int32_t, std::string> texts;              // every addressable item's text at the end
    std::map<int32_t, std::vector<std::string>> lists; // list items at the end
    int32_t result = 0;
    bool scripted = false; // false: no script was queued, the dialog answered Cancel
};

struct ChooserCall {
    enum class Kind { Color, Font, OpenFile, SaveFile } kind = Kind::Color;
    bool owned = true;
    bool byDialog = false;
    COLORREF color = 0; // colour: initial colour; font: initial colour
    LOGFONT font{};
    uint32_t flags = 0;
    std::vector<std::pair<std::string, std::string>> filters;
    int32_t filterIndex = 0;
    std::string initialFile;
    std::string initialDir;
    std::string defaultExt;
};

class TestHost {
public:
    using DialogScript = std::function<void(TestDialog&)>;
    struct FontAnswer {
        LOGFONT font;
        COLORREF color;
    };

    explicit TestHost(int32_t width = 400, int32_t height = 300, COLORREF background = 0xFFFFFF);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    HWND hwnd() { return &window_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The client area: 32-bit pixels, bytes blue, green, red, unused.
    std::vector<uint32_t>& pixels() { return pixels_; }
    COLORREF pixel(int32_t x, int32_t y) const;
    // The smallest rectangle holding every pixel that differs from background (right and bottom
    // exclusive); left > right when there is none.
    RECT inkBounds(COLORREF background) const;
    void fill(COLORREF c);
    // A device context over the client area that lives as long as the host (for drawing in tests).
    DeviceContext& dc() { return *dc_; }
    // Writes the client area as a PNG file; false on failure.
    bool savePng(const std::string& path) const;
    // Makes this host receive the library's unowned message boxes and choosers until destroyed.
    void becomeApplicationHost();
    // Device contexts handed out by getDC and not yet released.
    int32_t outstandingDCs() const { return outstanding_; }

    // Records.
    std::vector<Invalidation> invalidations;
    std::vector<ShownMenu> menus;
    std::vector<ShownMessageBox> messageBoxes;
    std::vector<ShownDialog> dialogs;
    std::vector<ChooserCall> choosers;
    std::vector<std::optional<RECT>> cursorClips; // every clipCursor call; empty optional = released
    std::deque<int32_t> commands;                 // chosen menu ids, for the test to pass to MenuMsg

    // Scripted answers, taken from the front.
    std::deque<int32_t> menuAnswers;
    std::deque<int32_t> messageBoxAnswers;
    std::deque<DialogScript> dialogScripts;
    std::deque<std::optional<COLORREF>> colorAnswers;
    std::deque<std::optional<FontAnswer>> fontAnswers;
    std::deque<std::optional<std::string>> openFileAnswers;
    std::deque<std::optional<std::string>> saveFileAnswers;

    POINT screenOrigin{1000, 500};        // where the client area's corner is on the screen
    std::vector<TestDialog*> openDialogs; // innermost last

private:
    static void clientSize(void* u, int32_t* w, int32_t* h);
    static void invalidate(void* u, const RECT* r, int32_t erase);
    static HDC getDC(void* u);
    static void releaseDC(void* u, HDC dc);
    static void clientToScreen(void* u, POINT* p);
    static void clipCursor(void* u, const RECT* r);
    static int32_t trackPopupMenu(void* u, const SkMenu* menu, int32_t x, int32_t y);
    static int32_t messageBox(void* u, HDLG owner, int32_t owned, const char* text, const char* title,
                              uint32_t style);
    static int32_t runDialog(void* u, HDLG owner, const SkDialogTemplate* t, SkDialogProc proc, void* param);
    static int32_t chooseColor(void* u, HDLG owner, int32_t owned, SkColorRequest* r);
    static int32_t chooseFont(void* u, HDLG owner, int32_t owned, SkFontRequest* r);
    static int32_t openFile(void* u, HDLG owner, int32_t owned, SkFileRequest* r);
    static int32_t saveFile(void* u, HDLG owner, int32_t owned, SkFileRequest* r);
    int32_t fileChooser(ChooserCall::Kind kind, HDLG owner, int32_t owned, SkFileRequest* r);

    int32_t width_;
    int32_t height_;
    std::vector<uint32_t> pixels_;
    std::unique_ptr<DeviceContext> dc_;
    SkHostWindow window_{};
    int32_t outstanding_ = 0;
    bool applicationHost_ = false;
};

} // namespace skrivo::testing
