// A headless host window for tests, with scripted answers and a record of everything shown.
#include "testing/TestHost.h"

#include "platform/HostWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace skrivo::testing {

namespace {

// Deep-copies a host menu into plain values so a test can inspect it after the caller's menu is
// gone. A null menu gives an empty list, a null item text becomes an empty string, and only items
// of the submenu kind are followed recursively.
std::vector<ShownMenuItem> copyMenu(const SkMenu* menu) {
    std::vector<ShownMenuItem> out;
    if (!menu)
        return out;
    for (int32_t i = 0; i < menu->count; ++i) {
        const SkMenuItem& it = menu->items[i];
        ShownMenuItem s;
        s.kind = it.kind;
        s.id = it.id;
        s.text = it.text ? it.text : "";
        if (it.kind == SK_MENU_SUBMENU)
            s.submenu = copyMenu(it.submenu);
        out.push_back(std::move(s));
    }
    return out;
}

// Writes at most size-1 bytes plus a terminator, but always returns the full length, so a caller
// can see that the text was cut. For example, "hello" with size 4 writes "hel" and returns 5. With
// a null buffer or a size of zero or less, nothing is written and the length is still returned.
int32_t copyOut(const std::string& s, char* buffer, int32_t size) {
    if (buffer && size > 0) {
        const size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, s.data(), n);
        buffer[n] = 0;
    }
    return static_cast<int32_t>(s.size());
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
    // which the C library does not accept.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

// ---- TestDialog -----------------------------------------------------------------------------------------

TestDialog::TestDialog(TestHost& host, const SkDialogTemplate& t, SkDialogProc proc, void* param, HWND owner)
    : host_(host), template_(t), proc_(proc), param_(param) {
    // Every callback is static and receives this pointer as its first argument, which it casts
    // back to the dialog it serves.
    iface_.user = this;
    iface_.owner = owner;
    iface_.setItemText = &setItemText;
    iface_.getItemText = &getItemText;
    iface_.enableItem = &enableItem;
    iface_.setItemFont = &setItemFont;
    iface_.setFocus = &setFocus;
    iface_.listAdd = &listAdd;
    iface_.listDelete = &listDelete;
    iface_.listCount = &listCount;
    iface_.listGetText = &listGetText;
    iface_.listSetSelection = &listSetSelection;
    iface_.listGetSelection = &listGetSelection;
    iface_.listSetData = &listSetData;
    iface_.listGetData = &listGetData;
    iface_.endDialog = &endDialog;
    // The caption is stored as item 0 with kind -1, so text(0) reads it like any other item.
    // Because emplace keeps the first entry for a key, a template item with id 0 leaves the
    // caption in place.
    Item caption;
    caption.kind = -1;
    caption.text = t.caption ? t.caption : "";
    items_.emplace(0, std::move(caption));
    for (int32_t i = 0; i < t.itemCount; ++i) {
        const SkDialogItem& d = t.items[i];
        // Items with a negative id cannot be addressed by the callbacks; runDialog skips the same
        // ids when it records the results.
        if (d.id < 0)
            continue;
        Item it;
        it.kind = d.kind;
        it.style = d.style;
        it.text = d.text ? d.text : "";
        items_.emplace(d.id, std::move(it));
    }
}

TestDialog::Item* TestDialog::item(int32_t id) {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}
const TestDialog::Item* TestDialog::item(int32_t id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}

// Once the dialog has ended, or when no procedure was given, messages are dropped. Scripted clicks
// after endDialog therefore have no effect.
void TestDialog::send(int32_t message, int32_t id, int32_t notify) {
    if (!ended_ && proc_)
        proc_(&iface_, message, id, notify, param_);
}

void TestDialog::open() {
    send(SK_DLG_INIT, 0, 0);
}
// Ends the dialog without telling the procedure. runDialog uses this to cancel a dialog that a
// script left open.
void TestDialog::forceEnd(int32_t result) {
    ended_ = true;
    result_ = result;
}

std::string TestDialog::text(int32_t id) const {
    const Item* it = item(id);
    return it ? it->text : std::string();
}
bool TestDialog::enabled(int32_t id) const {
    const Item* it = item(id);
    return it && it->enabled;
}
std::vector<std::string> TestDialog::listItems(int32_t id) const {
    std::vector<std::string> out;
    if (const Item* it = item(id))
        for (const auto& e : it->list)
            out.push_back(e.first);
    return out;
}
// An unknown item or an out-of-range index gives 0, the same value as an entry whose data was
// never set.
intptr_t TestDialog::listData(int32_t id, int32_t index) const {
    const Item* it = item(id);
    if (!it || index < 0 || index >= static_cast<int32_t>(it->list.size()))
        return 0;
    return it->list[static_cast<size_t>(index)].second;
}
int32_t TestDialog::selection(int32_t id) const {
    const Item* it = item(id);
    return it ? it->selection : -1;
}
// Empty both when the item does not exist and when no font was ever set on it.
std::optional<LOGFONT> TestDialog::font(int32_t id) const {
    const Item* it = item(id);
    return it ? it->font : std::nullopt;
}

// Replaces the edit text the way typing would, but sends no message to the procedure; the
// procedure only sees the text when it reads it. With the uppercase style, "abc" is stored as
// "ABC".
void TestDialog::type(int32_t id, const std::string& text) {
    Item* it = item(id);
    if (ended_ || !it)
        return;
    it->text = text;
    if (it->style & SK_ITEM_UPPERCASE)
        std::transform(it->text.begin(), it->text.end(), it->text.begin(),
                       [](unsigned char c) { return std::toupper(c); });
}
void TestDialog::click(int32_t id) {
    send(SK_DLG_COMMAND, id, SK_NOTIFY_CLICKED);
}
void TestDialog::select(int32_t id, int32_t index) {
    Item* it = item(id);
    if (ended_ || !it)
        return;
    // An out-of-range index clears the selection to -1 before the change is reported.
    it->selection = index >= 0 && index < static_cast<int32_t>(it->list.size()) ? index : -1;
    send(SK_DLG_COMMAND, id, SK_NOTIFY_SELECTION_CHANGED);
}
// The procedure receives a selection change first and then the double click, so the selection is
// already set when it handles the double click.
void TestDialog::doubleClick(int32_t id, int32_t index) {
    select(id, index);
    send(SK_DLG_COMMAND, id, SK_NOTIFY_DOUBLE_CLICKED);
}
void TestDialog::close() {
    send(SK_DLG_CLOSE, 0, 0);
}

void TestDialog::setItemText(void* u, int32_t id, const char* text) {
    if (Item* it = static_cast<TestDialog*>(u)->item(id))
        it->text = text ? text : "";
}
int32_t TestDialog::getItemText(void* u, int32_t id, char* buffer, int32_t size) {
    const Item* it = static_cast<TestDialog*>(u)->item(id);
    return copyOut(it ? it->text : std::string(), buffer, size);
}
void TestDialog::enableItem(void* u, int32_t id, int32_t enable) {
    if (Item* it = static_cast<TestDialog*>(u)->item(id))
        it->enabled = enable != 0;
}
void TestDialog::setItemFont(void* u, int32_t id, const LOGFONT* font) {
    if (Item* it = static_cast<TestDialog*>(u)->item(id); it && font)
        it->font = *font;
}
void TestDialog::setFocus(void* u, int32_t id) {
    static_cast<TestDialog*>(u)->focus_ = id;
}
// Adds an entry and returns its index, or -1 when the item is unknown. Unsorted lists append at
// the end. Sorted lists compare without case and insert after any equal keys, so duplicates keep
// the order in which they were added. Adding "banana" to ["apple", "Cherry"] stops at index 1.
int32_t TestDialog::listAdd(void* u, int32_t id, const char* text) {
    Item* it = static_cast<TestDialog*>(u)->item(id);
    if (!it)
        return -1;
    const std::string s = text ? text : "";
    size_t at = it->list.size();
    if (it->style & SK_ITEM_SORTED) {
        const std::string key = lower(s);
        at = 0;
        while (at < it->list.size() && lower(it->list[at].first) <= key)
            ++at;
    }
    it->list.insert(it->list.begin() + static_cast<std::ptrdiff_t>(at), {s, 0});
    // A selection at or after the insertion point moves down by one, so it stays on the same
    // entry.
    if (it->selection >= static_cast<int32_t>(at))
        ++it->selection;
    return static_cast<int32_t>(at);
}
void TestDialog::listDelete(void* u, int32_t id, int32_t index) {
    Item* it = static_cast<TestDialog*>(u)->item(id);
    if (!it || index < 0 || index >= static_cast<int32_t>(it->list.size()))
        return;
    it->list.erase(it->list.begin() + index);
    // Deleting the selected entry clears the selection; a selection further down moves up by one,
    // so it stays on the same entry.
    if (it->selection == index)
        it->selection = -1;
    else if (it->selection > index)
        --it->selection;
}
int32_t TestDialog::listCount(void* u, int32_t id) {
    const Item* it = static_cast<TestDialog*>(u)->item(id);
    return it ? static_cast<int32_t>(it->list.size()) : 0;
}
int32_t TestDialog::listGetText(void* u, int32_t id, int32_t index, char* buffer, int32_t size) {
    const Item* it = static_cast<TestDialog*>(u)->item(id);
    if (!it || index < 0 || index >= static_cast<int32_t>(it->list.size()))
        return copyOut(std::string(), buffer, size) - 1;
    return copyOut(it->list[static_cast<size_t>(index)].first, buffer, size);
}
void TestDialog::listSetSelection(void* u, int32_t id, int32_t index) {
    if (Item* it = static_cast<TestDialog*>(u)->item(id))
        it->selection = index >= 0 && index < static_cast<int32_t>(it->list.size()) ? index : -1;
}
int32_t TestDialog::listGetSelection(void* u, int32_t id) {
    const Item* it = static_cast<TestDialog*>(u)->item(id);
    return it ? it->selection : -1;
}
void TestDialog::listSetData(void* u, int32_t id, int32_t index, intptr_t data) {
    Item* it = static_cast<TestDialog*>(u)->item(id);
    if (it && index >= 0 && index < static_cast<int32_t>(it->list.size()))
        it->list[static_cast<size_t>(index)].second = data;
}
intptr_t TestDialog::listGetData(void* u, int32_t id, int32_t index) {
    return static_cast<TestDialog*>(u)->listData(id, index);
}
// Records the result and ends the dialog; every later send is ignored.
void TestDialog::endDialog(void* u, int32_t result) {
    auto* d = static_cast<TestDialog*>(u);
    d->ended_ = true;
    d->result_ = result;
}

// ---- TestHost --------------------------------------------------------------------------------------------

TestHost::TestHost(int32_t width, int32_t height, COLORREF background)
    : width_(std::max(1, width)), height_(std::max(1, height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0) {
    // The pixel buffer holds one 32-bit value per pixel, so a row is width*4 bytes. The width and
    // height were clamped to at least 1, so the buffer is never empty.
    dc_ = DeviceContext::overPixels(pixels_.data(), width_, height_, width_ * 4);
    fill(background);
    window_.user = this;
    window_.clientSize = &clientSize;
    window_.invalidate = &invalidate;
    window_.getDC = &getDC;
    window_.releaseDC = &releaseDC;
    window_.clientToScreen = &clientToScreen;
    window_.clipCursor = &clipCursor;
    window_.trackPopupMenu = &trackPopupMenu;
    window_.messageBox = &messageBox;
    window_.runDialog = &runDialog;
    window_.chooseColor = &chooseColor;
    window_.chooseFont = &chooseFont;
    window_.openFile = &openFile;
    window_.saveFile = &saveFile;
}

TestHost::~TestHost() {
    // Only clears the application host when this object registered itself and is still the
    // registered host, so a host registered later is left alone.
    if (applicationHost_ && HostWindow::applicationHost() == &window_)
        HostWindow::setApplicationHost(nullptr);
}

void TestHost::becomeApplicationHost() {
    HostWindow::setApplicationHost(&window_);
    applicationHost_ = true;
}

COLORREF TestHost::pixel(int32_t x, int32_t y) const {
    // Points outside the window read as 0 rather than failing.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return colorOfPixel(
        pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)]);
}

