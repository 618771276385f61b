// skrivo-viewer: an image viewer that lays skrivo32 annotations over the pages it shows.
#include "AnnotatedImage.h"
#include "HostDialogs.h"
#include "ViewerWindow.h"

#include <skrivo32/skrivo32.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

// skrivo-viewer --export-pdf INPUT OUTPUT.pdf: the image's pages with the annotations saved beside it, as a
// PDF, without a window (for scripts). Exit status 0, or 1 with the reason on standard error.
int exportWithoutWindow(const QString& input, const QString& output) {
    // The key names this run's skrivo32 annotation set. InitAnnotation must come before any
    // document call that uses the key. DestroyAnnotation below releases it on both the success and
    // the failure path. The stamp library's path is read from SKRIVO_VIEWER_STAMPS.
    constexpr int32_t key = 1;
    InitAnnotation(key, nullptr, 0, nullptr,
                   qEnvironmentVariable("SKRIVO_VIEWER_STAMPS").toLocal8Bit().constData());
    viewer::AnnotatedImage document;
    QString error;
    bool ok = document.open(input, key, &error);
    if (ok) {
        // A notice does not stop the export; it is only echoed to standard error.
        if (!document.notice().isEmpty())
            std::fprintf(stderr, "skrivo-viewer: %s\n", qPrintable(document.notice()));
        // Page 0 is loaded before exportPdf, and the same page index is passed to exportPdf.
        document.loadPage(key, 0);
        ok = document.exportPdf(key, 0, output, &error);
    }
    DestroyAnnotation(key);
    if (!ok)
        std::fprintf(stderr, "skrivo-viewer: %s\n", qPrintable(error));
    // Status 1 means a failed open or export; main keeps 2 for a wrong argument count.
    return ok ? 0 : 1;
}

// This runs before any application object exists, so main can pick a windowless or a GUI
// application. Only the exact argument "--export-pdf" matches.
bool exportRequested(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--export-pdf") == 0)
            return true;
    return false;
}

// Both paths describe the same options, so --help and the positional arguments read alike.
// --export-pdf takes no value; the input and output files come from the positional arguments.
void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Views images and annotates their pages with skrivo32."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("export-pdf"),
        QStringLiteral("Writes the image's pages with their annotations as a PDF file, without a window.")));
    parser.addPositionalArgument(QStringLiteral("image"), QStringLiteral("The image to open."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("With --export-pdf: the PDF file."),
                                 QStringLiteral("[output]"));
}

} // namespace

int main(int argc, char* argv[]) {
    if (exportRequested(argc, argv)) {
        // No display is needed: pictures are read and the document written without any window.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("skrivo-viewer"));
        QCoreApplication::setApplicationVersion(QStringLiteral(SKRIVO_VIEWER_VERSION));
        QCommandLineParser parser;
        describe(parser);
        // QCommandLineParser::process prints and exits for --help, --version and unknown options.
        parser.process(app);
        const QStringList arguments = parser.positionalArguments();
        // The export needs exactly one image and one PDF, in that order.
        if (arguments.size() != 2) {
            std::fprintf(stderr, "skrivo-viewer: --export-pdf takes an image and a PDF file\n");
            return 2;
        }
        return exportWithoutWindow(arguments.at(0), arguments.at(1));
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("skrivo-viewer"));
    QApplication::setApplicationVersion(QStringLiteral(SKRIVO_VIEWER_VERSION));

    QCommandLineParser parser;
    describe(parser);
    parser.process(app);

    viewer::ViewerWindow window;
    window.show();
    // Only the first positional argument is opened; a second one has no meaning without
    // --export-pdf.
    if (!parser.positionalArguments().isEmpty())
        window.openImage(parser.positionalArguments().constFirst());
    return QApplication::exec();
}
