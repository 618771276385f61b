// The viewer's ways out of the window, on the offscreen platform: File > Export PDF, printing, and the
// command line's --export-pdf, each read back with poppler's tools; and the toolbar a person sees at the
// default window width.
#include "AnnotationView.h"
#include "TestSupport.h"
#include "ViewerWindow.h"

#include <skrivo32/skrivo32.h>

#include <QAction>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace viewer;
using namespace viewer::testing;

namespace {

// A poppler tool's standard output; fails the test when the tool is missing or fails.
QString poppler(const QString& tool, const QStringList& arguments) {
    // Waits up to 60 s. A timeout, crash or nonzero exit returns a marker text instead of output,
    // so an exact comparison such as the page count does not match.
    QProcess p;
    p.start(tool, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed (poppler-utils installed?): %s", qPrintable(tool),
                 p.readAllStandardError().constData());
        return QStringLiteral("<%1 failed>").arg(tool);
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// pdfinfo prints a line such as "Pages:          3". Dropping the six characters of "Pages:" and
// trimming gives "3". Without such a line the result is empty.
QString pdfPageCount(const QString& pdf) {
    for (const QString& line : poppler(QStringLiteral("pdfinfo"), {pdf}).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed();
    return QString();
}

// pdftotext counts pages from 1, and -f/-l with the same number extract one page. "-" sends the
// text to standard output.
QString pdfPageText(const QString& pdf, int page) {
    const QString n = QString::number(page);
    return poppler(QStringLiteral("pdftotext"),
                   {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf, QStringLiteral("-")});
}

} // namespace

class ExportTest : public QObject {
    Q_OBJECT

private:
    // Made in init and reset in cleanup. cleanup destroys window_ before dir_, so the window is
    // gone before its files' directory is removed.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ViewerWindow> window_;
    QString tiff_;

    QString path(const QString& name) const { return dir_->filePath(name); }
    // Replacing window_ destroys any earlier window, so key() always refers to the window just
    // shown.
    ViewerWindow& freshWindow() {
        window_ = std::make_unique<ViewerWindow>();
        window_->setQuiet(true);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get()))
            qWarning("window not exposed");
        return *window_;
    }
    // Valid only after freshWindow has made a window.
    int32_t key() const { return window_->view()->key(); }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // A three-page document with labels on its first and third pages, saved beside it.
        QList<QImage> pages;
        for (int i = 0; i < 3; ++i)
            pages << scannedPage(480, 360);
        tiff_ = path(QStringLiteral("letter.tif"));
        QVERIFY(writeMultiPageTiff(tiff_, pages));
        // The annotations are stored beside the image, under the image path with ".ann" appended.
        const QByteArray ann = (tiff_ + QStringLiteral(".ann")).toLocal8Bit();
        // A separate annotation set that exists only to write the file; it is destroyed before any
        // test opens the image.
        constexpr int32_t writer = 9090;
        InitAnnotation(writer, nullptr, 0, nullptr, "");
        CreateLabel(writer, "Greetings on one", 20, 20, 200, 30, 0xC0FFFF, 0xC0FFFF, 0, "Arial", 18);
        // SaveAnnotation takes a zero-based page: page 0 is PDF page 1 and page 2 is PDF page 3. A
        // result above zero counts as saved.
        QVERIFY(SaveAnnotation(writer, 0, ann.constData()) > 0);
        ClearAnnotation(writer);
        CreateNotes(writer, "Signed on three", 20, 200, 200, 60, 0x80FFFF, 0x80FFFF, 0, "Arial", 18);
        QVERIFY(SaveAnnotation(writer, 2, ann.constData()) > 0);
        DestroyAnnotation(writer);
    }
    void cleanup() {
        window_.reset();
        dir_.reset();
    }

    void commandLineExportGivesEachPageItsAnnotations() {
        const QString pdf = path(QStringLiteral("letter.pdf"));
        QProcess viewer;
        // Runs the built viewer binary, exercising main's windowless --export-pdf path.
        viewer.start(QStringLiteral(SKRIVO_VIEWER_EXE), {QStringLiteral("--export-pdf"), tiff_, pdf});
        QVERIFY(viewer.waitForFinished(120000));
        QCOMPARE(viewer.exitCode(), 0);
        QCOMPARE(pdfPageCount(pdf), QStringLiteral("3"));
        QVERIFY(pdfPageText(pdf, 1).contains(QStringLiteral("Greetings on one")));
        // Both annotation texts contain "on", so its absence on the middle page shows that neither
        // text reached it.
        QVERIFY(!pdfPageText(pdf, 2).contains(QStringLiteral("on")));
        QVERIFY(pdfPageText(pdf, 3).contains(QStringLiteral("Signed on three")));
        QVERIFY(!pdfPageText(pdf, 3).contains(QStringLiteral("Greetings")));

        // Bad input: an error on standard error, a failure status, and no file.
        const QString none = path(QStringLiteral("none.pdf"));
        // The same QProcess is reused. A missing input makes open fail, so main must return 1 and
        // write no output file.
        viewer.start(QStringLiteral(SKRIVO_VIEWER_EXE),
                     {QStringLiteral("--export-pdf"), path(QStringLiteral("missing.tif")), none});
        QVERIFY(viewer.waitForFinished(120000));
        QCOMPARE(viewer.exitCode(), 1);
        QVERIFY(!viewer.readAllStandardError().isEmpty());
        QVERIFY(!QFile::exists(none));
    }

    void exportFromTheWindowTakesTheUnsavedPageAsItIs() {
        ViewerWindow& w = freshWindow();
        QVERIFY2(w.openImage(tiff_), qPrintable(w.lastError()));
        QVERIFY(w.goToPage(1));
        // Objects by program take window positions at scale 1 of the view last drawn.
        w.view()->setScale(1.0);
        w.view()->viewport()->repaint();
        const QPoint at = w.view()->toWindow(QPointF(20, 100));
        CreateLabel(key(), "Added on two", at.x(), at.y(), 200, 30, 0xC0FFFF, 0xC0FFFF, 0, "Arial", 18);
        const QString pdf = path(QStringLiteral("window.pdf"));
        // The export takes page two's unsaved label from the window, and pages one and three from
        // the file.
        QVERIFY2(w.exportPdf(pdf), qPrintable(w.lastError()));
        QCOMPARE(pdfPageCount(pdf), QStringLiteral("3"));
        QVERIFY(pdfPageText(pdf, 1).contains(QStringLiteral("Greetings on one")));
        QVERIFY(pdfPageText(pdf, 2).contains(QStringLiteral("Added on two")));
        QVERIFY(pdfPageText(pdf, 3).contains(QStringLiteral("Signed on three")));
        // The window is as it was: still on page two with its object, still unsaved.
        QCOMPARE(w.currentPage(), 1);
        QCOMPARE(IsAnnotation(key()), 1);
        QVERIFY(w.document().isModified(key(), w.currentPage()));

        // A folder that does not exist makes the export fail with a reason set.
        QVERIFY(!w.exportPdf(path(QStringLiteral("no-folder/x.pdf"))));
        QVERIFY(!w.lastError().isEmpty());
    }

    void printingGivesEveryPageAndKeepsThePageOnShow() {
        ViewerWindow& w = freshWindow();
        QVERIFY(w.openImage(tiff_));
        QVERIFY(w.goToPage(2));
        // PdfFormat with a file name sends the print job to a file, so pdfinfo can count what was
        // printed.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = path(QStringLiteral("printed.pdf"));
        printer.setOutputFileName(pdf);
        QVERIFY2(w.print(printer), qPrintable(w.lastError()));
        QCOMPARE(pdfPageCount(pdf), QStringLiteral("3"));
        // Printing every page leaves the window on the third page, with its one saved note still
        // loaded.
        QCOMPARE(w.currentPage(), 2);
        QCOMPARE(IsAnnotation(key()), 1);
    }

    void zoomAndPageControlsStayInSightWithIconsAndTips() {
        ViewerWindow& w = freshWindow();
        // 1000 px is the width at which every toolbar control must still fit.
        w.resize(1000, 750);
        QVERIFY(w.openImage(tiff_));
        QCoreApplication::processEvents();
        // The navigation toolbar is found by its object name "view".
        auto* nav = w.findChild<QToolBar*>(QStringLiteral("view"));
        QVERIFY(nav);
        for (QAction* a : nav->actions()) {
            if (a->isSeparator())
                continue;
            QWidget* shown = nav->widgetForAction(a);
            QVERIFY2(shown && shown->isVisible(), qPrintable(a->text()));
            // Labels such as the page indicator only show text; every other action needs an icon
            // and a tooltip.
            if (!qobject_cast<QLabel*>(shown)) {
                QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
                QVERIFY2(!a->toolTip().isEmpty(), qPrintable(a->text()));
            }
        }
        auto* page = w.findChild<QLabel*>(QStringLiteral("page"));
        QVERIFY(page && page->isVisible());
        // The indicator counts pages from 1, while currentPage counts from 0.
        QCOMPARE(page->text().trimmed(), QStringLiteral("Page 1 / 3"));
        for (const CreationKind& k : AnnotationView::creationKinds()) {
            QAction* a = w.kindAction(k.id);
            QVERIFY(a && !a->icon().isNull());
            QVERIFY(a->toolTip().contains(k.name));
        }
        QTest::keyClick(&w, Qt::Key_PageDown);
        QCOMPARE(page->text().trimmed(), QStringLiteral("Page 2 / 3"));
    }
};

// QTEST_MAIN makes main with an application object. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(ExportTest)
#include "ExportTest.moc"
