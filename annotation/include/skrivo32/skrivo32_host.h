/* Host-side interface of skrivo32: the drawing and window types the library shares with its host, the
 * host-window and dialog-item interfaces the host fills in, and helpers to hand the library pixel buffers.
 *
 * Conventions: coordinates are 32-bit signed pixels; colours are COLORREF values 0x00BBGGRR; texts are
 * zero-terminated 8-bit ANSI (Windows-1252). Every function pointer of a host interface may be null, which
 * the library treats as "not supported" and answers with the same default as for a null HWND. */
#ifndef SKRIVO32_HOST_H
#define SKRIVO32_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Plain drawing types ---------------------------------------------------------------------------- */

typedef uint32_t COLORREF; /* 0x00BBGGRR */

typedef struct RECT {
    int32_t left, top, right, bottom; /* right and bottom are exclusive */
} RECT;

typedef struct POINT {
    int32_t x, y;
} POINT;

typedef struct SIZE {
    int32_t cx, cy;
} SIZE;

#define SK_FACE_SIZE 32

/* A font description. height < 0: character (em) height in pixels; height > 0: cell height (ascent plus
 * descent); 0: a default of 16-pixel cells. width 0: natural width, else the average character width.
 * escapement: angle of the text line in tenths of a degree, counter-clockwise. weight 0..1000 (400 normal,
 * 700 bold). faceName: zero-terminated, at most 31 characters. */
typedef struct LOGFONT {
    int32_t height;
    int32_t width;
    int32_t escapement;
    int32_t orientation;
    int32_t weight;
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
    uint8_t charSet;
    uint8_t outPrecision;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    char faceName[SK_FACE_SIZE];
} LOGFONT;

/* Opaque handles. A null HDC or HBITMAP is accepted by every function and does nothing. */
typedef struct SkDeviceContext* HDC;
typedef struct SkBitmap* HBITMAP;
typedef struct SkHostWindow* HWND;
typedef struct SkDialog* HDLG;

/* ---- Answers and styles of message boxes and dialogs ----------------------------------------------- */

enum { SK_IDOK = 1, SK_IDCANCEL = 2, SK_IDYES = 6, SK_IDNO = 7 };

enum {
    SK_MB_OK = 0x00,
    SK_MB_OKCANCEL = 0x01,
    SK_MB_YESNO = 0x04,
    SK_MB_BUTTONS = 0x0F, /* mask of the button field */
    SK_MB_ICONERROR = 0x10,
    SK_MB_ICONQUESTION = 0x20,
    SK_MB_ICONWARNING = 0x30,
    SK_MB_ICONINFORMATION = 0x40,
    SK_MB_ICONS = 0xF0 /* mask of the icon field */
};

/* ---- Window messages a host forwards (the values hosts ported from Windows already use) ------------- */

enum {
    SK_WM_COMMAND = 0x0111,
    SK_WM_MOUSEMOVE = 0x0200,
    SK_WM_LBUTTONDOWN = 0x0201,
    SK_WM_LBUTTONUP = 0x0202,
    SK_WM_RBUTTONDOWN = 0x0204
};

/* ---- Popup menus ------------------------------------------------------------------------------------- */

enum { SK_MENU_ITEM = 0, SK_MENU_SEPARATOR = 1, SK_MENU_SUBMENU = 2 };

struct SkMenu;
typedef struct SkMenuItem {
    int32_t kind;                 /* SK_MENU_ITEM, SK_MENU_SEPARATOR or SK_MENU_SUBMENU */
    int32_t id;                   /* command id of an item; 0 for the others */
    const char* text;             /* item or submenu title; null for separators */
    const struct SkMenu* submenu; /* only for SK_MENU_SUBMENU */
} SkMenuItem;

typedef struct SkMenu {
    const SkMenuItem* items;
    int32_t count;
} SkMenu;

/* ---- Dialog templates (positions and sizes in dialog units) ----------------------------------------- */

enum {
    SK_ITEM_BUTTON = 0,
    SK_ITEM_DEFAULT_BUTTON = 1,
    SK_ITEM_LABEL = 2,
    SK_ITEM_EDIT = 3,
    SK_ITEM_LIST_BOX = 4,
    SK_ITEM_DROP_DOWN_LIST = 5,
    SK_ITEM_GROUP_BOX = 6,
    SK_ITEM_ETCHED_LINE = 7
};

