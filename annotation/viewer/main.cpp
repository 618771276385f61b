// skrivo-viewer: an image viewer that lays skrivo32 annotations over the pages it shows.
#include "ViewerWindow.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("skrivo-viewer"));
    QApplication::setApplicationVersion(QStringLiteral(SKRIVO_VIEWER_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Views images and annotates their pages with skrivo32."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("image"), QStringLiteral("The image to open."));
    parser.process(app);

    viewer::ViewerWindow window;
    window.show();
    if (!parser.positionalArguments().isEmpty())
        window.openImage(parser.positionalArguments().constFirst());
    return QApplication::exec();
}
