// The mouse and menu entries of an annotation set.
#include "service/Interaction.h"

#include "objects/MenuTexts.h"
#include "platform/HostWindow.h"
#include "platform/PopupMenu.h"
#include "service/ObjectFactory.h"

namespace skrivo {

namespace {

bool isNodeKind(Kind kind) {
    return kind == Kind::Polyline || kind == Kind::Freehand || kind == Kind::Polygon;
}

// Stamps, and labels and notes shown as icons, have no size of their own to drag.
bool isResizable(Kind kind, const AObject& object) {
    if (kind == Kind::Stamp)
        return false;
    return !((kind == Kind::Label || kind == Kind::Notes) && object.iconic);
}

} // namespace

void Interaction::mouse(AnnotationSet& set, int32_t message, int32_t x, int32_t y) {
    // A selection whose object went away (deleted by program) is no selection.
    if (set.selectedKind != Kind::None && !set.selected()) {
        set.selectedKind = set.editShapeKind = Kind::None;
        set.movingKind = set.resizingKind = Kind::None;
        set.draggingNode = 0;
    }
    if (editShape(set, message, x, y))
        return;
    if (create(set, message, x, y))
        return; // the creation callback may have run: nothing more of the set
    if (drag(set, message, x, y))
        return;
    if (onSelected(set, message, x, y))
        return;
    nothingSelected(set, message, x, y);
}

bool Interaction::editShape(AnnotationSet& set, int32_t message, int32_t x, int32_t y) {
    AObject* object = set.selected();
    if (set.editShapeKind == Kind::None || !object || !isNodeKind(set.selectedKind))
        return false;
    if (set.draggingNode) {
        if (message == SK_WM_MOUSEMOVE) {
            object->DragNode(x, y);
        } else if (message == SK_WM_LBUTTONUP) {
            object->EndNodeDrag(x, y);
            set.draggingNode = 0;
        }
        return true;
    }
    if (message == SK_WM_LBUTTONDOWN && object->HitNode(x, y)) {
        object->BeginNodeDrag(x, y);
        set.draggingNode = 1;
        return true;
    }
    if (message == SK_WM_RBUTTONDOWN) {
        if (object->HitNode(x, y)) {
            object->NodeMenu(x, y, 1);
            return true;
        }
        if (object->HitSegment(x, y)) {
            object->NodeMenu(x, y, 0);
            return true;
        }
    }
    return false;
}

bool Interaction::create(AnnotationSet& set, int32_t message, int32_t x, int32_t y) {
    if (set.creatingKind == Kind::None)
        return false;
    AObject* created = set.creatingObject();
    if (!created) {
        set.creatingKind = Kind::None; // deleted by program while it was drawn
        return false;
    }
    // Polylines and polygons take a node per left click and end on the right button; the other kinds are
    // dragged out with the left button held.
    const bool clickedNodes = set.creatingKind == Kind::Polyline || set.creatingKind == Kind::Polygon;
    const bool ends = clickedNodes ? message == SK_WM_RBUTTONDOWN : message == SK_WM_LBUTTONUP;
    if (message == SK_WM_MOUSEMOVE) {
        created->DragCreate(x, y);
    } else if (message == SK_WM_LBUTTONDOWN) {
        created->BeginCreate(x, y);
    } else if (ends) {
        // An end before the first left press has no start point (and no node): the object is dropped and
        // the creation cancelled, without a callback.
        if (!created->creating) {
            set.cancelCreating();
            return true;
        }
        try {
            created->EndCreate(x, y);
        } catch (...) {
            // A creation that cannot be completed ends here, so that the next drags create again.
            if (clickedNodes)
                HostWindow(set.window()).clipCursor(nullptr);
            set.cancelCreating();
            throw;
        }
        if (clickedNodes)
            HostWindow(set.window()).clipCursor(nullptr);
        set.finishCreating();
    }
    return true;
}

bool Interaction::drag(AnnotationSet& set, int32_t message, int32_t x, int32_t y) {
    if (set.movingKind == Kind::None && set.resizingKind == Kind::None)
        return false;
    AObject* object = set.object(set.selectedIndex);
    if (!object) {
        set.movingKind = set.resizingKind = Kind::None;
        return false;
    }
    const bool moving = set.movingKind != Kind::None;
    if (message == SK_WM_MOUSEMOVE) {
        moving ? object->DragMove(x, y) : object->DragResize(x, y);
    } else if (message == SK_WM_LBUTTONUP) {
        if (moving) {
            object->EndMove(x, y);
            set.movingKind = Kind::None;
        } else {
            object->EndResize(x, y);
            set.resizingKind = Kind::None;
        }
    }
    return true;
}

bool Interaction::onSelected(AnnotationSet& set, int32_t message, int32_t x, int32_t y) {
    AObject* object = set.selected();
    if (!object)
        return false;
    const int32_t handle = object->handleAt(x, y);
    switch (message) {
    case SK_WM_MOUSEMOVE:
        return handle != 0;
    case SK_WM_LBUTTONDOWN:
        if (handle) {
            if (isResizable(set.selectedKind, *object)) {
                set.resizingKind = set.selectedKind;
                object->BeginResize(x, y, handle);
            }
        } else if (object->HitInside(x, y)) {
            set.movingKind = set.selectedKind;
            object->BeginMove(x, y);
        } else {
            // A click beside the selected object only deselects; it does not select another one.
            set.selectedKind = set.editShapeKind = Kind::None;
            object->Invalidate(0);
        }
        return true;
    case SK_WM_RBUTTONDOWN:
        if (object->HitInside(x, y))
            object->ContextMenu(x, y);
        return true;
    default:
        return false;
    }
}

void Interaction::nothingSelected(AnnotationSet& set, int32_t message, int32_t x, int32_t y) {
    if (message == SK_WM_LBUTTONDOWN) {
        // The top object first: the last entry is drawn last.
        for (int32_t i = set.count() - 1; i >= 0; --i) {
            AObject* object = set.object(i);
            if (object->HitTest(x, y)) {
                set.selectedKind = set.objects()[size_t(i)].kind;
                set.selectedIndex = i;
                object->UpdateHandles();
                object->drawHandles();
                return;
            }
        }
    } else if (message == SK_WM_RBUTTONDOWN) {
        showCreationMenu(set, x, y);
    }
}

void Interaction::showCreationMenu(AnnotationSet& set, int32_t x, int32_t y) {
    PopupMenu menu;
    PopupMenu& creation = menu.addSubmenu(MenuTexts::text("New"));
    for (int32_t code = 1; code <= kindCount; ++code)
        if (ObjectFactory::isBuilt(Kind(code)))
            creation.addItem(code, MenuTexts::kindName(Kind(code)));
    const HostWindow window(set.window());
    window.trackPopupMenu(menu, window.clientToScreen(POINT{x, y}));
}

void Interaction::menu(AnnotationSet& set, int32_t rawId) {
    const int32_t id = rawId & 0xFFFF;
    // The library's menus are shown only while no creation or drag runs, so a command that arrives during
    // one did not come from them: it is ignored rather than let it pull an object away under the mouse.
    if (set.creatingKind != Kind::None || set.movingKind != Kind::None || set.resizingKind != Kind::None ||
        set.draggingNode)
        return;
    if (id >= 1 && id <= kindCount) {
        if (ObjectFactory::isBuilt(Kind(id)))
            set.beginCreating(Kind(id));
        return;
    }
    AObject* object = set.selected();
    if (!object)
        return;
    switch (id) {
    case MenuId::Delete:
        set.deleteSelected();
        break;
    case MenuId::BringToFront:
        set.bringToFront();
        break;
    case MenuId::SendToBack:
        set.sendToBack();
        break;
    case MenuId::EditShape:
        if (isNodeKind(set.selectedKind)) {
            set.editShapeKind = set.selectedKind;
            object->Invalidate(0);
        }
        break;
    default:
        object->Command(id);
        break;
    }
}

} // namespace skrivo
