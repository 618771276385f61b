// The annotation set of one host key: its objects in drawing order with their item ids, the view and clip
// its objects read, the interaction state, and the host's callback.
#pragma once

#include "objects/AObject.h"
#include "objects/Kind.h"
#include "objects/ViewState.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skrivo {

class AnnotationSet {
public:
    using Callback = void (*)(int32_t);
    static constexpr int32_t maxObjects = 300;

    struct ItemEntry {
        std::unique_ptr<AObject> object;
        Kind kind = Kind::None;
        int32_t id = 0;
    };

    AnnotationSet(HWND window, int32_t callbackArgument, Callback callback, std::string stampLibraryPath);
    // Destroys every object, each invalidated first.
    ~AnnotationSet();
    AnnotationSet(const AnnotationSet&) = delete;
    AnnotationSet& operator=(const AnnotationSet&) = delete;

    int32_t count() const { return static_cast<int32_t>(objects_.size()); }
    const std::vector<ItemEntry>& objects() const { return objects_; }
    AObject* object(int32_t index) const;
    ViewState& state() { return *state_; }
    HWND window() const { return state_->window; }
    const std::string& stampLibraryPath() const { return state_->stampLibraryPath; }

    // Appends with the next item id (one more than the highest, 0 in an empty set). Returns the id, or -1
    // when the set already holds the most objects it may (the object is then dropped).
    int32_t add(std::unique_ptr<AObject> object, Kind kind);
    // Builds an object from a record body exactly as the page-text reader does and appends it; -1 when the
    // set is full or the kind is not built.
    int32_t addFromBody(Kind kind, std::string_view body);
    // Deletes the object with the id, as the interactive delete does; false when no object has it.
    bool deleteById(int32_t id);
    // Destroys every object from the last to the first (each invalidated first) and resets the interaction
    // state; the whole window is invalidated without erase when asked.
    void clear(bool invalidateWindow);

    // Stores the view, rebuilds the clip rectangle and draws every object in list order.
    void draw(double scale, int32_t originX, int32_t originY, int32_t offsetX, int32_t offsetY, int32_t inset,
              HDC dc);
    // Burns every object into the bitmap in list order.
    void hardDraw(HBITMAP bitmap);
    // Ends a selection and shape editing and invalidates the formerly selected object.
    void rubberBandOff();

    // The set's page text.
    std::string pageText() const;
    // Append adds the objects read to the set's; Replace clears the set first (as clear(false)).
    enum class Reading { Append, Replace };
    // Reads the objects of page texts into the set, invalidates the whole window without erase and returns
    // the number of objects. Texts that hold more objects than the set has room for are refused whole: -1,
    // the set unchanged (not even cleared), the reason reported for the host.
    int32_t readPageTexts(const std::vector<std::string_view>& texts, Reading reading);
    int32_t readPageText(std::string_view text);

    // ---- interactive creation (driven by the mouse; the creation callback follows its end) ----
    // Appends an empty object of the kind as the object being created; false when full or not built.
    bool beginCreating(Kind kind);
    // The object being created (found by its id, so that objects loaded meanwhile do not confuse it); null
    // when none is, or when it was deleted by program meanwhile.
    AObject* creatingObject() const;
    // Ends creation: the new object is invalidated, then the host's callback is called with its argument.
    // The callback comes last: the host may call any export from it, even close this set.
    void finishCreating();
    // Ends a creation that never got its first point: the empty object is removed, nobody is called.
    void cancelCreating();
    // The size the kind's interactive creations start with: the pen width of the kinds drawn with a pen
    // (rectangles, lines, pointers, ellipses, polylines, freehand strokes, polygons), the text height of
    // labels and notes, in image pixels; 0 gives back the kind's own. False, nothing changed, for any other
    // kind or a size outside 0..maxCreationSize. Objects made by program or read from pages keep theirs.
    static constexpr int32_t maxCreationSize = 1000;
    bool setCreationSize(Kind kind, int32_t size);

    // Whether the object is being created and has no geometry yet (a box or line before its button is
    // released, a node kind before its first node): it is not drawn, burned in or stored until it has.
    bool isUnfinished(const AObject& object) const;

    // ---- the selected object ----
    // Null when nothing is selected.
    AObject* selected() const;
    // Moves the selected entry to the end (drawn last, on top) or to the start; ids stay with their objects.
    void bringToFront();
    void sendToBack();
    void deleteSelected();

    // ---- interaction state ----
    Kind creatingKind = Kind::None;
    Kind selectedKind = Kind::None;
    int32_t selectedIndex = 0;
    Kind movingKind = Kind::None;
    Kind resizingKind = Kind::None;
    Kind editShapeKind = Kind::None;
    int32_t draggingNode = 0;

private:
    void resetInteraction();

    // On the heap so that its address stays put for the objects that refer to it.
    std::unique_ptr<ViewState> state_;
    std::vector<ItemEntry> objects_;
    int32_t callbackArgument_;
    Callback callback_;
    int32_t creatingId_ = -1;
    std::array<int32_t, kindCount + 1> creationSizes_{}; // by kind code; 0: the kind's own
};

} // namespace skrivo