// Returns the half-open box of every pixel that differs from the background; a single differing
// pixel at (3,5) gives {3,5,4,6}. When every pixel matches, the box stays inverted (left
// INT32_MAX, right INT32_MIN).
RECT TestHost::inkBounds(COLORREF background) const {
    RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x)
            if (pixel(x, y) != background) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

void TestHost::fill(COLORREF c) {
    // The top byte is set to 0xFF above the colour bits produced by pixelOf.
    std::fill(pixels_.begin(), pixels_.end(), 0xFF000000u | pixelOf(c));
}

bool TestHost::savePng(const std::string& path) const {
    // Cairo is given a copy of the pixels, so writing the PNG never touches the live buffer. The
    // RGB24 format ignores the top byte.
    std::vector<uint32_t> copy(pixels_);
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.data()),
                                                             CAIRO_FORMAT_RGB24, width_, height_, width_ * 4);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

void TestHost::clientSize(void* u, int32_t* w, int32_t* h) {
    auto* t = static_cast<TestHost*>(u);
    *w = t->width_;
    *h = t->height_;
}

// Only records the request, with no repainting; a null rectangle keeps Invalidation's default
// rect.
void TestHost::invalidate(void* u, const RECT* r, int32_t erase) {
    auto* t = static_cast<TestHost*>(u);
    Invalidation inv;
    if (r)
        inv.rect = *r;
    inv.erase = erase != 0;
    t->invalidations.push_back(inv);
}

