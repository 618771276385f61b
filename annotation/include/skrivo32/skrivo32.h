/* skrivo32: annotations over the images a host program shows, kept per view under a key of the host's own
 * choosing, drawn on the host's device contexts, burned into bitmaps, and stored page by page in a text
 * container in a file or in a host-owned buffer.
 *
 * Conventions
 * - Every function takes the key of a set first. A key without a set makes a call a no-op that returns 0.
 * - Integers are int32_t, colours COLORREF (0x00BBGGRR), texts zero-terminated 8-bit ANSI.
 * - Page numbers: only the low 16 bits count. Page numbers of 100 and above cannot be stored (the directory
 *   has two columns for them): save returns -1, insert, exchange and copy return 0, and the container is
 *   left unchanged. Containers that already hold such a page are still read.
 * - The library hands out no memory. Buffers belong to the host; the library rewrites them in place.
 * - Call everything from one thread (the host's user-interface thread); no call may be entered while another
 *   runs, except from inside the creation callback.
 * - No C++ exception ever leaves a function: failures are the results documented here.
 * The drawing types (HWND, HDC, HBITMAP, COLORREF) and the helpers that make device contexts over host pixel
 * buffers are in skrivo32_host.h. */
#ifndef SKRIVO32_H
#define SKRIVO32_H

#include "skrivo32_host.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*SkAnnotationCallback)(int32_t argument);

/* ---- Life and view ---------------------------------------------------------------------------------- */

/* Opens an empty set for key in the first of ten free slots (nothing happens when all are in use). window
 * may be null: the set then draws only on contexts given to DrawAnnotation and drops its invalidations.
 * callback (may be null) is called with callbackArgument after each interactive creation, once the set's
 * state is stored: it may call any function. stampLibraryPath is copied. An existing set of the same key
 * is not checked for: a second slot is taken and lookups keep finding the first. */
void InitAnnotation(int32_t key, HWND window, int32_t callbackArgument, SkAnnotationCallback callback,
                    const char* stampLibraryPath);
/* Destroys the set's objects (each invalidated first) and frees its slot. */
void DestroyAnnotation(int32_t key);
/* The number of objects in the set; 0 for an unknown key. */
int32_t IsAnnotation(int32_t key);
/* Stores the view (scale; origin: the image point at the view's corner; offset: where that corner lies in
 * the window, 0..65535) and draws every object on dc (null: on the window). Drawing is clipped to
 * (0, 0)-(width - inset, height - inset) of the whole window; with a null window, of dc. */
void DrawAnnotation(int32_t key, double scale, int32_t originX, int32_t originY, int32_t offsetX,
                    int32_t offsetY, int32_t inset, HDC dc);
/* Burns every object into the bitmap in image coordinates (no view, no clipping). */
void HardDrawAnnotation(int32_t key, HBITMAP bitmap);
/* Destroys every object, ends any creation, selection, move or resize and invalidates the window. */
void ClearAnnotation(int32_t key);
/* Ends the selection (and shape editing) and invalidates the object that was selected. */
void RubberBandOFF(int32_t key);

/* ---- Containers in files ------------------------------------------------------------------------------
 * Files store every line end as CR LF; lengths and results count it as one character. A file of 21 bytes or
 * less holds no pages. Files are replaced by writing a temporary file in the same folder and renaming it
 * over the old one (permission bits kept), so a crash never leaves a half-written container. A path that is
 * a symbolic link stands for the file it resolves to: that file is replaced and the link stays (a dangling
 * link creates its target; a container saved empty deletes the target, not the link). A file with several
 * hard links is split: the path saved to gets the new container, its other names keep the old one whole. */

/* Replaces (or adds) the page with the set's objects. Returns the container's length; 0 when no page
 * remains (the file is then deleted); -1 when the file cannot be written or the page is 100 or above. */
int32_t SaveAnnotation(int32_t key, int32_t page, const char* path);
/* Clears the set and reads the page into it. Returns the number of objects; 0 when the file or the page is
 * missing. A file that is refused, or a page of more than 300 objects, answers 0 and leaves the set
 * unchanged (see skLastProblem). */
