/* A plain C host that exits with annotation sets still open, as hosts do: its window is gone by then, so the
 * library must not call into it while the process ends. The host's window functions fail the run when they
 * are called after main has returned.
 * Usage: skrivo32_exit_with_open_set <path of libskrivo32.so> */
#include "skrivo32/skrivo32.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* fontconfig leaks a few hundred bytes once while it parses its configuration files. */
const char* __lsan_default_suppressions(void);
const char* __lsan_default_suppressions(void) {
    return "leak:libfontconfig.so\n";
}

static int exiting = 0;

static void calledDuringExit(const char* what) {
    if (!exiting)
        return;
    const char prefix[] = "the library called the host's ";
    const char suffix[] = " while the process was ending\n";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, what, strlen(what));
    (void)!write(2, suffix, sizeof suffix - 1);
    _exit(1);
}

static void clientSize(void* user, int32_t* width, int32_t* height) {
    (void)user;
    calledDuringExit("clientSize");
    *width = 200;
    *height = 100;
}

static void invalidate(void* user, const RECT* rect, int32_t erase) {
    (void)user;
    (void)rect;
    (void)erase;
    calledDuringExit("invalidate");
}

static HDC getDC(void* user) {
    (void)user;
    calledDuringExit("getDC");
    return NULL;
}

static void markExiting(void) {
    exiting = 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <libskrivo32.so>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    typedef void (*Init)(int32_t, HWND, int32_t, SkAnnotationCallback, const char*);
    typedef int32_t (*Rectangle)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                 int32_t, COLORREF, COLORREF);
    typedef int32_t (*Count)(int32_t);
    Init init = (Init)dlsym(library, "InitAnnotation");
    Rectangle rectangle = (Rectangle)dlsym(library, "CreateRectangle");
    Count count = (Count)dlsym(library, "IsAnnotation");
    if (!init || !rectangle || !count) {
        fprintf(stderr, "missing export\n");
        return 2;
    }
    /* A real host's window is destroyed before the process ends; this one stays readable and says when it is
     * called too late instead of crashing, so that the check is the same in every build. */
    static SkHostWindow windowStorage;
    SkHostWindow* window = &windowStorage;
    window->clientSize = clientSize;
    window->invalidate = invalidate;
    window->getDC = getDC;
    for (int32_t key = 1; key <= 3; ++key) {
        init(key, window, 0, NULL, "");
        if (rectangle(key, 10, 10, 50, 20, 1, 0, 1, 100, 0, 0xFFFFFF) != 0 || count(key) != 1) {
            fprintf(stderr, "set %d not made\n", key);
            return 1;
        }
    }
    /* Registered after the library's own exit work was set up by the calls above, so it runs before it. */
    atexit(markExiting);
    return 0;
}
