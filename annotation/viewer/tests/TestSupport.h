// Shared by the viewer's Qt tests: generated test pages, a minimal multi-page TIFF writer, and driving the
// library's popup menus, its dialogs and the view with simulated mouse and keyboard input.
#pragma once

#include "AnnotationView.h"
#include "TemplateDialog.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace viewer::testing {

// A page that looks like a photograph: a sky gradient, a sun, hills and some grain.
inline QImage photoLikePage(int width, int height, quint32 seed = 7) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(70, 120, 200));
    sky.setColorAt(0.6, QColor(190, 215, 240));
    sky.setColorAt(1, QColor(230, 230, 220));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(width * 0.78, height * 0.22, height * 0.12);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(1, QColor(255, 200, 80, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(width * 0.78, height * 0.22), height * 0.12, height * 0.12);
    QPainterPath hills;
    hills.moveTo(0, height * 0.7);
    hills.cubicTo(width * 0.25, height * 0.5, width * 0.5, height * 0.85, width, height * 0.62);
    hills.lineTo(width, height);
    hills.lineTo(0, height);
    QLinearGradient grass(0, height * 0.5, 0, height);
    grass.setColorAt(0, QColor(90, 150, 70));
    grass.setColorAt(1, QColor(40, 90, 40));
    p.setBrush(grass);
    p.drawPath(hills);
    p.end();
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(rng.bounded(13)) - 6;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

// A page as a scanner delivers it: white paper with lines of black text, a heading and a signature line.
inline QImage scannedPage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    QFont heading = p.font();
    heading.setPixelSize(22);
    heading.setBold(true);
    p.setFont(heading);
    p.drawText(QRect(40, 20, width - 80, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Delivery note 4711"));
    // Text lines as solid bars of ink, so that a test knows exactly which pixels are black.
    for (int y = 70; y + 8 < height - 60; y += 24)
        p.fillRect(QRect(40, y, width - 80 - (y * 7) % 90, 8), Qt::black);
    p.fillRect(QRect(width - 220, height - 40, 180, 2), Qt::black);
    return image;
}

// Writes the pages as one uncompressed RGB TIFF file (Qt writes only single-page TIFFs).
inline bool writeMultiPageTiff(const QString& path, const QList<QImage>& pages) {
    QByteArray out("II*\0\0\0\0\0", 8);
    const auto put16 = [&](int at, quint16 v) {
        out[at] = char(v & 0xFF);
        out[at + 1] = char(v >> 8);
    };
    const auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    int linkAt = 4; // where the offset of the next directory goes
    for (const QImage& page : pages) {
        const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
        const int dataAt = int(out.size());
        for (int y = 0; y < rgb.height(); ++y)
            out.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
        if (out.size() % 2)
            out.append('\0');
        const int bitsAt = int(out.size());
        out.append(QByteArray("\x08\0\x08\0\x08\0", 6));
        const int ifdAt = int(out.size());
        put32(linkAt, quint32(ifdAt));
        const struct {
            quint16 tag, type;
            quint32 count, value;
        } entries[] = {{256, 4, 1, quint32(rgb.width())},
                       {257, 4, 1, quint32(rgb.height())},
                       {258, 3, 3, quint32(bitsAt)},
                       {259, 3, 1, 1},
                       {262, 3, 1, 2},
                       {273, 4, 1, quint32(dataAt)},
                       {277, 3, 1, 3},
                       {278, 4, 1, quint32(rgb.height())},
                       {279, 4, 1, quint32(rgb.width() * rgb.height() * 3)},
                       {284, 3, 1, 1}};
        const int n = int(sizeof entries / sizeof entries[0]);
        out.resize(ifdAt + 2 + n * 12 + 4);
        put16(ifdAt, quint16(n));
        for (int i = 0; i < n; ++i) {
            const int at = ifdAt + 2 + i * 12;
            put16(at, entries[i].tag);
            put16(at + 2, entries[i].type);
            put32(at + 4, entries[i].count);
            put32(at + 8, 0);
            if (entries[i].type == 3 && entries[i].count == 1)
                put16(at + 8, quint16(entries[i].value));
            else
                put32(at + 8, entries[i].value);
        }
        linkAt = ifdAt + 2 + n * 12;
        put32(linkAt, 0);
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

// Runs step every 10 ms until it answers true (at most for timeoutMs), without blocking: the dialogs and
// menus it waits for run their own event loops, and a waiting loop below them would never get back.
inline void whenReady(std::function<bool()> step, int timeoutMs = 10000) {
    auto* timer = new QTimer;
    auto left = std::make_shared<int>(timeoutMs / 10);
    QObject::connect(timer, &QTimer::timeout, [timer, step, left] {
        if (step() || --*left <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// Chooses an item of the popup menu that the next library call shows, as a person would with the keyboard:
// each title of the path opened, then the item chosen. Call it before the action that opens the menu.
inline void chooseInNextPopup(const QStringList& path, bool* done) {
    auto level = std::make_shared<int>(0);
    whenReady([path, done, level]() -> bool {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return false;
        QAction* found = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == path[*level])
                found = a;
        if (!found) {
            menu->close();
            return true;
        }
        // The item made current, then Right opens a submenu and Return chooses an item (mouse clicks on
        // popups depend on the pointer's real path on some platforms).
        menu->setActiveAction(found);
        if (found->menu()) {
            QTest::keyClick(menu, Qt::Key_Right);
            ++*level;
            return false; // the submenu is the active popup on a later tick
        }
        QTest::keyClick(menu, Qt::Key_Return);
        *done = true;
        return true;
    });
}

// Clicks a button once the current event has been handled: a button that opens a dialog runs that
// dialog's event loop inside the click, which must not block the step that clicked.
inline void clickSoon(QWidget* button) {
    QPointer<QWidget> b(button);
    QTimer::singleShot(0, [b] {
        if (auto* push = qobject_cast<QPushButton*>(b.data()))
            push->click();
    });
}

// The library's dialog with this caption when it is the active modal window, else null.
inline TemplateDialog* activeTemplateDialog(const QString& caption) {
    auto* d = qobject_cast<TemplateDialog*>(QApplication::activeModalWidget());
    return d && d->isVisible() && d->windowTitle() == caption ? d : nullptr;
}

// Answers the next text dialog (a note's or a label's "Text ...") with this text and OK, typed as a person
// would. Call it before the action that opens the dialog.
inline void typeInNextTextDialog(const QString& text, bool* done) {
    whenReady([text, done] {
        TemplateDialog* d = activeTemplateDialog(QStringLiteral("Text"));
        auto* edit = d ? qobject_cast<QPlainTextEdit*>(d->item(101)) : nullptr;
        if (!edit)
            return false;
        edit->setFocus();
        edit->selectAll();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClicks(edit, lines[i]);
        }
        clickSoon(d->item(SK_IDOK));
        *done = true;
        return true;
    });
}

// Answers the stamp dialog that placing a rubber stamp opens, as a person with an empty stamp library does:
// "Create Text ..." with this name and text (and the date field from the "Date" button when asked), then
// the new stamp chosen in the list and OK. Call it before the click that places the stamp.
inline void createAndChooseTextStamp(const QString& name, const QString& text, bool withDate, bool* done) {
    auto created = std::make_shared<bool>(false);
    whenReady([name, done, created] {
        TemplateDialog* d = activeTemplateDialog(QStringLiteral("Rubber Stamp Properties"));
        auto* list = d ? qobject_cast<QListWidget*>(d->item(211)) : nullptr;
        if (!list)
            return false;
        const auto found = list->findItems(name.toUpper(), Qt::MatchExactly);
        if (found.isEmpty()) {
            if (!*created) {
                *created = true;
                clickSoon(d->item(212));
            }
            return false;
        }
        list->setCurrentItem(found.first());
        clickSoon(d->item(SK_IDOK));
        *done = true;
        return true;
    });
    whenReady([name, text, withDate] {
        TemplateDialog* d = activeTemplateDialog(QStringLiteral("Create Text Rubber Stamp"));
        if (!d)
            return false;
        auto* nameEdit = qobject_cast<QLineEdit*>(d->item(221));
        auto* textEdit = qobject_cast<QLineEdit*>(d->item(222));
        if (!nameEdit || !textEdit)
            return false;
        QTest::keyClicks(nameEdit, name);
        QTest::keyClicks(textEdit, text);
        if (withDate)
            qobject_cast<QPushButton*>(d->item(224))->click();
        clickSoon(d->item(SK_IDOK));
        return true;
    });
}

// Mouse input on the view at image points (the view converts them for its zoom and scroll position).
struct Mouse {
    AnnotationView* view;
    QPoint at(QPointF imagePoint) const { return view->toWindow(imagePoint); }
    void press(QPointF p, Qt::MouseButton b = Qt::LeftButton) const {
        QTest::mousePress(view->viewport(), b, {}, at(p));
    }
    void move(QPointF p) const { QTest::mouseMove(view->viewport(), at(p)); }
    void release(QPointF p, Qt::MouseButton b = Qt::LeftButton) const {
        QTest::mouseRelease(view->viewport(), b, {}, at(p));
    }
    void drag(QPointF from, QPointF to, int steps = 4) const {
        press(from);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * (double(i) / steps));
        release(to);
    }
    void click(QPointF p) const {
        press(p);
        release(p);
    }
};

} // namespace viewer::testing
