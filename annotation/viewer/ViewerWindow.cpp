// The viewer's main window: menus, toolbar, shortcuts and the document's file commands.
#include "ViewerWindow.h"

#include "AnnotationView.h"
#include "ToolIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QStringList>
#include <QToolBar>

namespace viewer {

namespace {

// The delete command of the library's context menus: it deletes the selected object.
constexpr int32_t deleteCommand = 228;

// Returns 1 on the first call and one more on each later call, so each window's view gets a key no
// other window in the process uses.
int32_t nextKey() {
    static int32_t key = 0;
    return ++key;
}

} // namespace

// buildActions creates zoomLabel_ and pageLabel_, so it must run before the zoom connection and
// the closing updateTitle, which use them. That updateTitle leaves the document actions disabled,
// since nothing is open yet.
ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent) {
    view_ = new AnnotationView(nextKey(), AnnotatedImage::stampLibraryPath(), this);
    setCentralWidget(view_);
    buildActions();
    connect(view_, &AnnotationView::zoomChanged, this,
            [this](double scale) { zoomLabel_->setText(tr("%1 %").arg(qRound(scale * 100))); });
    connect(view_, &AnnotationView::created, this, [this] {
        // The creation has ended: no kind button stays pressed.
        for (QAction* a : kindActions_)
            a->setChecked(false);
        updateTitle();
    });
    connect(view_, &AnnotationView::edited, this, &ViewerWindow::updateTitle);
    resize(1000, 750);
    updateTitle();
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::buildActions() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open..."), this, &ViewerWindow::chooseAndOpen);
    open->setShortcut(QKeySequence::Open);
    QAction* save = file->addAction(tr("&Save Annotations"), this, [this] { saveAnnotations(); });
    save->setShortcut(QKeySequence::Save);
    QAction* burn = file->addAction(tr("&Burn In..."), this, &ViewerWindow::chooseAndBurnIn);
    burn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    QAction* exportPdf = file->addAction(tr("&Export PDF..."), this, &ViewerWindow::chooseAndExportPdf);
    exportPdf->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    QAction* print = file->addAction(tr("&Print..."), this, &ViewerWindow::chooseAndPrint);
    print->setShortcut(QKeySequence::Print);
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    // Sends the library's delete command to the view, which deletes the selected object.
    QAction* del = edit->addAction(tr("&Delete Selected"), this, [this] { view_->command(deleteCommand); });
    del->setShortcut(QKeySequence::Delete);

    QMenu* viewMenu = menuBar()->addMenu(tr("&View"));
    QAction* zoomIn = viewMenu->addAction(tr("Zoom &In"), view_, &AnnotationView::zoomIn);
    // Ctrl+= is bound as a second shortcut next to the standard zoom-in key.
    zoomIn->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    QAction* zoomOut = viewMenu->addAction(tr("Zoom &Out"), view_, &AnnotationView::zoomOut);
    zoomOut->setShortcut(QKeySequence::ZoomOut);
    QAction* fit = viewMenu->addAction(tr("&Fit to Window"), view_, &AnnotationView::fitToWindow);
    fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    QAction* actual = viewMenu->addAction(tr("&Actual Size"), view_, [this] { view_->setScale(1.0); });
    actual->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));

    QMenu* pageMenu = menuBar()->addMenu(tr("&Page"));
    // The page actions pass the neighbouring index unchecked; goToPage refuses indexes outside the
    // document, so at either end the action does nothing.
    previousPage_ = pageMenu->addAction(tr("&Previous Page"), this, [this] { goToPage(page_ - 1); });
    previousPage_->setShortcut(QKeySequence(Qt::Key_PageUp));
    nextPage_ = pageMenu->addAction(tr("&Next Page"), this, [this] { goToPage(page_ + 1); });
    nextPage_->setShortcut(QKeySequence(Qt::Key_PageDown));

    using Icon = ToolIcons::Command;
    // Burn In, Actual Size, Delete and Quit get no icon and stay off the toolbar.
    const std::pair<QAction*, Icon> commandIcons[] = {{open, Icon::Open},
                                                      {save, Icon::Save},
                                                      {exportPdf, Icon::ExportPdf},
                                                      {print, Icon::Print},
                                                      {zoomOut, Icon::ZoomOut},
                                                      {zoomIn, Icon::ZoomIn},
                                                      {fit, Icon::Fit},
                                                      {previousPage_, Icon::PreviousPage},
                                                      {nextPage_, Icon::NextPage}};
    for (const auto& [action, icon] : commandIcons) {
        action->setIcon(ToolIcons::command(icon));
        // The tooltip is the menu text without its mnemonic and ellipsis, plus the shortcut in the
        // platform's notation; for example, "&Open..." becomes "Open (Ctrl+O)".
        const QString plain = action->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."));
        action->setToolTip(
            action->shortcut().isEmpty()
                ? plain
                : tr("%1 (%2)").arg(plain, action->shortcut().toString(QKeySequence::NativeText)));
    }

    // The file, zoom and page controls come first, so that they stay in sight however narrow the window:
    // a toolbar that does not fit hides its last buttons behind its overflow button.
    QToolBar* nav = addToolBar(tr("View"));
    nav->setObjectName(QStringLiteral("view"));
    nav->setToolButtonStyle(Qt::ToolButtonIconOnly);
    nav->addAction(open);
    nav->addAction(save);
    nav->addAction(exportPdf);
    nav->addAction(print);
    nav->addSeparator();
    nav->addAction(zoomOut);
    zoomLabel_ = new QLabel(tr("100 %"), this);
    zoomLabel_->setObjectName(QStringLiteral("zoom"));
    // Sized for " 1000 % ", so the label keeps its width while the zoom changes, up to four
    // digits.
    zoomLabel_->setMinimumWidth(zoomLabel_->fontMetrics().horizontalAdvance(QStringLiteral(" 1000 % ")));
    zoomLabel_->setAlignment(Qt::AlignCenter);
    nav->addWidget(zoomLabel_);
    nav->addAction(zoomIn);
    nav->addAction(fit);
    nav->addSeparator();
    nav->addAction(previousPage_);
    pageLabel_ = new QLabel(this);
    pageLabel_->setObjectName(QStringLiteral("page"));
    nav->addWidget(pageLabel_);
    nav->addAction(nextPage_);

    // The kinds come from the library's own creation menu, so kinds it gains appear here unchanged.
    QToolBar* kinds = addToolBar(tr("Annotations"));
    kinds->setObjectName(QStringLiteral("kinds"));
    kinds->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto* group = new QActionGroup(this);
    // At most one kind button is checked at a time, and clicking the checked one unchecks it, so
    // no kind is also allowed.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    QMenu* annotate = menuBar()->addMenu(tr("&Annotate"));
    // Each kind gets one checkable action, shared by the toolbar and the Annotate menu. Its id is
    // stored in the action's data for kindAction and is copied into the lambda.
    for (const CreationKind& kind : AnnotationView::creationKinds()) {
        QAction* a = kinds->addAction(ToolIcons::kind(kind.id, kind.name), kind.name);
        a->setCheckable(true);
        a->setData(kind.id);
        a->setToolTip(tr("New %1: drag it out on the page").arg(kind.name));
        group->addAction(a);
        annotate->addAction(a);
        const int32_t id = kind.id;
        connect(a, &QAction::triggered, this, [this, id] { view_->startCreation(id); });
        kindActions_ << a;
    }

    // These actions are enabled only while a document is open; Open and Quit are left out, so they
    // always stay usable.
    documentActions_ = {save,    burn, exportPdf, print,         del,      zoomIn,
                        zoomOut, fit,  actual,    previousPage_, nextPage_};
    documentActions_ += kindActions_;
}

