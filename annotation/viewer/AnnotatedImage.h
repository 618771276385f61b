// An image file's pages and the annotations of every page: kept in memory as one annotation container
// and stored in "<image>.ann" beside the image.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <set>

namespace viewer {

class AnnotatedImage {
public:
    // Pages beyond this number cannot hold annotations (the container has two digits for page numbers).
    static constexpr int annotatedPages = 100;

    // The stamp library file the library reads for rubber stamps: $SKRIVO_VIEWER_STAMPS, else one in the
    // user's data folder for the viewer (made when missing: the library writes new stamps into the file but
    // makes no folders).
    static QString stampLibraryPath();

    // Reads the page count of the image and the annotations of its pages from "<image>.ann" (through the
    // set of key, which is left empty). False with a message when the image cannot be read.
    bool open(const QString& imagePath, int32_t key, QString* error);

    QString imagePath() const { return imagePath_; }
    QString annotationPath() const { return imagePath_ + QStringLiteral(".ann"); }
    int pageCount() const { return pageCount_; }
    // The page decoded; a null image when it cannot be read.
    QImage page(int index) const;

    // Keeps the set's objects as the annotations of page (the set is not changed). False for pages that
    // cannot hold annotations.
    bool storePage(int32_t key, int page);
    // Fills the set with the annotations of page; returns the number of objects.
    int loadPage(int32_t key, int page);
    // True when the set (showing page) or any stored page differs from what was last read or saved.
    bool isModified(int32_t key, int page) const;
    // Stores the set as page, then writes every page to "<image>.ann" (deleted when no page holds
    // anything). The set holds page again afterwards, with no selection.
    bool save(int32_t key, int page, QString* error);
    // Writes page with its annotations burned in as a PNG file. The set must hold page.
    bool burnIn(int32_t key, int page, const QString& pngPath, QString* error) const;
    // Page with its annotations burned in; a null image (and the reason) when it cannot be made. The set
    // must hold page.
    QImage burned(int32_t key, int page, QString* error) const;

    // Writes every page with its annotations (the set's for page, which it must hold) as a PDF document
    // through the library's PDF export. The set is not changed.
    bool exportPdf(int32_t key, int page, const QString& pdfPath, QString* error) const;

    // The container text as kept in memory (for tests and diagnostics); empty when no page has objects.
    QByteArray container() const { return container_; }
    // What the library could not use while the annotations were read (an unreadable stamp library or
    // settings file, a page it did not load), one line each; empty when everything was read.
    QString notice() const { return notice_; }
    // Pages whose stored annotations could not be loaded: saving never writes over them.
    const std::set<int>& unloadedPages() const { return unloadedPages_; }

private:
    // The container with the set's objects stored as page; false when it cannot be built.
    bool containerWith(int32_t key, int page, QByteArray& out) const;

    QString imagePath_;
    int pageCount_ = 0;
    QByteArray container_;
    QByteArray saved_; // the container as read or last saved
    QString notice_;
    std::set<int> unloadedPages_;
};

} // namespace viewer
