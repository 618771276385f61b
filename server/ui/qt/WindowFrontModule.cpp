// The window mode as a module the program loads only when it shows its window, so the service mode
// never maps Qt: the one entry point creates the Qt front.
#include "QtFront.h"

extern "C" __attribute__((visibility("default"))) velmar::ProgramFront* velmar_create_window_front() {
    return new velmar::QtFront();
}