int32_t LoadAnnotation(int32_t key, int32_t page, const char* path);
/* Removes the page; later pages are renumbered one down, the last entry takes the removed entry's place.
 * Returns the length written, 0 when no page would remain (the file is left as it was). */
int32_t RemoveAnnotation(int32_t key, int32_t page, const char* path);
/* Renumbers every page from page on one up, so that the number becomes free. Length written, or 0. */
int32_t InsertAnnotation(int32_t key, int32_t page, const char* path);
/* Swaps the numbers of two pages (or renames the one that exists). Length written, or 0. */
int32_t ExchangeAnnotation(int32_t key, int32_t page1, int32_t page2, const char* path);
/* Copies a page of one existing container file into another as targetPage, renumbering the target's pages
 * from targetPage on. Both files must exist, hold pages and have different names. Length written, or 0. */
int32_t CopyAnnotation(int32_t key, int32_t sourcePage, const char* sourcePath, int32_t targetPage,
                       const char* targetPath);

/* ---- Containers in host buffers -----------------------------------------------------------------------
 * The container is the zero-terminated text in the buffer (LF line ends). The plain forms write the rebuilt
 * container back WITHOUT KNOWING THE BUFFER'S SIZE: they trust the host to have made it large enough. Prefer
 * the ...Ex forms, which take the buffer's capacity in bytes (terminating zero included), leave the buffer
 * untouched and return -1 when the result would not fit. A capacity below 1 is refused the same way (-1,
 * buffer untouched): no capacity value makes an ...Ex form write unchecked. */

/* Returns the new length; 0 when no page remains (the buffer is left as it was: treat it as empty). */
int32_t StreamSaveAnnotation(int32_t key, int32_t page, char* buffer);
int32_t StreamSaveAnnotationEx(int32_t key, int32_t page, char* buffer, int32_t capacity);
/* Adds the page's objects to those in the set; returns the number of objects, 0 when the page is missing or
 * would take the set past 300 objects (nothing is added then; see skLastProblem). */
int32_t StreamLoadAnnotation(int32_t key, int32_t page, const char* buffer);
/* New length, or 0 (the buffer is emptied when no page remains). */
int32_t StreamRemoveAnnotation(int32_t key, int32_t page, char* buffer);
int32_t StreamRemoveAnnotationEx(int32_t key, int32_t page, char* buffer, int32_t capacity);
int32_t StreamInsertAnnotation(int32_t key, int32_t page, char* buffer);
int32_t StreamInsertAnnotationEx(int32_t key, int32_t page, char* buffer, int32_t capacity);
int32_t StreamExchangeAnnotation(int32_t key, int32_t page1, int32_t page2, char* buffer);
int32_t StreamExchangeAnnotationEx(int32_t key, int32_t page1, int32_t page2, char* buffer, int32_t capacity);
/* New target length, or 0 (target unchanged) when the source has no such page. */
int32_t StreamCopyAnnotation(int32_t key, int32_t sourcePage, const char* sourceBuffer, int32_t targetPage,
                             char* targetBuffer);
int32_t StreamCopyAnnotationEx(int32_t key, int32_t sourcePage, const char* sourceBuffer, int32_t targetPage,
                               char* targetBuffer, int32_t capacity);

/* ---- Objects by program -------------------------------------------------------------------------------
 * Positions are window positions at scale 1: each is stored as x + originX - offsetX (likewise y) of the
 * last DrawAnnotation. The result is the new object's item id (the first object of a set gets 0, like a
 * no-op call) or -1 when the set already holds 300 objects. penStyle: 0 solid, 1 dash, 2 dot, 3 dash-dot,
 * 4 dash-dot-dot, 5 none. backMode: 1 transparent, 2 opaque. hatch: 100 none, 0..5 the hatch styles. */
int32_t CreateRectangle(int32_t key, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penWidth,
                        int32_t penStyle, int32_t backMode, int32_t hatch, COLORREF foreColor,
                        COLORREF backColor);
int32_t CreateEllipse(int32_t key, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penWidth,
                      int32_t penStyle, int32_t backMode, int32_t hatch, COLORREF foreColor,
                      COLORREF backColor);
