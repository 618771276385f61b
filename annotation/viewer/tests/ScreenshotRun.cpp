// Runs the viewer on a real X server (under xvfb-run): draws several kinds over the first photo-like page of
// a three-page document with the mouse, the toolbar and the library's menus, colours one through Qt's colour
// chooser, selects one, and saves a screenshot of the window. Usage: viewer_screenshot <png path>
#include "AnnotationView.h"
#include "TestSupport.h"
#include "ViewerWindow.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>

using namespace viewer;
using namespace viewer::testing;

namespace {

// Answers the next colour chooser with a colour, as a person picking it and pressing OK.
void answerNextColorDialog(QColor color, bool* done) {
    whenReady([color, done] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return false;
        dialog->setCurrentColor(color);
        dialog->accept();
        *done = true;
        return true;
    });
}

// The mouse on a page `factor` times the size of the 1000 x 700 layout the positions below are written for.
struct ScaledMouse {
    Mouse mouse;
    double factor;
    void press(QPointF p, Qt::MouseButton b = Qt::LeftButton) const { mouse.press(p * factor, b); }
    void move(QPointF p) const { mouse.move(p * factor); }
    void release(QPointF p) const { mouse.release(p * factor); }
    void drag(QPointF from, QPointF to) const { mouse.drag(from * factor, to * factor); }
    void click(QPointF p) const { mouse.click(p * factor); }
};

bool waitFor(const bool& flag) {
    for (int i = 0; i < 500 && !flag; ++i)
        QTest::qWait(10);
    QCoreApplication::processEvents();
    return flag;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewer_screenshot <png path>\n");
        return 2;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs an X server (platform is %s)\n",
                     qPrintable(QGuiApplication::platformName()));
        return 2;
    }
    QTemporaryDir dir;
    qputenv("SKRIVO_VIEWER_STAMPS", dir.filePath(QStringLiteral("stamps.lib")).toLocal8Bit());
    // A three-page document of large pages (as a camera or a scanner gives them), shown fitted to the window:
    // the page control shows where the window is, and the objects drawn start at sizes that read well there.
    constexpr double factor = 2.4;
    const int width = int(1000 * factor);
    const int height = int(700 * factor);
    const QString page = dir.filePath(QStringLiteral("landscapes.tif"));
    if (!writeMultiPageTiff(page, {photoLikePage(width, height), photoLikePage(width, height, 11),
                                   photoLikePage(width, height, 23)}))
        return 1;

    ViewerWindow window;
    window.setQuiet(true);
    window.resize(1100, 820);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !window.openImage(page))
        return 1;
    AnnotationView* view = window.view();
    const ScaledMouse mouse{Mouse{view}, factor};
    const auto create = [&](int32_t kind) {
        QAction* a = window.kindAction(kind);
        if (a)
            a->trigger();
        return a != nullptr;
    };
    int expected = 0;
    int failures = 0;
    const auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };

    // A rectangle around the sun, coloured red through the context menu and Qt's colour chooser.
    check(create(1), "rectangle offered");
    mouse.drag({690, 60}, {880, 250});
    ++expected;
    mouse.click({690, 150}); // select it by its left side
    bool chosen = false;
    bool coloured = false;
    // The chooser opens from the menu command, which runs once the popup has closed: both answers are
    // armed before the right click.
    chooseInNextPopup({QStringLiteral("Rectangle Properties"), QStringLiteral("Foreground Color ...")},
                      &chosen);
    answerNextColorDialog(QColor(220, 20, 20), &coloured);
    mouse.press({690, 150}, Qt::RightButton);
    check(waitFor(chosen), "rectangle context menu");
    check(waitFor(coloured), "colour chooser");
    RubberBandOFF(view->key());

    // A highlight across the pale sky above the hills, an ellipse, a pointer at the sun and a line under
    // the horizon.
    check(create(2), "highlight offered");
    mouse.drag({60, 440}, {420, 480});
    ++expected;
    check(create(5), "ellipse offered");
    mouse.drag({120, 120}, {360, 260});
    ++expected;
    check(create(4), "pointer offered");
    mouse.drag({480, 330}, {680, 200});
    ++expected;
    check(create(3), "line offered");
    mouse.drag({520, 660}, {940, 640});
    ++expected;

    // A note on the grass with its text typed into the library's text dialog.
    check(create(11), "note offered");
    mouse.drag({80, 560}, {330, 680});
    ++expected;
    mouse.click({200, 620});
    bool noteMenu = false;
    bool typed = false;
    chooseInNextPopup({QStringLiteral("Notes Properties"), QStringLiteral("Text ...")}, &noteMenu);
    typeInNextTextDialog(QStringLiteral("Sunrise, 6:12\nretake with a tripod"), &typed);
    mouse.press({200, 620}, Qt::RightButton);
    check(waitFor(noteMenu), "note context menu");
    check(waitFor(typed), "note text dialog");

    // A rubber stamp, made in the stamp dialog on the way (the run starts with an empty stamp library).
    bool stamped = false;
    createAndChooseTextStamp(QStringLiteral("approved"), QStringLiteral("APPROVED "), true, &stamped);
    check(create(12), "stamp offered");
    mouse.click({720, 290});
    check(waitFor(stamped), "stamp dialog");
    ++expected;

    // A polyline (a click per node, right click ends it), a freehand stroke and a polygon.
    check(create(6), "polyline offered");
    const QPointF poly[] = {{80, 380}, {180, 330}, {260, 400}, {360, 340}};
    for (const QPointF& p : poly) {
        mouse.move(p);
        mouse.click(p);
    }
    mouse.press(poly[3], Qt::RightButton);
    ++expected;
    check(create(7), "freehand offered");
    mouse.press({600, 420});
    for (int i = 1; i <= 40; ++i)
        mouse.move({600 + i * 6.0, 420 + 30 * std::sin(i / 4.0)});
    mouse.release({840, 420 + 30 * std::sin(10.0)});
    ++expected;
    check(create(8), "polygon offered");
    const QPointF gon[] = {{450, 450}, {540, 470}, {520, 560}, {430, 540}};
    for (const QPointF& p : gon) {
        mouse.move(p);
        mouse.click(p);
    }
    mouse.press(gon[3], Qt::RightButton);
    ++expected;

    // The ellipse selected, so that its handles show.
    mouse.click({120, 190});
    QTest::qWait(200);
    check(IsAnnotation(view->key()) == expected, "every kind drawn");
    QCoreApplication::processEvents();

    const QPixmap shot = window.screen()->grabWindow(window.winId());
    check(!shot.isNull() && shot.save(QString::fromLocal8Bit(argv[1])), "screenshot saved");
    std::printf("%d annotations drawn; screenshot %dx%d in %s\n", IsAnnotation(view->key()), shot.width(),
                shot.height(), argv[1]);
    return failures == 0 ? 0 : 1;
}
