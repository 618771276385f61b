// The annotation set of one host key.
#include "service/AnnotationSet.h"

#include "dialogs/LibraryDialogs.h"
#include "objects/APolyline.h"
#include "objects/ATextBox.h"
#include "objects/StampLibrary.h"
#include "platform/Bitmap.h"
#include "platform/DeviceContext.h"
#include "platform/HostWindow.h"
#include "platform/ProblemReport.h"
#include "service/ObjectFactory.h"
#include "service/PageText.h"

#include <algorithm>

namespace skrivo {

namespace {
// The dialogs hold no state: every set hands its kinds the same ones.
const LibraryDialogs libraryDialogs;
} // namespace

AnnotationSet::AnnotationSet(HWND window, int32_t callbackArgument, Callback callback,
                             std::string stampLibraryPath)
    : state_(std::make_unique<ViewState>()), callbackArgument_(callbackArgument), callback_(callback) {
    state_->window = window;
    state_->dialogs = &libraryDialogs;
    state_->stampLibraryPath = std::move(stampLibraryPath);
}

AnnotationSet::~AnnotationSet() {
    for (auto& entry : objects_)
        entry.object->Invalidate(0);
}

AObject* AnnotationSet::object(int32_t index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return objects_[size_t(index)].object.get();
}

// The next id is one more than the highest in use, whatever the order: ids 0, 3, 1 give 4, and an
// empty set gives 0. Ids freed below the highest are not reused, but deleting the highest frees it
// for the next add. A refused object is destroyed when this function returns.
int32_t AnnotationSet::add(std::unique_ptr<AObject> object, Kind kind) {
    if (!object || count() >= maxObjects)
        return -1;
    int32_t id = 0;
    for (const auto& entry : objects_)
        id = std::max(id, entry.id + 1);
    objects_.push_back(ItemEntry{std::move(object), kind, id});
    return id;
}

int32_t AnnotationSet::addFromBody(Kind kind, std::string_view body) {
    // The count is checked before the object is built, so a full set never builds one; add checks
    // it again and also turns a null object into -1.
    if (count() >= maxObjects)
        return -1;
    return add(ObjectFactory::fromBody(kind, body, *state_), kind);
}

bool AnnotationSet::deleteById(int32_t id) {
    auto it = std::find_if(objects_.begin(), objects_.end(), [&](const ItemEntry& e) { return e.id == id; });
    if (it == objects_.end())
        return false;
    // The object is invalidated while it still exists, so the area it covered gets repainted.
    it->object->Invalidate(0);
    std::unique_ptr<AObject> doomed = std::move(it->object);
    objects_.erase(it);
    // An object deleted while it was being created ends its creation (its id may be given out again).
    if (id == creatingId_)
        creatingKind = Kind::None;
    // The selection ends, and with it any drag of the selected object.
    selectedKind = Kind::None;
    // This is cleared whichever object was deleted: the erase shifts every later entry down by
    // one, so selectedIndex may no longer name the same object.
    editShapeKind = Kind::None;
    movingKind = resizingKind = Kind::None;
    draggingNode = 0;
    // The object is destroyed only after its entry is gone and the interaction state no longer
    // refers to any object.
    doomed.reset();
    HostWindow(state_->window).invalidateAll(false);
    return true;
}

void AnnotationSet::resetInteraction() {
    creatingKind = selectedKind = movingKind = resizingKind = editShapeKind = Kind::None;
    selectedIndex = 0;
    draggingNode = 0;
}

void AnnotationSet::clear(bool invalidateWindow) {
    // Objects are removed from the back, so each invalidation happens while the later entries are
    // already gone.
    while (!objects_.empty()) {
        objects_.back().object->Invalidate(0);
        objects_.pop_back();
    }
    resetInteraction();
    if (invalidateWindow)
        HostWindow(state_->window).invalidateAll(false);
}

void AnnotationSet::draw(double scale, int32_t originX, int32_t originY, int32_t offsetX, int32_t offsetY,
                         int32_t inset, HDC dc) {
    ViewTransform& view = state_->view;
    view.scale = scale;
    view.originX = originX;
    view.originY = originY;
    view.offsetX = static_cast<uint16_t>(offsetX);
    view.offsetY = static_cast<uint16_t>(offsetY);
    // Without a window the clip follows the context the host paints on.
    DeviceContext* target = dc ? &DeviceContext::from(dc) : nullptr;
    SIZE size = HostWindow(state_->window).windowSize();
    if (!state_->window && target)
        size = SIZE{target->width(), target->height()};
    // The inset is subtracted in 64 bits before clamping, so a large inset cannot overflow. For
    // example, an 800 by 600 window with inset 16 gives the clip 0,0 to 784,584.
    state_->clip = RECT{0, 0, clampToInt(int64_t(size.cx) - inset), clampToInt(int64_t(size.cy) - inset)};
    for (int32_t i = 0; i < count(); ++i) {
        AObject& object = *objects_[size_t(i)].object;
        if (isUnfinished(object))
            continue;
        object.Draw(target);
        // Only the selected entry gets handles: node handles while its shape is being edited, the
        // ordinary handles otherwise.
        if (selectedKind != Kind::None && i == selectedIndex) {
            if (editShapeKind != Kind::None)
                object.DrawNodeHandles(target);
            else
                object.drawHandles(target);
        }
    }
}

void AnnotationSet::hardDraw(HBITMAP bitmap) {
    if (!bitmap)
        return;
    Bitmap& target = *Bitmap::fromHandle(bitmap);
    for (auto& entry : objects_)
        if (!isUnfinished(*entry.object))
            entry.object->DrawOnBitmap(target);
}

void AnnotationSet::rubberBandOff() {
    // With nothing selected, nothing is invalidated and the shape-editing state is left as it is.
    if (selectedKind == Kind::None)
        return;
    selectedKind = Kind::None;
    editShapeKind = Kind::None;
    if (AObject* selected = object(selectedIndex))
        selected->Invalidate(0);
}

std::string AnnotationSet::pageText() const {
    std::vector<std::string> records;
    records.reserve(objects_.size());
    for (const auto& entry : objects_)
        if (!isUnfinished(*entry.object))
            records.push_back(entry.object->ToText());
    return PageText::write(records);
}

int32_t AnnotationSet::readPageText(std::string_view text) {
    return readPageTexts({text}, Reading::Append);
}

int32_t AnnotationSet::readPageTexts(const std::vector<std::string_view>& texts, Reading reading) {
    // Every stamp of the page is completed from one reading of the library file.
    struct PageLibrary {
        ViewState& state;
        ~PageLibrary() { state.pageStampLibrary.reset(); }
    } pageLibrary{*state_};
    // The library file is loaded only when some text holds a stamp record, and at most once for
    // all the texts.
    for (std::string_view text : texts)
        if (text.find("[STAMP]") != std::string_view::npos) {
            state_->pageStampLibrary =
                std::make_shared<const StampLibrary>(StampLibrary::load(state_->stampLibraryPath));
            break;
        }
    // Built aside first: a page that would take the set past its size is refused whole, never cut.
    std::vector<ItemEntry> read;
    bool tooMany = false;
    for (std::string_view text : texts) {
        PageText::read(text, [&](Kind kind, std::string_view body) {
            std::unique_ptr<AObject> object = ObjectFactory::fromBody(kind, body, *state_);
            // A record whose kind is not built is skipped; it does not count toward the limit.
            if (!object)
                return true;
            // With Replace the set's present objects do not count, since they are cleared before
            // anything is added.
            const size_t kept = reading == Reading::Append ? size_t(count()) : 0;
            // The test runs before the new object is kept. With 298 objects and Append, the first
            // two objects read give 298 and 299 and are kept; the third gives 300 and ends the
            // load, so a page that fills the set exactly is still accepted.
            if (kept + read.size() >= size_t(maxObjects)) {
                tooMany = true;
                return false;
            }
            // The id 0 is a placeholder; add below gives the real ids.
            read.push_back(ItemEntry{std::move(object), kind, 0});
            return true;
        });
        if (tooMany) {
            ProblemReport::report("A page holds more than " + std::to_string(maxObjects) +
                                  " objects: it was not loaded");
            return -1;
        }
    }
    // Clearing waits until every text has been read without refusal, so a refused load leaves the
    // set untouched.
    if (reading == Reading::Replace)
        clear(false);
    for (ItemEntry& entry : read)
        add(std::move(entry.object), entry.kind);
    HostWindow(state_->window).invalidateAll(false);
    return count();
}

namespace {

enum class CreationSize { None, Pen, Text };

CreationSize creationSizeOf(Kind kind) {
    switch (kind) {
    case Kind::Rectangle:
    case Kind::Line:
    case Kind::Pointer:
    case Kind::Ellipse:
    case Kind::Polyline:
    case Kind::Freehand:
    case Kind::Polygon:
        return CreationSize::Pen;
    case Kind::Label:
    case Kind::Notes:
        return CreationSize::Text;
    default:
        return CreationSize::None;
    }
}

} // namespace

bool AnnotationSet::setCreationSize(Kind kind, int32_t size) {
    if (creationSizeOf(kind) == CreationSize::None || size < 0 || size > maxCreationSize)
        return false;
    // The array is indexed by kind code; a stored 0 means the kind's own size is used.
    creationSizes_[size_t(kind)] = size;
    return true;
}

bool AnnotationSet::beginCreating(Kind kind) {
    std::unique_ptr<AObject> object = ObjectFactory::create(kind, *state_);
    const CreationSize sized = creationSizeOf(kind);
    const int32_t size = sized == CreationSize::None ? 0 : creationSizes_[size_t(kind)];
    // A null object from the factory falls through to add, which returns -1. For text kinds, the
    // font height is set only when the object really is an ATextBox.
    if (object && size > 0) {
        if (sized == CreationSize::Pen)
            object->penWidth = size;
        else if (auto* box = dynamic_cast<ATextBox*>(object.get()))
            box->setFontHeight(size);
    }
    const int32_t id = add(std::move(object), kind);
    if (id < 0)
        return false;
    creatingKind = kind;
    // The id is remembered rather than the index, because loads and deletions can move the entry.
    creatingId_ = id;
    return true;
}

AObject* AnnotationSet::creatingObject() const {
    if (creatingKind == Kind::None)
        return nullptr;
    for (const auto& entry : objects_)
        if (entry.id == creatingId_)
            return entry.object.get();
    return nullptr;
}

void AnnotationSet::cancelCreating() {
    const auto it = std::find_if(objects_.begin(), objects_.end(),
                                 [&](const ItemEntry& e) { return e.id == creatingId_; });
    creatingKind = Kind::None;
    if (it == objects_.end())
        return;
    // Erasing shifts later entries down, so a selection after the removed entry moves with it:
    // with a selection at 5 and removal at 2, it becomes 4. Nothing is invalidated, because an
    // unfinished object was never drawn.
    const int32_t index = int32_t(it - objects_.begin());
    objects_.erase(it);
    if (selectedKind != Kind::None && selectedIndex > index)
        --selectedIndex;
}

bool AnnotationSet::isUnfinished(const AObject& object) const {
    // Only the object being created can be unfinished.
    if (&object != creatingObject())
        return false;
    // Polylines and polygons under creation are real from their first node on; boxes and lines hold
    // window-relative working values until the button is released.
    const auto* nodes = dynamic_cast<const APolyline*>(&object);
    return !nodes || nodes->nodes.count() == 0;
}

AObject* AnnotationSet::selected() const {
    return selectedKind == Kind::None ? nullptr : object(selectedIndex);
}

void AnnotationSet::bringToFront() {
    if (!selected())
        return;
    auto first = objects_.begin() + selectedIndex;
    // For A B C D with B selected, the rotation gives A C D B.
    std::rotate(first, first + 1, objects_.end());
    selectedIndex = count() - 1;
    HostWindow(state_->window).invalidateAll(false);
}

void AnnotationSet::sendToBack() {
    if (!selected())
        return;
    auto last = objects_.begin() + selectedIndex;
    // For A B C D with C selected, the rotation gives C A B D.
    std::rotate(objects_.begin(), last, last + 1);
    selectedIndex = 0;
    HostWindow(state_->window).invalidateAll(false);
}

void AnnotationSet::deleteSelected() {
    if (selected())
        deleteById(objects_[size_t(selectedIndex)].id);
}

void AnnotationSet::finishCreating() {
    AObject* created = creatingObject();
    creatingKind = Kind::None;
    if (created)
        created->Invalidate(0);
    // Nothing of the set is read after the call begins, because the callback may destroy the set.
    const Callback callback = callback_;
    const int32_t argument = callbackArgument_;
    if (callback)
        callback(argument);
}

} // namespace skrivo