// Counts a device context as outstanding only when one was actually created. releaseDC lowers the
// count for any non-null context, so a balanced count shows that every context was released.
HDC TestHost::getDC(void* u) {
    auto* t = static_cast<TestHost*>(u);
    HDC dc = skCreateMemoryDC(t->pixels_.data(), t->width_, t->height_, t->width_ * 4);
    if (dc)
        ++t->outstanding_;
    return dc;
}

void TestHost::releaseDC(void* u, HDC dc) {
    auto* t = static_cast<TestHost*>(u);
    if (dc)
        --t->outstanding_;
    skDeleteDC(dc);
}

void TestHost::clientToScreen(void* u, POINT* p) {
    auto* t = static_cast<TestHost*>(u);
    p->x += t->screenOrigin.x;
    p->y += t->screenOrigin.y;
}

void TestHost::clipCursor(void* u, const RECT* r) {
    auto* t = static_cast<TestHost*>(u);
    // A null rectangle, meaning the cursor is released, is recorded as an empty optional.
    t->cursorClips.push_back(r ? std::optional<RECT>(*r) : std::nullopt);
}

int32_t TestHost::trackPopupMenu(void* u, const SkMenu* menu, int32_t x, int32_t y) {
    auto* t = static_cast<TestHost*>(u);
    ShownMenu m;
    m.items = copyMenu(menu);
    m.screen = POINT{x, y};
    // Answers are taken in order, one per menu. With the queue empty, the answer keeps ShownMenu's
    // default. A non-zero answer is also logged in commands.
    if (!t->menuAnswers.empty()) {
        m.answer = t->menuAnswers.front();
        t->menuAnswers.pop_front();
    }
    if (m.answer != 0)
        t->commands.push_back(m.answer);
    t->menus.push_back(std::move(m));
    return t->menus.back().answer;
}