enum {
    SK_ITEM_MULTILINE = 0x01,   /* edit: several lines */
    SK_ITEM_WANT_RETURN = 0x02, /* edit: Enter starts a new line */
    SK_ITEM_VSCROLL = 0x04,
    SK_ITEM_BORDER = 0x08,
    SK_ITEM_UPPERCASE = 0x10, /* edit: typed letters become upper case */
    SK_ITEM_READ_ONLY = 0x20,
    SK_ITEM_SORTED = 0x40, /* list: items are kept in case-insensitive order */
    SK_ITEM_NOTIFY = 0x80  /* list: reports selection changes and double-clicks */
};

typedef struct SkDialogItem {
    int32_t id; /* -1 for items the code never addresses */
    int32_t kind;
    const char* text;
    int16_t x, y, width, height;
    uint32_t style;
} SkDialogItem;

enum {
    SK_DIALOG_CENTERED = 0x01, /* centred on the owner instead of placed at x, y */
    SK_DIALOG_NO_CLOSE = 0x02  /* the window's close command is ignored by the dialog procedure */
};

typedef struct SkDialogTemplate {
    const char* name; /* e.g. "LINESTYLE"; for hosts and test scripts */
    const char* caption;
    int16_t x, y, width, height;
    uint32_t style;
    const char* fontFace; /* "MS Sans Serif" */
    int32_t fontPoints;   /* 8 */
    const SkDialogItem* items;
    int32_t itemCount;
} SkDialogTemplate;

/* Messages a dialog procedure receives. */
enum {
    SK_DLG_INIT = 1,    /* once, before the dialog is shown; the procedure fills the items */
    SK_DLG_COMMAND = 2, /* itemId and notify say what happened */
    SK_DLG_CLOSE = 3    /* the user closed the window (title-bar button, Escape without a Cancel button) */
};

/* Notifications carried by SK_DLG_COMMAND. */
enum {
    SK_NOTIFY_CLICKED = 0,           /* button pressed (also OK = 1 and Cancel = 2 by Enter and Escape) */
    SK_NOTIFY_SELECTION_CHANGED = 1, /* list or drop-down list selection changed by the user */
    SK_NOTIFY_DOUBLE_CLICKED = 2     /* list item double-clicked */
};

/* Returns non-zero when it handled the message. */
typedef int32_t (*SkDialogProc)(HDLG dialog, int32_t message, int32_t itemId, int32_t notify, void* param);

/* The dialog-item interface: how a dialog procedure reads and changes the items of its running dialog.
 * List indexes are 0-based; -1 means "none". Texts are copied by the host. Item id 0 is the dialog's caption
 * (setItemText and getItemText). */
typedef struct SkDialog {
    void* user;
    HWND owner; /* the window the dialog belongs to */
    void (*setItemText)(void* user, int32_t id, const char* text);
    /* Copies at most size - 1 characters and a terminator; returns the full length of the item's text. */
    int32_t (*getItemText)(void* user, int32_t id, char* buffer, int32_t size);
    void (*enableItem)(void* user, int32_t id, int32_t enable);
    void (*setItemFont)(void* user, int32_t id, const LOGFONT* font);
    void (*setFocus)(void* user, int32_t id);
    /* Adds at the end, or at the sorted place for SK_ITEM_SORTED lists; returns the index. */
    int32_t (*listAdd)(void* user, int32_t id, const char* text);
    void (*listDelete)(void* user, int32_t id, int32_t index);
    int32_t (*listCount)(void* user, int32_t id);
    int32_t (*listGetText)(void* user, int32_t id, int32_t index, char* buffer, int32_t size);
    void (*listSetSelection)(void* user, int32_t id, int32_t index);
    int32_t (*listGetSelection)(void* user, int32_t id);
    void (*listSetData)(void* user, int32_t id, int32_t index, intptr_t data);
    intptr_t (*listGetData)(void* user, int32_t id, int32_t index);
    /* Closes the dialog after the current message; the dialog's run answers result. */
    void (*endDialog)(void* user, int32_t result);
} SkDialog;

/* ---- Common choosers ----------------------------------------------------------------------------------- */

typedef struct SkColorRequest {
    COLORREF color;         /* in: initial colour; out: chosen colour */
    COLORREF* customColors; /* 16 entries, read and updated by the host */
    int32_t initWithColor;  /* start the chooser on color */
} SkColorRequest;

enum { SK_FONT_SCREEN = 0x01, SK_FONT_EFFECTS = 0x02, SK_FONT_INIT_LOGFONT = 0x04 };

typedef struct SkFontRequest {
    LOGFONT font;   /* in: initial font; out: chosen font */
    COLORREF color; /* in: initial colour; out: chosen colour (with SK_FONT_EFFECTS) */
    uint32_t flags;
} SkFontRequest;

enum {
    SK_FILE_OVERWRITE_PROMPT = 0x01,
    SK_FILE_HIDE_READ_ONLY = 0x02,
    SK_FILE_CREATE_PROMPT = 0x04,
    SK_FILE_MUST_EXIST = 0x08
};

