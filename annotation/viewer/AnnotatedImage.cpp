// Pages of an image file and their annotations in one in-memory container, stored beside the image.
#include "AnnotatedImage.h"

#include "HostDialogs.h"

#include <skrivo32/skrivo32.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace viewer {

namespace {

constexpr int64_t maxContainer = 256 * 1024 * 1024;

// The library's latest problem, forgotten once read; empty when none.
QString takeProblem() {
    char reason[1024];
    return skLastProblem(reason, int32_t(sizeof reason)) > 0 ? fromAnsi(reason) : QString();
}

void addLine(QString& text, const QString& line) {
    if (line.isEmpty() || text.split(QLatin1Char('\n')).contains(line))
        return;
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    text += line;
}

// The 8-bit path the library takes; empty when the path has characters Windows-1252 cannot spell.
QByteArray libraryPath(const QString& path) {
    const QByteArray ansi = toAnsi(path);
    return fromAnsi(ansi.constData()) == path ? ansi : QByteArray();
}

} // namespace

QString AnnotatedImage::stampLibraryPath() {
    const QString fromEnvironment = qEnvironmentVariable("SKRIVO_VIEWER_STAMPS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/stamps.lib");
}

bool AnnotatedImage::open(const QString& imagePath, int32_t key, QString* error) {
    QImageReader reader(imagePath);
    if (!reader.canRead()) {
        if (error)
            *error = QObject::tr("%1 is not an image this viewer can read: %2")
                         .arg(QFileInfo(imagePath).fileName(), reader.errorString());
        return false;
    }
    // Formats without pages report 0 images; they have one page.
    const int count = std::max(1, reader.imageCount());
    imagePath_ = imagePath;
    pageCount_ = count;
    container_.clear();
    notice_.clear();
    unloadedPages_.clear();
    // Whatever the library met before (its settings file is read when it is loaded) is told with this image.
    addLine(notice_, takeProblem());

    const QByteArray annPath = libraryPath(annotationPath());
    if (annPath.isEmpty()) {
        if (error)
            *error = QObject::tr("The annotation library cannot take the path %1.").arg(annotationPath());
    } else if (QFileInfo::exists(annotationPath())) {
        for (int p = 0; p < std::min(count, annotatedPages); ++p) {
            const int32_t loaded = LoadAnnotation(key, p, annPath.constData());
            const QString problem = takeProblem();
            addLine(notice_, problem);
            // No objects and a problem: the page (or the whole file) was refused, not found empty. It shows
            // empty, and saving leaves what the file holds for it alone.
            if (loaded == 0 && !problem.isEmpty())
                unloadedPages_.insert(p);
            if (loaded > 0)
                storePage(key, p);
        }
    }
    ClearAnnotation(key);
    saved_ = container_;
    return true;
}

QImage AnnotatedImage::page(int index) const {
    QImageReader reader(imagePath_);
    if (index > 0 && !reader.jumpToImage(index))
        return QImage();
    return reader.read();
}

bool AnnotatedImage::containerWith(int32_t key, int page, QByteArray& out) const {
    if (page < 0 || page >= annotatedPages)
        return false;
    // The ...Ex form knows the buffer's size: it refuses (-1) instead of writing past it, and the buffer
    // grows until the container fits.
    int64_t capacity = std::max<int64_t>(4096, int64_t(container_.size()) * 2 + 1);
    while (capacity <= maxContainer) {
        QByteArray buffer(qsizetype(capacity), '\0');
        std::memcpy(buffer.data(), container_.constData(), size_t(container_.size()));
        const int32_t length = StreamSaveAnnotationEx(key, page, buffer.data(), int32_t(capacity));
        if (length == 0) {
            out.clear(); // no page holds anything any more
            return true;
        }
        if (length > 0) {
            out = buffer.left(length);
            return true;
        }
        capacity *= 2;
    }
    return false;
}

bool AnnotatedImage::storePage(int32_t key, int page) {
    QByteArray rebuilt;
    if (!containerWith(key, page, rebuilt))
        return false;
    container_ = rebuilt;
    return true;
}

int AnnotatedImage::loadPage(int32_t key, int page) {
    ClearAnnotation(key);
    if (container_.isEmpty() || page < 0 || page >= annotatedPages)
        return 0;
    return StreamLoadAnnotation(key, page, container_.constData());
}

bool AnnotatedImage::isModified(int32_t key, int page) const {
    if (page < 0 || page >= annotatedPages)
        return container_ != saved_;
    QByteArray current;
    return !containerWith(key, page, current) || current != saved_;
}

