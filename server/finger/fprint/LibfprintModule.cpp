// The libfprint reader make as a module the program loads only when the settings choose that make, so a
// program with another make (or none) never maps libfprint, GLib and their USB stack. The one entry
// point creates the fingerprint module; everything else it uses is the program's own, resolved from the
// program at load time.
#include "CriaModuloLibfprint.h"

extern "C" __attribute__((visibility("default"))) velmar::TDMFinger*
velmar_create_libfprint_module(velmar::FingerHost& host, velmar::MainLoop& loop) {
    return velmar::criaModuloLibfprint(host, loop).release();
}