typedef struct SkFileRequest {
    const char* const* filters; /* pairs of description and pattern, e.g. "bmp", "*.bmp" */
    int32_t filterCount;        /* number of pairs */
    int32_t filterIndex;        /* 1-based, the one selected at opening */
    char* file;                 /* in: initial file name; out: chosen path */
    int32_t fileSize;           /* capacity of file, terminator included */
    const char* initialDir;     /* null: the current directory */
    const char* defaultExt;     /* appended when the user types a name without extension */
    uint32_t flags;
} SkFileRequest;

/* ---- The host window --------------------------------------------------------------------------------- */

/* The host fills this in for every window it hands the library; HWND points at it and it must outlive every
 * annotation set that uses it. ownerDialog is null when the window itself owns the message box or chooser,
 * else the dialog that owns it. The "owned" argument is 0 for the library's unowned message boxes and
 * choosers, which go to the application host (skSetApplicationHost). */
typedef struct SkHostWindow {
    void* user;
    void (*clientSize)(void* user, int32_t* width, int32_t* height);
    /* Size of the whole window, frame and scroll bars included; null: the client size is used. */
    void (*windowSize)(void* user, int32_t* width, int32_t* height);
    /* rect null: the whole client area. erase: the background is to be erased before painting. */
    void (*invalidate)(void* user, const RECT* rect, int32_t erase);
    /* A device context over the client area (client coordinates), released with releaseDC. May be null. */
    HDC (*getDC)(void* user);
    void (*releaseDC)(void* user, HDC dc);
    void (*clientToScreen)(void* user, POINT* point);
    /* Confines the mouse cursor to a screen rectangle; null releases it. */
    void (*clipCursor)(void* user, const RECT* screenRect);
    /* Shows a popup menu at a screen position, tracking the right button. Returns the chosen id, or 0. The
     * host delivers a chosen id as a command to MenuMsg after the current call into the library has
     * returned (as a posted message would); the library never acts on the return value itself. */
    int32_t (*trackPopupMenu)(void* user, const SkMenu* menu, int32_t screenX, int32_t screenY);
    int32_t (*messageBox)(void* user, HDLG ownerDialog, int32_t owned, const char* text, const char* title,
                          uint32_t style);
    /* Runs a modal dialog: sends SK_DLG_INIT, then commands as the user acts, until the procedure calls
     * endDialog; returns that result. */
    int32_t (*runDialog)(void* user, HDLG ownerDialog, const SkDialogTemplate* dialogTemplate,
                         SkDialogProc proc, void* param);
    /* Choosers return non-zero for OK (the request then holds the answer), 0 for Cancel. */
    int32_t (*chooseColor)(void* user, HDLG ownerDialog, int32_t owned, SkColorRequest* request);
    int32_t (*chooseFont)(void* user, HDLG ownerDialog, int32_t owned, SkFontRequest* request);
    int32_t (*openFile)(void* user, HDLG ownerDialog, int32_t owned, SkFileRequest* request);
    int32_t (*saveFile)(void* user, HDLG ownerDialog, int32_t owned, SkFileRequest* request);
} SkHostWindow;

/* ---- Helpers the host calls ---------------------------------------------------------------------------- */

/* A device context over a caller-owned 32-bit buffer (bytes blue, green, red, unused per pixel; the unused
 * byte is never written). stride is in bytes, a multiple of 4 and at least 4 * width. Null when the sizes are
 * not positive, the stride is too small or pixels is null. The buffer must outlive the context. */
HDC skCreateMemoryDC(void* pixels, int32_t width, int32_t height, int32_t stride);
void skDeleteDC(HDC dc);

/* A bitmap of 1 or 32 bits per pixel, cleared to black (32) or white (1). 1-bit rows hold the leftmost pixel
 * in the most significant bit, 1 = white, rows padded to 4 bytes. Null for other depths or non-positive or
 * too large sizes. */
HBITMAP skCreateBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
void* skBitmapBits(HBITMAP bitmap);
int32_t skBitmapStride(HBITMAP bitmap);
int32_t skBitmapWidth(HBITMAP bitmap);
int32_t skBitmapHeight(HBITMAP bitmap);
int32_t skBitmapBitsPerPixel(HBITMAP bitmap);
void skDeleteBitmap(HBITMAP bitmap);

/* The window that receives the library's unowned message boxes and choosers (with owned = 0). Null (the
 * default) answers them with Cancel, or OK for an OK-only message box, without showing anything. */
void skSetApplicationHost(HWND host);

#ifdef __cplusplus
}
#endif

#endif /* SKRIVO32_HOST_H */
