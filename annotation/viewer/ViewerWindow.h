// The main window of skrivo-viewer: an image view with its annotations, the kind toolbar, zoom and page
// navigation, and the file commands (open, save annotations, burn in, export as PDF, print).
#pragma once

#include "AnnotatedImage.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QPrinter;

namespace viewer {

class AnnotationView;

class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Each returns false (after telling the user) when it could not be done.
    bool openImage(const QString& path);
    bool saveAnnotations();
    bool burnIn(const QString& pngPath);
    // The whole document with its annotations (the page on show as it is now) as a PDF file.
    bool exportPdf(const QString& pdfPath);
    // Prints every page as the PDF export shows it, each scaled to fit the printer's page.
    bool print(QPrinter& printer);
    bool goToPage(int page);

    int currentPage() const { return page_; }
    AnnotationView* view() const { return view_; }
    const AnnotatedImage& document() const { return document_; }
    // The toolbar action that starts creating the kind of this command id; null when not offered.
    QAction* kindAction(int32_t kindId) const;
    // When set, problems are not shown in message boxes but kept here (for scripted runs).
    void setQuiet(bool quiet) { quiet_ = quiet; }
    QString lastError() const { return lastError_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildActions();
    void chooseAndOpen();
    void chooseAndBurnIn();
    void chooseAndExportPdf();
    void chooseAndPrint();
    bool confirmDiscard();
    void updateTitle();
    void showProblem(const QString& title, const QString& text);

    AnnotationView* view_;
    AnnotatedImage document_;
    int page_ = 0;
    bool open_ = false;
    bool quiet_ = false;
    QString lastError_;
    QLabel* pageLabel_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QList<QAction*> documentActions_;
    QList<QAction*> kindActions_;
    QAction* previousPage_ = nullptr;
    QAction* nextPage_ = nullptr;
};

} // namespace viewer
