#include <QtTest>
class ScreenshotRun : public QObject {
    Q_OBJECT
};
QTEST_MAIN(ScreenshotRun)
#include "ScreenshotRun.moc"