// A linear search over the kind actions, matching on the id stored in each action's data.
QAction* ViewerWindow::kindAction(int32_t kindId) const {
    for (QAction* a : kindActions_)
        if (a->data().toInt() == kindId)
            return a;
    return nullptr;
}

void ViewerWindow::showProblem(const QString& title, const QString& text) {
    // The text is always recorded, quiet or not, so scripted runs can read it from lastError.
    lastError_ = text;
    if (!quiet_)
        QMessageBox::warning(this, title, text);
    else
        statusBar()->showMessage(text);
}

bool ViewerWindow::confirmDiscard() {
    // Returns true without asking when nothing is open, the page on show is unchanged, or the
    // window is quiet; in quiet mode, changes are discarded without saving.
    if (!open_ || !document_.isModified(view_->key(), page_) || quiet_)
        return true;
    const auto answer = QMessageBox::question(
        this, tr("Unsaved annotations"),
        tr("The annotations of %1 have changed. Save them?").arg(QFileInfo(document_.imagePath()).fileName()),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // Save counts only if it succeeds. Cancel, or closing the box, returns false, and the caller
    // then keeps the document.
    if (answer == QMessageBox::Save)
        return saveAnnotations();
    return answer == QMessageBox::Discard;
}

void ViewerWindow::chooseAndOpen() {
    if (!confirmDiscard())
        return;
    QStringList patterns;
    // The filter lists every format Qt can read, giving for example "Images (*.bmp *.png ...);;All
    // files (*)".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open Image"), QString(),
                                     tr("Images (%1);;All files (*)").arg(patterns.join(QLatin1Char(' '))));
    if (!path.isEmpty())
        openImage(path);
}

