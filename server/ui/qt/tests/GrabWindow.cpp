// Saves a screenshot of one X window as PNG, for the end-to-end run under Xvfb:
// velmar_grab_window <window id> <file.png>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmar_grab_window <window id> <file.png>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    bool ok = false;
    const WId id = QString(argv[1]).toULongLong(&ok, 0);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!ok || !screen) {
        std::fprintf(stderr, "velmar_grab_window: bad window id or no screen\n");
        return 2;
    }
    const QPixmap shot = screen->grabWindow(id);
    if (shot.isNull() || !shot.save(argv[2], "PNG")) {
        std::fprintf(stderr, "velmar_grab_window: cannot grab %s into %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