bool AnnotatedImage::save(int32_t key, int page, QString* error) {
    const QByteArray annPath = libraryPath(annotationPath());
    if (annPath.isEmpty()) {
        if (error)
            *error = QObject::tr("The annotation library cannot take the path %1.").arg(annotationPath());
        return false;
    }
    if (page < annotatedPages && !storePage(key, page)) {
        if (error)
            *error = QObject::tr("The annotations of this page are too large to keep.");
        return false;
    }
    // The library writes the file page by page (each write replaces the file whole); a page without objects
    // is taken out, and the file goes when no page is left.
    bool ok = true;
    QString skipped;
    for (int p = 0; p < std::min(pageCount_, annotatedPages); ++p) {
        if (unloadedPages_.count(p)) {
            skipped += (skipped.isEmpty() ? QString() : QStringLiteral(", ")) + QString::number(p + 1);
            continue;
        }
        ClearAnnotation(key);
        if (!container_.isEmpty())
            StreamLoadAnnotation(key, p, container_.constData());
        if (SaveAnnotation(key, p, annPath.constData()) < 0)
            ok = false;
    }
    loadPage(key, page);
    if (!ok) {
        if (error)
            *error = QObject::tr("%1 could not be written.").arg(annotationPath());
        return false;
    }
    saved_ = container_;
    if (!skipped.isEmpty()) {
        if (error)
            *error = QObject::tr("The annotations stored for page %1 could not be loaded; they were left as "
                                 "they are in %2.")
                         .arg(skipped, annotationPath());
        return false;
    }
    return true;
}

QImage AnnotatedImage::burned(int32_t key, int page, QString* error) const {
    const QImage source = this->page(page).convertToFormat(QImage::Format_RGB32);
    if (source.isNull()) {
        if (error)
            *error = QObject::tr("Page %1 of the image cannot be read.").arg(page + 1);
        return QImage();
    }
    HBITMAP bitmap = skCreateBitmap(source.width(), source.height(), 32);
    if (!bitmap) {
        if (error)
            *error = QObject::tr("The page is too large to burn in.");
        return QImage();
    }
    // Both sides hold blue, green, red, unused per pixel; only the row strides may differ.
    auto* bits = static_cast<uchar*>(skBitmapBits(bitmap));
    const int stride = skBitmapStride(bitmap);
    const size_t rowBytes = size_t(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(bits + qsizetype(y) * stride, source.constScanLine(y), rowBytes);
    HardDrawAnnotation(key, bitmap);
    QImage burned(source.width(), source.height(), QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(burned.scanLine(y), bits + qsizetype(y) * stride, rowBytes);
    skDeleteBitmap(bitmap);
    return burned;
}

bool AnnotatedImage::burnIn(int32_t key, int page, const QString& pngPath, QString* error) const {
    const QImage image = burned(key, page, error);
    if (image.isNull())
        return false;
    if (!image.save(pngPath, "PNG")) {
        if (error)
            *error = QObject::tr("%1 could not be written.").arg(pngPath);
        return false;
    }
    return true;
}

bool AnnotatedImage::exportPdf(int32_t key, int page, const QString& pdfPath, QString* error) const {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray target = libraryPath(pdfPath);
    if (target.isEmpty())
        return fail(QObject::tr("The annotation library cannot take the path %1.").arg(pdfPath));
    if (pageCount_ > annotatedPages)
        return fail(QObject::tr("Documents of more than %1 pages cannot be exported.").arg(annotatedPages));
    QByteArray container;
    if (!containerWith(key, page, container))
        return fail(QObject::tr("The annotations of this page are too large to keep."));
    // The library reads pictures and containers from files: the pages (a multi-page file's included) and
    // the annotations as they are now, saved or not, go to a private folder for the export.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return fail(QObject::tr("No temporary folder for the export: %1").arg(scratch.errorString()));
    const QString containerPath = scratch.filePath(QStringLiteral("pages.ann"));
    if (!container.isEmpty()) {
        QFile file(containerPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(container) != container.size() || !file.flush())
            return fail(QObject::tr("%1 could not be written.").arg(containerPath));
    }
    std::vector<QByteArray> pictures;
    for (int p = 0; p < pageCount_; ++p) {
        const QString picture = scratch.filePath(QStringLiteral("page-%1.png").arg(p));
        const QImage image = this->page(p);
        if (image.isNull())
            return fail(QObject::tr("Page %1 of the image cannot be read.").arg(p + 1));
        if (!image.save(picture, "PNG"))
            return fail(QObject::tr("%1 could not be written.").arg(picture));
        pictures.push_back(libraryPath(picture));
    }
    std::vector<const char*> pictureArguments;
    for (const QByteArray& picture : pictures)
        pictureArguments.push_back(picture.constData());
    const QByteArray containerArgument = libraryPath(containerPath);
    if (skExportPdfPages(key, container.isEmpty() ? nullptr : containerArgument.constData(),
                         pictureArguments.data(), int32_t(pictureArguments.size()), target.constData(),
                         0) != 0) {
        const QString problem = takeProblem();
        return fail(QObject::tr("%1 could not be written.%2")
                        .arg(pdfPath, problem.isEmpty() ? QString() : QStringLiteral("\n") + problem));
    }
    return true;
}

} // namespace viewer