bool ViewerWindow::openImage(const QString& path) {
    // Reading the new image's annotations goes through the set: the page on show is kept first, so that a
    // failed open can put it back as it was.
    if (open_)
        document_.storePage(view_->key(), page_);
    AnnotatedImage next;
    QString error;
    if (!next.open(path, view_->key(), &error)) {
        // The set was cleared for reading; the page on show gets its annotations back.
        if (open_)
            document_.loadPage(view_->key(), page_);
        showProblem(tr("Cannot open image"), error);
        return false;
    }
    // The set has already been filled with the new image's annotations, so page_ is set to -1
    // here. goToPage then does not reject page 0 as the page already shown, and does not store a
    // page of the old image into the new document.
    document_ = next;
    open_ = true;
    page_ = -1;
    const bool shown = goToPage(0);
    if (!document_.notice().isEmpty())
        showProblem(tr("Annotations"), document_.notice());
    return shown;
}

bool ViewerWindow::goToPage(int page) {
    if (!open_ || page < 0 || page >= document_.pageCount() || page == page_)
        return false;
    // The page image is read before anything changes, so a page that cannot be read leaves the
    // current page and its annotations as they were.
    const QImage image = document_.page(page);
    if (image.isNull()) {
        showProblem(tr("Cannot show page"), tr("Page %1 of the image cannot be read.").arg(page + 1));
        return false;
    }
    // The current page is stored whenever one is shown, but a failed store blocks the move only
    // for pages below annotatedPages. Those later pages' annotations cannot be kept anyway.
    if (page_ >= 0 && !document_.storePage(view_->key(), page_) && page_ < AnnotatedImage::annotatedPages) {
        showProblem(tr("Annotations not kept"), tr("The annotations of this page are too large to keep."));
        return false;
    }
    page_ = page;
    document_.loadPage(view_->key(), page_);
    // The view refits only for the first image or a change of page size, so moving between pages
    // of equal size keeps the zoom.
    const bool firstShow = view_->image().isNull() || view_->image().size() != image.size();
    view_->setImage(image);
    if (firstShow)
        view_->fitToWindow();
    // page_ counts from 0, so this warning appears from page annotatedPages + 1 onward.
    if (page_ >= AnnotatedImage::annotatedPages)
        statusBar()->showMessage(
            tr("Annotations on pages after %1 cannot be saved.").arg(AnnotatedImage::annotatedPages));
    updateTitle();
    return true;
}

bool ViewerWindow::saveAnnotations() {
    if (!open_)
        return false;
    QString error;
    // The page on show is passed along, so its current annotations are part of what is saved.
    if (!document_.save(view_->key(), page_, &error)) {
        showProblem(tr("Annotations not saved"), error);
        return false;
    }
    statusBar()->showMessage(tr("Saved %1").arg(document_.annotationPath()), 5000);
    updateTitle();
    return true;
}

void ViewerWindow::chooseAndBurnIn() {
    if (!open_)
        return;
    const QFileInfo info(document_.imagePath());
    // For example, /dir/scan.tiff suggests /dir/scan-annotated.png, or /dir/scan-annotated-p3.png
    // when page 3 of a multi-page image is shown. completeBaseName drops only the last suffix.
    QString suggestion = info.path() + QLatin1Char('/') + info.completeBaseName() + tr("-annotated");
    if (document_.pageCount() > 1)
        suggestion += QStringLiteral("-p%1").arg(page_ + 1);
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Burn In"), suggestion + QStringLiteral(".png"), tr("PNG images (*.png)"));
    if (!path.isEmpty())
        burnIn(path);
}

bool ViewerWindow::burnIn(const QString& pngPath) {
    if (!open_)
        return false;
    QString error;
    if (!document_.burnIn(view_->key(), page_, pngPath, &error)) {
        showProblem(tr("Burn in failed"), error);
        return false;
    }
    statusBar()->showMessage(tr("Burned in to %1").arg(pngPath), 5000);
    return true;
}

