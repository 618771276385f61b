// The mouse and menu entries of an annotation set: the interaction state machine (creating, selecting,
// moving, resizing, editing shapes) and the creation menu. The objects do the geometry; this decides which
// object gets which step.
#pragma once

#include "service/AnnotationSet.h"

#include <cstdint>

namespace skrivo {

class Interaction {
public:
    // A mouse message of the host's view window at client point (x, y): WM_MOUSEMOVE, WM_LBUTTONDOWN,
    // WM_LBUTTONUP or WM_RBUTTONDOWN; other messages have no effect. May call the host's creation callback
    // as its very last step: the set must not be touched after this returns.
    static void mouse(AnnotationSet& set, int32_t message, int32_t x, int32_t y);
    // A command id of one of the library's popup menus (only the low 16 bits count).
    static void menu(AnnotationSet& set, int32_t id);

private:
    static bool editShape(AnnotationSet& set, int32_t message, int32_t x, int32_t y);
    static bool create(AnnotationSet& set, int32_t message, int32_t x, int32_t y);
    static bool drag(AnnotationSet& set, int32_t message, int32_t x, int32_t y);
    static bool onSelected(AnnotationSet& set, int32_t message, int32_t x, int32_t y);
    static void nothingSelected(AnnotationSet& set, int32_t message, int32_t x, int32_t y);
    static void showCreationMenu(AnnotationSet& set, int32_t x, int32_t y);
};

} // namespace skrivo