/* A highlight: the colour is combined with the image by AND. */
int32_t CreateHilite(int32_t key, int32_t x, int32_t y, int32_t width, int32_t height, COLORREF color);
/* A line from (x1, y1) to (x2, y2). */
int32_t CreateLine(int32_t key, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t penWidth,
                   int32_t penStyle, COLORREF color);
/* A line with an arrowhead at (x2, y2). */
int32_t CreatePointer(int32_t key, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t penWidth,
                      int32_t penStyle, COLORREF color);
/* Node kinds: xs and ys hold count positions (one node each, read by the library, not kept). A count below 1
 * or a null array creates nothing and returns 0; more than 16384 nodes are refused with -1. */
int32_t CreatePolyline(int32_t key, const int32_t* xs, const int32_t* ys, int32_t count, int32_t penWidth,
                       int32_t penStyle, COLORREF color);
int32_t CreateFreehand(int32_t key, const int32_t* xs, const int32_t* ys, int32_t count, int32_t penWidth,
                       int32_t penStyle, COLORREF color);
/* A closed polygon, filled like a rectangle (backMode, hatch, colours) with alternate filling. */
int32_t CreatePolygon(int32_t key, const int32_t* xs, const int32_t* ys, int32_t count, int32_t penWidth,
                      int32_t penStyle, int32_t backMode, int32_t hatch, COLORREF foreColor,
                      COLORREF backColor);
/* A picture file stretched to the box. The path is stored as the rest of the record, blanks included, and
 * holds at most 99 characters. The picture is read by the reader libraries libskrivo32-reader.so and
 * libskrivo32-tiff.so (looked for next to this library, then on the library path); an unreadable file still
 * creates the image, which then draws nothing. color is stored but not drawn. */
int32_t CreateImage(int32_t key, int32_t x, int32_t y, int32_t width, int32_t height, COLORREF color,
                    const char* path);
/* A label (one line of text centred in a rounded box of labelColor) or a note (a card of that colour with a
 * drop shadow and word-wrapped text; line feeds start new lines). The font has the face (at most 31
 * characters kept) and height; its other fields are 0. A label shows every control character (below the
 * blank, and DEL) as a blank, and stores it so; the other characters of Windows-1252 are kept. A null text
 * is an empty one. */
int32_t CreateLabel(int32_t key, const char* text, int32_t x, int32_t y, int32_t width, int32_t height,
                    COLORREF labelColor, COLORREF textBackColor, COLORREF textColor, const char* faceName,
                    int32_t fontHeight);
int32_t CreateNotes(int32_t key, const char* text, int32_t x, int32_t y, int32_t width, int32_t height,
                    COLORREF noteColor, COLORREF textBackColor, COLORREF textColor, const char* faceName,
                    int32_t fontHeight);
/* A rubber stamp of the stamp library (the set's stamp library file) by name: a text stamp takes the
 * library's text with its date and time filled in now, its font and colour; an image stamp its picture. A
 * name the library does not hold gives the text "DEFAULT" in 16-pixel Arial. (A stamp read from a page
 * whose name the library does not hold keeps the text it was placed with, in 16-pixel Arial.) */
int32_t CreateStamp(int32_t key, int32_t x, int32_t y, const char* name);
/* Deletes the object with the item id; nothing happens when no object has it. */
void DeleteByIndex(int32_t key, int32_t itemId);

/* ---- Sizes of new objects -----------------------------------------------------------------------------
 * A host that shows large pictures scaled down can have the objects the user creates start larger, so that
 * they read well at its usual zoom. The size is in image pixels and is stored in each new object's record
 * as any width or height chosen in its dialogs. */

/* The size the kind's interactive creations (kindId as in the "New ..." menu and MenuMsg) start with from
 * now on: the pen width of rectangles (1), lines (3), pointers (4, whose arrowhead grows with the pen),
 * ellipses (5), polylines (6), freehand strokes (7) and polygons (8); the text height of labels (10) and
 * notes (11). 0 gives back the library's own (pen width 1, text height 16). Objects created by program,
 * read from containers or already there keep their sizes. Returns 0, or -1 with nothing changed for any
 * other kind or a size outside 0..1000. */