int32_t TestHost::messageBox(void* u, HDLG owner, int32_t owned, const char* text, const char* title,
                             uint32_t style) {
    auto* t = static_cast<TestHost*>(u);
    ShownMessageBox m;
    m.text = text ? text : "";
    m.title = title ? title : "";
    m.style = style;
    m.owned = owned != 0;
    m.byDialog = owner != nullptr;
    // Queued answers come first; otherwise the answer HostWindow gives for this style is used.
    if (!t->messageBoxAnswers.empty()) {
        m.answer = t->messageBoxAnswers.front();
        t->messageBoxAnswers.pop_front();
    } else {
        m.answer = HostWindow::defaultAnswer(style);
    }
    t->messageBoxes.push_back(m);
    return m.answer;
}

int32_t TestHost::runDialog(void* u, HDLG owner, const SkDialogTemplate* tpl, SkDialogProc proc,
                            void* param) {
    auto* t = static_cast<TestHost*>(u);
    // Without a template no dialog is built and the call returns cancel.
    if (!tpl)
        return SK_IDCANCEL;
    // The dialog lives on this stack frame, and its pointer stays in openDialogs only while it
    // runs. It is popped before the return, so a dialog opened from inside the script nests on top
    // and comes off first.
    TestDialog dialog(*t, *tpl, proc, param, &t->window_);
    t->openDialogs.push_back(&dialog);
    dialog.open();
    ShownDialog shown;
    shown.name = dialog.name();
    shown.byDialog = owner != nullptr;
    // Scripts are taken in order, one per dialog, and run after the init message. A dialog shown
    // with no script left is cancelled at once below.
    if (!t->dialogScripts.empty()) {
        DialogScript script = std::move(t->dialogScripts.front());
        t->dialogScripts.pop_front();
        shown.scripted = true;
        script(dialog);
    }
    if (!dialog.ended())
        dialog.forceEnd(SK_IDCANCEL);
    // After the dialog ends, the text of every addressable item and the entries of every list box
    // or drop-down list are kept for later checks.
    for (int32_t i = 0; i < tpl->itemCount; ++i) {
        const int32_t id = tpl->items[i].id;
        if (id < 0)
            continue;
        shown.texts[id] = dialog.text(id);
        const int32_t kind = tpl->items[i].kind;
        if (kind == SK_ITEM_LIST_BOX || kind == SK_ITEM_DROP_DOWN_LIST)
            shown.lists[id] = dialog.listItems(id);
    }
    shown.caption = dialog.text(0);
    shown.result = dialog.result();
    t->openDialogs.pop_back();
    t->dialogs.push_back(std::move(shown));
    return dialog.result();
}

