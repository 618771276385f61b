// The viewer as a person uses it, on the offscreen platform: opening pages, drawing with the mouse and the
// library's menus, saving and reopening, zooming, burning in, and the dialogs built from templates.
#include "AnnotationView.h"
#include "TemplateDialog.h"
#include "TestSupport.h"
#include "ViewerWindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cmath>
#include <memory>
#include <set>

using namespace viewer;
using namespace viewer::testing;

namespace {

constexpr int32_t rectangleKind = 1;
constexpr int32_t hiliteKind = 2;
constexpr int32_t pointerKind = 4;
constexpr int32_t ellipseKind = 5;
constexpr int32_t notesKind = 11;
constexpr int32_t stampKind = 12;

// Left, top, width and height of each record of a kind in a container text.
QList<QRect> records(const QByteArray& container, const char* kind) {
    QList<QRect> out;
    const QRegularExpression re(
        QStringLiteral("\\[%1\\] (-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+)").arg(QLatin1String(kind)));
    auto it = re.globalMatch(QString::fromLatin1(container));
    while (it.hasNext()) {
        const auto m = it.next();
        out << QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                     m.captured(4).toInt());
    }
    return out;
}

// The fields of each record of a kind in a container text: the numbers, then each text field after a BEL.
QList<QStringList> recordFields(const QByteArray& container, const char* kind) {
    QList<QStringList> out;
    const QString tag = QStringLiteral("[%1] ").arg(QLatin1String(kind));
    // A record is one line (line feeds inside a note's text are stored as code 1), after its length.
    for (const QString& line : QString::fromLatin1(container).split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(tag);
        if (at < 0 || line.indexOf(QLatin1Char('[')) != at)
            continue;
        const QStringList parts = line.mid(at + tag.size()).split(QLatin1Char('\a'));
        out << parts.first().split(QLatin1Char(' '), Qt::SkipEmptyParts) + parts.mid(1);
    }
    return out;
}

// How wide a pointer's head shows in the picture: the spread, across the pointer, of the dark pixels up to
// `behind` pixels behind its tip (a line alone spreads as wide as it is thick).
double headSpread(const QImage& shown, QPointF start, QPointF tip, double behind) {
    const QPointF along = (tip - start) / std::hypot(tip.x() - start.x(), tip.y() - start.y());
    const QPointF across(-along.y(), along.x());
    double low = 0;
    double high = 0;
    const QRect around = QRect(tip.toPoint(), QSize(1, 1)).adjusted(-40, -40, 40, 40) & shown.rect();
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
            if (qGray(shown.pixel(x, y)) >= 128)
                continue;
            const QPointF d = QPointF(x, y) - tip;
            const double back = -(d.x() * along.x() + d.y() * along.y());
            if (back < 1 || back > behind)
                continue;
            const double side = d.x() * across.x() + d.y() * across.y();
            low = std::min(low, side);
            high = std::max(high, side);
        }
    return high - low;
}

// The height of the dark pixels (the text) inside a rectangle of the picture.
int inkHeight(const QImage& shown, const QRect& inside) {
    int top = INT_MAX;
    int bottom = INT_MIN;
    const QRect r = inside & shown.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(shown.pixel(x, y)) < 100) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return top > bottom ? 0 : bottom - top + 1;
}

bool isRed(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

} // namespace

class ViewerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ViewerWindow> window_;

    QString path(const QString& name) const { return dir_->filePath(name); }
    QString writePage(const QString& name, QSize size, QColor color = Qt::white) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString p = path(name);
        return image.save(p) ? p : QString();
    }
    ViewerWindow& freshWindow() {
        window_ = std::make_unique<ViewerWindow>();
        window_->setQuiet(true);
        window_->resize(900, 700);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get()))
            qWarning("window not exposed");
        return *window_;
    }
    int32_t key() const { return window_->view()->key(); }
    Mouse mouse() const { return Mouse{window_->view()}; }
    void paint() { window_->view()->viewport()->repaint(); }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() {
        window_.reset();
        dir_.reset();
        qunsetenv("SKRIVO_VIEWER_STAMPS");
    }

    void toolbarOffersTheKindsOfTheCreationMenu() {
        const QList<CreationKind> kinds = AnnotationView::creationKinds();
        QVERIFY(kinds.size() >= 8);
        QCOMPARE(kinds.first().id, rectangleKind);
        QCOMPARE(kinds.first().name, QStringLiteral("Rectangle"));
        ViewerWindow& w = freshWindow();
        for (const CreationKind& k : kinds) {
            QAction* a = w.kindAction(k.id);
            QVERIFY2(a, qPrintable(k.name));
            QCOMPARE(a->text(), k.name);
            QVERIFY(!a->isEnabled()); // nothing to draw on before an image is open
        }
        QVERIFY(!w.kindAction(0));
    }

    void drawnObjectsAreSavedAndComeBack() {
        const QString image = writePage(QStringLiteral("scan.png"), {600, 400});
        ViewerWindow& w = freshWindow();
        QVERIFY(w.openImage(image));
        w.view()->setScale(1.0);

        // A rectangle through the library's own menu: right click on the empty page, "New ...", "Rectangle".
        bool chosen = false;
        chooseInNextPopup({QStringLiteral("New ..."), QStringLiteral("Rectangle")}, &chosen);
        mouse().press({300, 300}, Qt::RightButton);
        QTRY_VERIFY(chosen);
        QCoreApplication::processEvents(); // the chosen command arrives as a posted message
        mouse().drag({50, 60}, {170, 140});
        QCOMPARE(IsAnnotation(key()), 1);

        // A note the same way, then its text through its own menu and the text dialog.
        chosen = false;
        chooseInNextPopup({QStringLiteral("New ..."), QStringLiteral("Notes")}, &chosen);
        mouse().press({450, 350}, Qt::RightButton);
        QTRY_VERIFY(chosen);
        QCoreApplication::processEvents();
        mouse().drag({300, 200}, {480, 320});
        QCOMPARE(IsAnnotation(key()), 2);
        mouse().click({400, 260}); // selects it (a note is hit anywhere on its card)
        chosen = false;
        bool typed = false;
        chooseInNextPopup({QStringLiteral("Notes Properties"), QStringLiteral("Text ...")}, &chosen);
        typeInNextTextDialog(QStringLiteral("Check the totals\nbefore paying"), &typed);
        mouse().press({400, 260}, Qt::RightButton);
        QTRY_VERIFY(chosen);
        QTRY_VERIFY(typed);
        QVERIFY(w.windowTitle().contains(QLatin1Char('*')));

        // The offscreen platform gives no window manager to hand the activation back after a dialog.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(QFileInfo::exists(image + QStringLiteral(".ann")));
        QVERIFY(!w.windowTitle().contains(QLatin1Char('*')));

        // Reopened in a new window: both objects are back where they were drawn, the note with its text.
        ViewerWindow& again = freshWindow();
        QVERIFY(again.openImage(image));
        QCOMPARE(IsAnnotation(key()), 2);
        const QByteArray container = again.document().container();
        const QList<QRect> rects = records(container, "RECTANGLE");
        QCOMPARE(rects.size(), 1);
        QVERIFY2(qAbs(rects[0].left() - 50) <= 1 && qAbs(rects[0].top() - 60) <= 1, container.constData());
        QVERIFY2(qAbs(rects[0].width() - 120) <= 2 && qAbs(rects[0].height() - 80) <= 2,
                 container.constData());
        const QList<QStringList> notes = recordFields(container, "NOTES");
        QCOMPARE(notes.size(), 1);
        const QStringList& note = notes.first();
        QVERIFY2(note.size() >= 6, container.constData());
        // iconic, left, top, width, height, ...; the text is the last field.
        QCOMPARE(note[0], QStringLiteral("0"));
        QVERIFY2(qAbs(note[1].toInt() - 300) <= 1 && qAbs(note[2].toInt() - 200) <= 1, container.constData());
        QVERIFY2(qAbs(note[3].toInt() - 180) <= 2 && qAbs(note[4].toInt() - 120) <= 2, container.constData());
        // The dialog's edit hands its text over with CR LF line ends as a Windows edit does; the record
        // stores each line feed as code 1.
        QCOMPARE(note.last(), QStringLiteral("Check the totals\r\u0001before paying"));
    }

    // Whatever the stamp library is (here a folder, which cannot be read), a page's saved annotations open
    // and are saved back whole; a page the library refuses to load (more objects than a set holds) is left as
    // the file has it.
    void savedAnnotationsSurviveAnUnreadableStampLibraryAndARefusedPage() {
        QVERIFY(QDir(path(QString())).mkpath(QStringLiteral("stamps.lib")));
        qputenv("SKRIVO_VIEWER_STAMPS", path(QStringLiteral("stamps.lib")).toLocal8Bit());
        QList<QImage> pages{QImage(300, 200, QImage::Format_RGB32), QImage(300, 200, QImage::Format_RGB32)};
        for (QImage& p : pages)
            p.fill(Qt::white);
        const QString image = path(QStringLiteral("two.tif"));
        QVERIFY(writeMultiPageTiff(image, pages));
        auto recordOf = [](const QByteArray& line) {
            return QByteArray::number(line.size() + 1) + ' ' + line + '\n';
        };
        QByteArray first;
        for (int i = 0; i < 3; ++i)
            first += recordOf("[RECTANGLE] " + QByteArray::number(10 + i) + " 20 30 40 1 0 1 100 0 FFFFFF");
        first += recordOf("[STAMP] 50 60 \aAPPROVED\aAPPROVED 12/01/2026");
        first += recordOf("[STAMP] 70 80 \aRECEIVED\aReceived 11/30/2026");
        first += recordOf("[HILITE] 5 5 20 20 FF");
        first += recordOf("[LINE] 1 2 3 4 1 0 0");
        QByteArray second;
        for (int i = 0; i < 301; ++i)
            second += recordOf("[HILITE] " + QByteArray::number(i) + " 2 3 4 FF");
        const QByteArray header =
            QByteArray::number(22 + 50 + first.size() + second.size()).rightJustified(10) + ' ' +
            QByteArray::number(50).rightJustified(10) + '\n';
        QByteArray directory = QByteArray::number(0).rightJustified(2) + ' ' +
                               QByteArray::number(72).rightJustified(10) + ' ' +
                               QByteArray::number(first.size()).rightJustified(10) + '\n';
        directory += QByteArray::number(1).rightJustified(2) + ' ' +
                     QByteArray::number(72 + first.size()).rightJustified(10) + ' ' +
                     QByteArray::number(second.size()).rightJustified(10) + '\n';
        QByteArray onDisk = header + directory + first + second;
        onDisk.replace("\n", "\r\n");
        const QString annPath = image + QStringLiteral(".ann");
        {
            QFile f(annPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(onDisk);
        }

        ViewerWindow& w = freshWindow();
        QVERIFY(w.openImage(image));
        QCOMPARE(w.document().pageCount(), 2);
        QCOMPARE(IsAnnotation(key()), 7);
        QVERIFY2(w.lastError().contains(QStringLiteral("stamps.lib")), qPrintable(w.lastError()));
        QVERIFY2(w.lastError().contains(QStringLiteral("300")), qPrintable(w.lastError()));
        QCOMPARE(w.document().unloadedPages(), std::set<int>{1});

        // Saved: page 1 as it was read, page 2 as the file has it: the file is unchanged.
        QVERIFY(!w.saveAnnotations());
        QVERIFY2(w.lastError().contains(QStringLiteral("page 2")), qPrintable(w.lastError()));
        QFile f(annPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), onDisk);
    }

    // The path a person takes with a scanned page: a highlight, a note and a rubber stamp drawn with the
    // mouse (the stamp made in the stamp dialog on the way), saved, reopened and burned in.
    void scannedPageIsMarkedUpSavedReopenedAndBurnedIn() {
        const QString stamps = path(QStringLiteral("stamps.lib"));
        qputenv("SKRIVO_VIEWER_STAMPS", stamps.toLocal8Bit());
        const QString image = path(QStringLiteral("scan.png"));
        const QImage page = scannedPage(600, 420);
        QVERIFY(page.save(image));
        ViewerWindow& w = freshWindow();
        QVERIFY(w.openImage(image));
        w.view()->setScale(1.0);

        // The highlight over the first text line and the white below it (bar at y 70 to 77).
        w.kindAction(hiliteKind)->trigger();
        mouse().drag({40, 68}, {300, 96});
        // The note from the toolbar, its text typed in the text dialog.
        w.kindAction(notesKind)->trigger();
        mouse().drag({330, 150}, {540, 260});
        mouse().click({430, 200});
        bool chosen = false;
        bool typed = false;
        chooseInNextPopup({QStringLiteral("Notes Properties"), QStringLiteral("Text ...")}, &chosen);
        typeInNextTextDialog(QStringLiteral("Ask about item 3"), &typed);
        mouse().press({430, 200}, Qt::RightButton);
        QTRY_VERIFY(chosen);
        QTRY_VERIFY(typed);
        // The stamp: a click places it, the stamp dialog (empty library) makes and chooses it.
        bool stamped = false;
        createAndChooseTextStamp(QStringLiteral("received"), QStringLiteral("Received "), true, &stamped);
        w.kindAction(stampKind)->trigger();
        mouse().click({60, 372});
        QTRY_VERIFY(stamped);
        QTRY_COMPARE(IsAnnotation(key()), 3);
        QVERIFY(QFileInfo::exists(stamps)); // the new stamp is kept for the next time
        // The offscreen platform gives no window manager to hand the activation back after a dialog.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!w.windowTitle().contains(QLatin1Char('*')));

        ViewerWindow& again = freshWindow();
        QVERIFY(again.openImage(image));
        QCOMPARE(IsAnnotation(key()), 3);
        const QByteArray container = again.document().container();
        QCOMPARE(records(container, "HILITE").size(), 1);
        const QList<QStringList> notes = recordFields(container, "NOTES");
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].last(), QStringLiteral("Ask about item 3"));
        const QList<QStringList> placed = recordFields(container, "STAMP");
        QCOMPARE(placed.size(), 1);
        QVERIFY2(placed[0].size() == 4, container.constData()); // left, top, name, text
        const QPoint stampAt(placed[0][0].toInt(), placed[0][1].toInt());
        QVERIFY2(qAbs(stampAt.x() - 60) <= 1 && qAbs(stampAt.y() - 372) <= 1, container.constData());
        QCOMPARE(placed[0][2], QStringLiteral("RECEIVED"));
        // The date was filled in when the stamp was placed, month first.
        QVERIFY2(QRegularExpression(QStringLiteral("^Received \\d\\d/\\d\\d/\\d{4}$"))
                     .match(placed[0][3])
                     .hasMatch(),
                 qPrintable(placed[0][3]));

        const QString png = path(QStringLiteral("burned.png"));
        QVERIFY(again.burnIn(png));
        const QImage burned(png);
        QCOMPARE(burned.size(), page.size());
        // Highlight (red by default): white paper turns red, the ink stays black.
        QCOMPARE(burned.pixel(100, 88), qRgb(255, 0, 0));
        QCOMPARE(burned.pixel(100, 73), qRgb(0, 0, 0));
        QCOMPARE(burned.pixel(100, 110), qRgb(255, 255, 255)); // below it, untouched
        // The note's yellow card, away from its text and its shadow.
        QCOMPARE(burned.pixel(520, 240), qRgb(255, 255, 0));
        // The stamp's text in black where the page was white.
        int ink = 0;
        for (int y = stampAt.y(); y < stampAt.y() + 20; ++y)
            for (int x = stampAt.x(); x < stampAt.x() + 150; ++x) {
                QCOMPARE(page.pixel(x, y), qRgb(255, 255, 255));
                ink += qGray(burned.pixel(x, y)) < 100 ? 1 : 0;
            }
        QVERIFY2(ink > 50, qPrintable(QString::number(ink)));
    }

    // A pointer and a note drawn from the toolbar read well at fit zoom, whether the picture is much larger
    // than the window (then they start larger in the picture) or smaller: the arrowhead is several pixels
    // wide, the note's text of a common screen size. Objects already there keep their sizes.
    void newPointersAndNotesReadWellAtFitZoom() {
        const QSize sizes[] = {{2400, 1600}, {700, 450}};
        for (const QSize& size : sizes) {
            const QString image = writePage(QStringLiteral("page%1.png").arg(size.width()), size, Qt::white);
            ViewerWindow& w = freshWindow();
            QVERIFY(w.openImage(image));
            const double fit = w.view()->scale();
            QVERIFY2(size.width() * fit <= w.view()->viewport()->width() + 1,
                     qPrintable(QString::number(fit)));
            CreatePointer(key(), 0, 0, size.width() / 10, size.height() / 10, 1, 0, 0); // by program: kept

            const QPointF from(size.width() * 0.2, size.height() * 0.8);
            const QPointF tip(size.width() * 0.55, size.height() * 0.3);
            w.kindAction(pointerKind)->trigger();
            mouse().drag(from, tip);
            w.kindAction(notesKind)->trigger();
            const QPointF noteFrom(size.width() * 0.6, size.height() * 0.55);
            const QPointF noteTo(size.width() * 0.95, size.height() * 0.95);
            mouse().drag(noteFrom, noteTo);
            const QPointF inNote = (noteFrom + noteTo) / 2;
            mouse().click(inNote);
            bool chosen = false;
            bool typed = false;
            chooseInNextPopup({QStringLiteral("Notes Properties"), QStringLiteral("Text ...")}, &chosen);
            typeInNextTextDialog(QStringLiteral("Hg"), &typed);
            mouse().press(inNote, Qt::RightButton);
            QTRY_VERIFY(chosen);
            QTRY_VERIFY(typed);
            QCOMPARE(IsAnnotation(key()), 3);
            RubberBandOFF(key());
            paint();

            const QImage shown = w.view()->paintBuffer();
            const double spread = headSpread(shown, mouse().at(from), mouse().at(tip), 8);
            QVERIFY2(spread >= 5,
                     qPrintable(QStringLiteral("arrowhead %1 px wide at %2 %").arg(spread).arg(fit * 100)));
            const QRect card = QRect(mouse().at(noteFrom), mouse().at(noteTo)).adjusted(3, 3, -3, -3);
            const int text = inkHeight(shown, card);
            QVERIFY2(text >= 10,
                     qPrintable(QStringLiteral("note text %1 px high at %2 %").arg(text).arg(fit * 100)));

            // Stored as any pointer: the one made by program keeps its width of 1.
            QVERIFY(w.saveAnnotations());
            const QList<QStringList> pointers = recordFields(w.document().container(), "POINTER");
            QCOMPARE(pointers.size(), 2);
            QCOMPARE(pointers[0][4], QStringLiteral("1"));
            QVERIFY2(pointers[1][4].toInt() >= 3, qPrintable(pointers[1].join(QLatin1Char(' '))));
        }
    }

    void deleteKeyDeletesTheSelectedObject() {
        const QString image = writePage(QStringLiteral("page.png"), {400, 300});
        ViewerWindow& w = freshWindow();
        QVERIFY(w.openImage(image));
        w.view()->setScale(1.0);
        w.kindAction(rectangleKind)->trigger();
        mouse().drag({40, 40}, {200, 150});
        QCOMPARE(IsAnnotation(key()), 1);
        QTest::keyClick(&w, Qt::Key_Delete); // nothing selected: nothing happens
        QCOMPARE(IsAnnotation(key()), 1);
        mouse().click({40, 90}); // on its left side
        QTest::keyClick(&w, Qt::Key_Delete);
        QCOMPARE(IsAnnotation(key()), 0);
    }

    void zoomAndScrollAreWhatDrawAnnotationIsTold() {
        const QString image = writePage(QStringLiteral("large.png"), {1600, 1200});
        ViewerWindow& w = freshWindow();
        QVERIFY(w.openImage(image));
        AnnotationView* v = w.view();
        v->setScale(0.25);
        paint();
        // Smaller than the view: centred, the offset carries the margin.
        AnnotationView::View seen = v->lastDrawnView();
        QCOMPARE(seen.scale, 0.25);
        QCOMPARE(seen.originX, 0);
        QCOMPARE(seen.offsetX, (v->viewport()->width() - 400) / 2);
        // A red frame at image (800, 600) (create functions take window positions at scale 1: only origin and
        // offset convert them); where it shows depends on the view the library is told.
        const QPoint at(800 + seen.offsetX - seen.originX, 600 + seen.offsetY - seen.originY);
        QCOMPARE(CreateRectangle(key(), at.x(), at.y(), 100, 80, 1, 0, 1, 100, 0x0000FF, 0xFFFFFF), 0);
        QVERIFY(records(w.document().container(), "RECTANGLE").isEmpty()); // not stored before a save

        // Ctrl+Plus three times: 0.25 * 1.25^3.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&w, Qt::Key_Plus, Qt::ControlModifier);
        paint();
        seen = v->lastDrawnView();
        QVERIFY(qFuzzyCompare(seen.scale, 0.25 * 1.25 * 1.25 * 1.25));
        // Scrolled (image wider than the view at this scale?) or centred: either way the frame is drawn
        // where the view's transform puts image (800, 600), and the viewer's own image drawing agrees.
        const QImage buffer = v->paintBuffer();
        const QPoint zoomed = v->toWindow({800, 600});
        QVERIFY2(isRed(buffer.pixel(zoomed + QPoint(int(20 * seen.scale), 0))),
                 qPrintable(QStringLiteral("no frame at %1,%2").arg(zoomed.x()).arg(zoomed.y())));

        // At 2x the image is larger than the view: the scroll position is the origin.
        v->setScale(2.0);
        v->horizontalScrollBar()->setValue(500);
        v->verticalScrollBar()->setValue(400);
        paint();
        seen = v->lastDrawnView();
        QCOMPARE(seen.scale, 2.0);
        QCOMPARE(seen.originX, 500);
        QCOMPARE(seen.originY, 400);
        QCOMPARE(seen.offsetX, 0);
        QCOMPARE(seen.offsetY, 0);
        // The frame's top left corner (image 800, 600) is at ((800 - 500) * 2, (600 - 400) * 2).
        QVERIFY(isRed(v->paintBuffer().pixel(600 + 10, 400)));
        QVERIFY(!isRed(v->paintBuffer().pixel(600 + 10, 400 - 6)));
    }

    void burnedInPngShowsTheAnnotations() {
        const QString image = writePage(QStringLiteral("gray.png"), {300, 200}, QColor(200, 200, 200));
        ViewerWindow& w = freshWindow();
        QVERIFY(w.openImage(image));
        w.view()->setScale(1.0);
        paint();
        const QPoint corner = w.view()->toWindow({0, 0});
        CreateRectangle(key(), corner.x() + 20, corner.y() + 30, 100, 60, 3, 0, 1, 100, 0x0000FF, 0xFFFFFF);
        CreateHilite(key(), corner.x() + 150, corner.y() + 50, 100, 40, 0x00FFFF);
        const QString png = path(QStringLiteral("burned.png"));
        QVERIFY(w.burnIn(png));
        const QImage burned(png);
        QCOMPARE(burned.size(), QSize(300, 200));
        QVERIFY(isRed(burned.pixel(21, 60)));                       // the frame's left side
        QCOMPARE(burned.pixel(70, 60), qRgb(200, 200, 200));        // not filled
        QCOMPARE(burned.pixel(200, 70), qRgb(200, 200, 0));         // highlight: page AND yellow
        QCOMPARE(burned.pixel(280, 150), qRgb(200, 200, 200));      // untouched
        QCOMPARE(QImage(image).pixel(21, 60), qRgb(200, 200, 200)); // the image itself is unchanged
    }

    void eachPageOfATiffKeepsItsOwnAnnotations() {
        QList<QImage> pages;
        for (int i = 0; i < 3; ++i) {
            QImage page(320, 240, QImage::Format_RGB32);
            page.fill(QColor(255, 255 - 60 * i, 255));
            pages << page;
        }
        const QString tiff = path(QStringLiteral("document.tif"));
        QVERIFY(writeMultiPageTiff(tiff, pages));
        ViewerWindow& w = freshWindow();
        QVERIFY2(w.openImage(tiff), qPrintable(w.lastError()));
        QCOMPARE(w.document().pageCount(), 3);
        w.view()->setScale(1.0);

        w.kindAction(rectangleKind)->trigger();
        mouse().drag({10, 10}, {100, 80});
        QTest::keyClick(&w, Qt::Key_PageDown);
        QCOMPARE(w.currentPage(), 1);
        QCOMPARE(IsAnnotation(key()), 0);
        QCOMPARE(w.view()->image().pixel(5, 5), qRgb(255, 195, 255)); // the second page is shown
        QTest::keyClick(&w, Qt::Key_PageDown);
        QCOMPARE(w.currentPage(), 2);
        w.kindAction(hiliteKind)->trigger();
        mouse().drag({50, 50}, {150, 90});
        w.kindAction(ellipseKind)->trigger();
        mouse().drag({160, 100}, {220, 160});
        QCOMPARE(IsAnnotation(key()), 2);
        QTest::keyClick(&w, Qt::Key_PageDown); // already on the last page
        QCOMPARE(w.currentPage(), 2);
        QVERIFY(w.saveAnnotations());

        ViewerWindow& again = freshWindow();
        QVERIFY(again.openImage(tiff));
        QCOMPARE(IsAnnotation(key()), 1);
        QCOMPARE(records(again.document().container(), "RECTANGLE").size(), 1);
        QVERIFY(again.goToPage(1));
        QCOMPARE(IsAnnotation(key()), 0);
        QVERIFY(again.goToPage(2));
        QCOMPARE(IsAnnotation(key()), 2);
        QVERIFY(again.goToPage(0));
        QCOMPARE(IsAnnotation(key()), 1);
    }

    void unreadableImageIsRefusedAndTheOpenPageStays() {
        const QString image = writePage(QStringLiteral("good.png"), {200, 100});
        ViewerWindow& w = freshWindow();
        QVERIFY(w.openImage(image));
        w.view()->setScale(1.0);
        w.kindAction(rectangleKind)->trigger();
        mouse().drag({10, 10}, {60, 50});
        QFile bad(path(QStringLiteral("bad.png")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not an image at all");
        bad.close();
        QVERIFY(!w.openImage(bad.fileName()));
        QVERIFY(w.lastError().contains(QStringLiteral("bad.png")));
        QCOMPARE(w.document().imagePath(), image);
        QCOMPARE(IsAnnotation(key()), 1);
    }

    void templateDialogRunsTheLibrarysProcedure() {
        // A dialog as the library describes its dialogs: an edit, a drop-down list, a sorted list, OK/Cancel.
        const SkDialogItem items[] = {
            {10, SK_ITEM_EDIT, "", 10, 10, 100, 12, SK_ITEM_UPPERCASE},
            {11, SK_ITEM_DROP_DOWN_LIST, "", 10, 30, 100, 60, 0},
            {12, SK_ITEM_LIST_BOX, "", 10, 50, 100, 40, SK_ITEM_SORTED | SK_ITEM_NOTIFY},
            {SK_IDOK, SK_ITEM_DEFAULT_BUTTON, "OK", 120, 10, 50, 14, 0},
            {SK_IDCANCEL, SK_ITEM_BUTTON, "Cancel", 120, 30, 50, 14, 0},
            {-1, SK_ITEM_LABEL, "Name:", 10, 0, 40, 8, 0},
        };
        const SkDialogTemplate t{"TEST",
                                 "Test \x96 dialog",
                                 0,
                                 0,
                                 180,
                                 100,
                                 SK_DIALOG_CENTERED,
                                 "MS Sans Serif",
                                 8,
                                 items,
                                 int32_t(sizeof items / sizeof items[0])};
        struct Seen {
            QByteArray text;
            int32_t combo = -2;
            int32_t list = -2;
            intptr_t data = 0;
            int selectionChanges = 0;
        } seen;
        const SkDialogProc proc = [](HDLG d, int32_t message, int32_t id, int32_t notify,
                                     void* param) -> int32_t {
            auto* s = static_cast<Seen*>(param);
            if (message == SK_DLG_INIT) {
                d->listAdd(d->user, 11, "Solid");
                d->listAdd(d->user, 11, "Dash");
                d->listSetSelection(d->user, 11, 0);
                for (const char* name : {"pear", "Apple", "fig"})
                    d->listSetData(d->user, 12, d->listAdd(d->user, 12, name), intptr_t(name[0]));
                d->setItemText(d->user, 10, "start");
                return 1;
            }
            if (message == SK_DLG_COMMAND && id == 12 && notify == SK_NOTIFY_SELECTION_CHANGED)
                ++s->selectionChanges;
            if (message == SK_DLG_COMMAND && id == SK_IDOK) {
                char buffer[64];
                d->getItemText(d->user, 10, buffer, sizeof buffer);
                s->text = buffer;
                s->combo = d->listGetSelection(d->user, 11);
                s->list = d->listGetSelection(d->user, 12);
                s->data = d->listGetData(d->user, 12, s->list);
                d->endDialog(d->user, SK_IDOK);
            }
            return 1;
        };
        QWidget owner;
        TemplateDialog dialog(t, proc, &seen, nullptr, &owner);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Test \u2013 dialog")); // Windows-1252 0x96
        QTimer::singleShot(0, [&] {
            auto* list = qobject_cast<QListWidget*>(dialog.item(12));
            QCOMPARE(list->count(), 3);
            QCOMPARE(list->item(0)->text(), QStringLiteral("Apple")); // sorted without regard to case
            QCOMPARE(list->item(2)->text(), QStringLiteral("pear"));
            auto* edit = qobject_cast<QLineEdit*>(dialog.item(10));
            QCOMPARE(edit->text(), QStringLiteral("start"));
            edit->clear();
            QTest::keyClicks(edit, QStringLiteral("note"));
            list->setCurrentRow(2);
            auto* combo = qobject_cast<QComboBox*>(dialog.item(11));
            combo->setCurrentIndex(1);
            QTest::mouseClick(qobject_cast<QPushButton*>(dialog.item(SK_IDOK)), Qt::LeftButton);
        });
        QCOMPARE(dialog.run(), SK_IDOK);
        QCOMPARE(seen.text, QByteArray("NOTE")); // an upper-case edit
        QCOMPARE(seen.combo, 1);
        QCOMPARE(seen.list, 2);
        QCOMPARE(seen.data, intptr_t('p'));
        QCOMPARE(seen.selectionChanges, 1); // the user's choice, not the procedure's own filling
    }

    void templateDialogEscapeIsCancel() {
        const SkDialogItem items[] = {{SK_IDOK, SK_ITEM_DEFAULT_BUTTON, "OK", 10, 10, 50, 14, 0},
                                      {SK_IDCANCEL, SK_ITEM_BUTTON, "Cancel", 70, 10, 50, 14, 0}};
        const SkDialogTemplate t{"ESC", "Escape", 0, 0, 130, 40, 0, "MS Sans Serif", 8, items, 2};
        const SkDialogProc proc = [](HDLG d, int32_t message, int32_t id, int32_t, void*) -> int32_t {
            if (message == SK_DLG_COMMAND && (id == SK_IDOK || id == SK_IDCANCEL))
                d->endDialog(d->user, id);
            return 1;
        };
        TemplateDialog dialog(t, proc, nullptr, nullptr, nullptr);
        QTimer::singleShot(0, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QCOMPARE(dialog.run(), SK_IDCANCEL);
    }
};

QTEST_MAIN(ViewerTest)
#include "ViewerTest.moc"