int32_t skSetCreationSize(int32_t key, int32_t kindId, int32_t size);

/* ---- Problems ------------------------------------------------------------------------------------------
 * Input the library could not use as it stood does not stop it: an unreadable stamp library is taken as an
 * empty one (stamps fall back as documented for a missing library, keeping the text they were placed
 * with), an unreadable settings file as a missing one (the built-in texts); a container file that is no
 * regular file (a FIFO, a device, a folder), is larger than 256 MB or cannot be read is refused (loads
 * answer 0 and leave the set as it was; saves answer -1 and do not replace it), and so is a page holding
 * more than 300 objects (LoadAnnotation and StreamLoadAnnotation answer 0 and leave the set as it was, not
 * even cleared). The reason of the latest such event is kept for the host. */

/* Copies the latest reason (at most size - 1 characters and a terminating zero; nothing when buffer is null
 * or size below 1) and forgets it. Returns the reason's full length, 0 when nothing was reported since the
 * last call. */
int32_t skLastProblem(char* buffer, int32_t size);

/* ---- PDF export ----------------------------------------------------------------------------------------
 * A PDF page per picture, the size of the picture (a pixel is a point: the readers give no resolution),
 * with the picture as an image and the annotations on top, drawn as the burn-in draws them but as vectors:
 * the texts of labels, notes and text stamps are real text (found and copied in a PDF reader), lines, boxes,
 * polygons and freehand strokes are paths, highlights combine with the picture by a multiply blend, images
 * and image stamps are images (a JPEG picture keeps its own bytes). The file is written to a temporary file
 * in the same folder and renamed over pdfPath (as containers are), so it is there whole or not at all. flags:
 * 0, or 1 to leave the pictures out (the annotations alone, to lay over the pictures elsewhere); other values
 * are refused. Both return 0, or -1 with nothing written (an unknown key, a null or unreadable picture or
 * path, a refused container, a file that cannot be written); skLastProblem gives the reason where there is
 * one. */

/* One page: the picture at imagePath with the set's objects. */
int32_t skExportPdf(int32_t key, const char* imagePath, const char* pdfPath, int32_t flags);
/* pageCount pages (1 to 100): page i is the picture at imagePaths[i] with page i of the container file at
 * containerPath (a missing container or page: no annotations). The set is left as it is; its stamp library
 * completes the stamps. */
int32_t skExportPdfPages(int32_t key, const char* containerPath, const char* const* imagePaths,
                         int32_t pageCount, const char* pdfPath, int32_t flags);

/* ---- Mouse and menus ----------------------------------------------------------------------------------
 * Forward the view window's mouse messages and the commands of the library's popup menus; the library then
 * lets the user create objects (right click on empty space: the "New ..." menu), select one (left click),
 * move it (drag inside), resize it (drag a handle; past the opposite side mirrors it), reshape polylines,
 * freehand strokes and polygons ("Edit Shape", then drag a node, or right click a node or segment), and
 * reach its context menu (right click on the selected object): delete, bring to front, send to back,
 * colours. Boxes, lines, pointers and freehand strokes are dragged out with the left button; polylines and
 * polygons take a node per left click and end on the right button. A creation ended before its first left
 * press is cancelled (no object, no callback). At 300 objects no creation starts. */

/* message: SK_WM_MOUSEMOVE, SK_WM_LBUTTONDOWN, SK_WM_LBUTTONUP or SK_WM_RBUTTONDOWN (others are ignored);
 * lParam: client x in the low 16 bits, client y in the high 16 bits, unsigned. wParam is not used. */
void MouseMon(int32_t key, int32_t message, int32_t wParam, int32_t lParam);
/* A command id chosen in one of the library's popup menus (the menus go through the window's
 * trackPopupMenu; the host passes the chosen id here once that call has returned). Only the low 16 bits
 * count. Ids that need a selected object do nothing without one. */
void MenuMsg(int32_t key, int32_t id);

#ifdef __cplusplus
}
#endif

#endif /* SKRIVO32_H */