int32_t TestHost::chooseColor(void* u, HDLG owner, int32_t owned, SkColorRequest* r) {
    auto* t = static_cast<TestHost*>(u);
    ChooserCall c;
    c.kind = ChooserCall::Kind::Color;
    c.owned = owned != 0;
    c.byDialog = owner != nullptr;
    c.color = r->color;
    c.flags = static_cast<uint32_t>(r->initWithColor);
    t->choosers.push_back(c);
    // An empty queue or an empty answer is treated as a cancelled chooser: 0 is returned and the
    // request is left unchanged.
    if (t->colorAnswers.empty())
        return 0;
    const auto answer = t->colorAnswers.front();
    t->colorAnswers.pop_front();
    if (!answer)
        return 0;
    r->color = *answer;
    return 1;
}

// Works like chooseColor: it records the font, colour and flags of the request. A queued answer
// replaces both the font and the colour, and the call returns 1.
int32_t TestHost::chooseFont(void* u, HDLG owner, int32_t owned, SkFontRequest* r) {
    auto* t = static_cast<TestHost*>(u);
    ChooserCall c;
    c.kind = ChooserCall::Kind::Font;
    c.owned = owned != 0;
    c.byDialog = owner != nullptr;
    c.color = r->color;
    c.font = r->font;
    c.flags = r->flags;
    t->choosers.push_back(c);
    if (t->fontAnswers.empty())
        return 0;
    const auto answer = t->fontAnswers.front();
    t->fontAnswers.pop_front();
    if (!answer)
        return 0;
    r->font = answer->font;
    r->color = answer->color;
    return 1;
}

int32_t TestHost::fileChooser(ChooserCall::Kind kind, HDLG owner, int32_t owned, SkFileRequest* r) {
    ChooserCall c;
    c.kind = kind;
    c.owned = owned != 0;
    c.byDialog = owner != nullptr;
    c.flags = r->flags;
    // Filters are read as pairs of texts, two pointers for each filter; a null text becomes an
    // empty one.
    for (int32_t i = 0; r->filters && i < r->filterCount; ++i)
        c.filters.emplace_back(r->filters[2 * i] ? r->filters[2 * i] : "",
                               r->filters[2 * i + 1] ? r->filters[2 * i + 1] : "");
    c.filterIndex = r->filterIndex;
    // The starting file is recorded before the buffer may be overwritten with the answer.
    c.initialFile = r->file ? r->file : "";
    c.initialDir = r->initialDir ? r->initialDir : "";
    c.defaultExt = r->defaultExt ? r->defaultExt : "";
    choosers.push_back(c);
    // Open and save calls share the record in choosers but take answers from separate queues.
    auto& queue = kind == ChooserCall::Kind::OpenFile ? openFileAnswers : saveFileAnswers;
    if (queue.empty())
        return 0;
    const auto answer = queue.front();
    queue.pop_front();
    // An answer must fit together with its terminator. With a fileSize of 260, a path of 260
    // characters gives 0 as if cancelled, while 259 characters are copied.
    if (!answer || static_cast<int32_t>(answer->size()) >= r->fileSize)
        return 0;
    copyOut(*answer, r->file, r->fileSize);
    return 1;
}

int32_t TestHost::openFile(void* u, HDLG owner, int32_t owned, SkFileRequest* r) {
    return static_cast<TestHost*>(u)->fileChooser(ChooserCall::Kind::OpenFile, owner, owned, r);
}
int32_t TestHost::saveFile(void* u, HDLG owner, int32_t owned, SkFileRequest* r) {
    return static_cast<TestHost*>(u)->fileChooser(ChooserCall::Kind::SaveFile, owner, owned, r);
}

} // namespace skrivo::testing