void ViewerWindow::chooseAndExportPdf() {
    if (!open_)
        return;
    const QFileInfo info(document_.imagePath());
    const QString path = QFileDialog::getSaveFileName(this, tr("Export PDF"),
                                                      info.path() + QLatin1Char('/') +
                                                          info.completeBaseName() + QStringLiteral(".pdf"),
                                                      tr("PDF documents (*.pdf)"));
    if (!path.isEmpty())
        exportPdf(path);
}

bool ViewerWindow::exportPdf(const QString& pdfPath) {
    if (!open_)
        return false;
    QString error;
    if (!document_.exportPdf(view_->key(), page_, pdfPath, &error)) {
        showProblem(tr("Export failed"), error);
        return false;
    }
    statusBar()->showMessage(tr("Exported to %1").arg(pdfPath), 5000);
    return true;
}

void ViewerWindow::chooseAndPrint() {
    if (!open_)
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    // The print dialog is limited to pages 1 through pageCount.
    dialog.setMinMax(1, document_.pageCount());
    if (dialog.exec() == QDialog::Accepted)
        print(printer);
}

bool ViewerWindow::print(QPrinter& printer) {
    if (!open_)
        return false;
    // Every page goes through the set in turn: the page on show is kept first and comes back at the end.
    if (page_ < AnnotatedImage::annotatedPages && !document_.storePage(view_->key(), page_)) {
        showProblem(tr("Print failed"), tr("The annotations of this page are too large to keep."));
        return false;
    }
    int first = 0, last = document_.pageCount() - 1;
    // A fromPage of 0 means no range was chosen, so every page prints. The printer's pages count
    // from 1, so a range of 2 to 4 becomes indexes 1 to 3, with the end clamped to the last page.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(0, printer.fromPage() - 1);
        last = std::min(last, printer.toPage() - 1);
    }
    QPainter painter;
    bool ok = painter.begin(&printer);
    // This text is reported if the painter cannot begin; burned may replace it with its own error.
    QString error = tr("The printer cannot be used.");
    for (int p = first; ok && p <= last; ++p) {
        document_.loadPage(view_->key(), p);
        const QImage image = document_.burned(view_->key(), p, &error);
        // Each page except the first needs a new printer page first; a failed render or a failed
        // new page stops the loop.
        ok = !image.isNull() && (p == first || printer.newPage());
        if (!ok)
            break;
        const QRect area = painter.viewport();
        // Drawn at the top left of the printable area and scaled to fit while keeping its aspect
        // ratio; for example, a 1000 by 2000 image on a 4000 by 5000 area prints at 2500 by 5000.
        painter.drawImage(QRect(area.topLeft(), image.size().scaled(area.size(), Qt::KeepAspectRatio)),
                          image);
    }
    if (painter.isActive())
        painter.end();
    // The page on show gets its annotations back, and the view repaints, whether printing
    // succeeded or not.
    document_.loadPage(view_->key(), page_);
    view_->viewport()->update();
    if (!ok) {
        showProblem(tr("Print failed"), error);
        return false;
    }
    // The count is of the range that was requested.
    statusBar()->showMessage(tr("Printed %1 pages").arg(last - first + 1), 5000);
    return true;
}

void ViewerWindow::updateTitle() {
    // Every document action first follows open_; the page buttons are then narrowed to the pages
    // that exist on either side.
    for (QAction* a : documentActions_)
        a->setEnabled(open_);
    if (!open_) {
        setWindowTitle(tr("skrivo-viewer"));
        pageLabel_->setText(QString());
        return;
    }
    previousPage_->setEnabled(page_ > 0);
    nextPage_->setEnabled(page_ + 1 < document_.pageCount());
    pageLabel_->setText(tr(" Page %1 / %2 ").arg(page_ + 1).arg(document_.pageCount()));
    // A changed page adds "*" after the file name, as in "scan.png* - skrivo-viewer".
    const bool modified = document_.isModified(view_->key(), page_);
    setWindowTitle(
        tr("%1%2 - skrivo-viewer").arg(QFileInfo(document_.imagePath()).fileName(), modified ? "*" : ""));
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
    // Closing goes ahead only when confirmDiscard allows it; Cancel, or a save that fails, keeps
    // the window open.
    if (confirmDiscard())
        event->accept();
    else
        event->ignore();
}

} // namespace viewer
