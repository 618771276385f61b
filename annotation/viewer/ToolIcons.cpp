// The toolbar's icons, drawn in code.
#include "ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <functional>

namespace viewer {

namespace {

constexpr int side = 24;

// drawn paints the same drawing twice, into a 24 pixel and a 48 pixel pixmap; the painter is
// scaled by 1 or 2 first, so every drawing below uses one 24 by 24 coordinate space, and the icon
// can pick the sharper pixmap on high-density screens.
QIcon drawn(const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(side * scale, side * scale);
        // The pixmap's pixels start undefined, so it is cleared to transparent before any drawing.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        draw(p);
        // The painter is ended before the pixmap is added, so the icon receives the finished
        // picture.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Round caps and joins keep line ends and corners soft at these small sizes.
QPen pen(QColor color, double width = 2) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Builds two 7 unit lines from the tip back toward from, turned 28 degrees either way; their ends
// and the tip make a filled triangle pointing at tip. For the pointer icon, tip (21, 3) and from
// (4, 20) give a back angle of 225 degrees, so the sides run at 253 and 197 degrees.
void arrowHead(QPainter& p, QPointF tip, QPointF from, QColor color) {
    const QLineF back(tip, from);
    QLineF left = back;
    left.setLength(7);
    left.setAngle(back.angle() + 28);
    QLineF right = back;
    right.setLength(7);
    right.setAngle(back.angle() - 28);
    // Leaves the painter with no pen and a filled brush; a drawing that paints after calling this
    // must set its own pen.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF{tip, left.p2(), right.p2()});
}

// The lens spans 3 to 16, centred at (9.5, 9.5), which is where the zoom icons draw their minus
// and plus; the thicker handle runs outward from the lens edge.
void magnifier(QPainter& p) {
    p.setPen(pen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(230, 240, 255));
    p.drawEllipse(QRectF(3, 3, 13, 13));
    p.setPen(pen(QColor(40, 40, 40), 3.5));
    p.drawLine(QPointF(15, 15), QPointF(21, 21));
}

// A white sheet outline, shared by the PDF icon.
void page(QPainter& p) {
    p.setPen(pen(QColor(70, 70, 70), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 2.5, 14, 19));
}

} // namespace

// Ids 1 to 12 have fixed drawings; any other id gets a framed tile. drawn runs each lambda before
// kind returns, so capturing ink and name by reference is enough.
QIcon ToolIcons::kind(int32_t kindId, const QString& name) {
    const QColor ink(30, 60, 160);
    switch (kindId) {
    case 1: // rectangle
        return drawn([&](QPainter& p) {
            p.setPen(pen(ink));
            p.drawRect(QRectF(3, 5, 18, 14));
        });
    case 2: // highlight
        return drawn([&](QPainter& p) {
            // The yellow band spans y 8 to 17, and the grey line runs through its middle at 12.5.
            p.fillRect(QRectF(2, 8, 20, 9), QColor(255, 230, 0));
            p.setPen(pen(QColor(90, 90, 90), 1.5));
            p.drawLine(QPointF(4, 12.5), QPointF(20, 12.5));
        });
    case 3: // line
        return drawn([&](QPainter& p) {
            p.setPen(pen(ink, 2.5));
            p.drawLine(QPointF(4, 20), QPointF(20, 4));
        });
    case 4: // pointer
        return drawn([&](QPainter& p) {
            p.setPen(pen(ink, 2.5));
            // The shaft stops at (17, 7), short of the tip at (21, 3), so the round cap stays
            // under the arrowhead instead of poking past it. The head takes its direction from the
            // same start point, so it lines up with the shaft.
            p.drawLine(QPointF(4, 20), QPointF(17, 7));
            arrowHead(p, QPointF(21, 3), QPointF(4, 20), ink);
        });
    case 5: // ellipse
        return drawn([&](QPainter& p) {
            p.setPen(pen(ink));
            p.drawEllipse(QRectF(2.5, 5.5, 19, 13));
        });
    case 6: // polyline
        return drawn([&](QPainter& p) {
            p.setPen(pen(ink));
            p.drawPolyline(QPolygonF{{3, 19}, {9, 6}, {15, 16}, {21, 5}});
        });
    case 7: // freehand
        return drawn([&](QPainter& p) {
            QPainterPath path(QPointF(3, 16));
            path.cubicTo(QPointF(7, 2), QPointF(11, 24), QPointF(15, 10));
            path.cubicTo(QPointF(17, 4), QPointF(20, 8), QPointF(21, 12));
            p.setPen(pen(ink));
            // No brush, so the open curve is drawn as a stroke only and is not filled.
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        });
    case 8: // polygon
        return drawn([&](QPainter& p) {
            p.setPen(pen(ink));
            p.setBrush(QColor(180, 200, 255));
            p.drawPolygon(QPolygonF{{4, 18}, {8, 4}, {20, 8}, {18, 20}});
        });
    case 9: // image
        return drawn([&](QPainter& p) {
            p.setPen(pen(QColor(70, 70, 70), 1.5));
            p.setBrush(QColor(200, 230, 255));
            p.drawRect(QRectF(2.5, 4.5, 19, 15));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(60, 150, 60));
            p.drawPolygon(QPolygonF{{3, 19}, {10, 10}, {15, 16}, {18, 13}, {21, 19}});
            p.setBrush(QColor(250, 200, 0));
            p.drawEllipse(QRectF(15, 6.5, 4, 4));
        });
    case 10: // label
        return drawn([&](QPainter& p) {
            p.setPen(pen(QColor(70, 70, 70), 1.5));
            p.setBrush(QColor(255, 255, 190));
            p.drawRoundedRect(QRectF(1.5, 6.5, 21, 11), 2, 2);
            QFont f = p.font();
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::black);
            p.drawText(QRectF(1.5, 6.5, 21, 11), Qt::AlignCenter, QStringLiteral("Ab"));
        });
    case 11: // note
        return drawn([&](QPainter& p) {
            // The grey square, offset 2.5 down and right, is painted first as the note's shadow;
            // the yellow sheet then covers all of it except the offset edge.
            p.fillRect(QRectF(5, 5, 17, 17), QColor(150, 150, 150));
            p.setPen(pen(QColor(120, 110, 40), 1));
            p.setBrush(QColor(255, 240, 120));
            p.drawRect(QRectF(2.5, 2.5, 17, 17));
            p.setPen(pen(QColor(90, 90, 90), 1.2));
            for (const double y : {7.0, 11.0, 15.0})
                p.drawLine(QPointF(5, y), QPointF(17, y));
        });
    case 12: // stamp
        return drawn([&](QPainter& p) {
            p.setPen(pen(QColor(190, 30, 30), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(2, 6, 20, 12), 2, 2);
            QFont f = p.font();
            f.setPixelSize(8);
            f.setBold(true);
            p.setFont(f);
            // The text takes the red pen set above, so the word matches the stamp's frame.
            p.drawText(QRectF(2, 6, 20, 12), Qt::AlignCenter, QStringLiteral("OK"));
        });
    default:
        return drawn([&](QPainter& p) {
            p.setPen(pen(QColor(90, 90, 90), 1.5));
            p.drawRect(QRectF(2.5, 2.5, 19, 19));
            // An empty name gives an empty string here, so the tile is drawn with no letter.
            p.drawText(QRectF(2.5, 2.5, 19, 19), Qt::AlignCenter, name.left(1));
        });
    }
}

// Each Command has one drawing. The zoom pair and the page pair share a lambda that branches on
// the captured command.
QIcon ToolIcons::command(Command command) {
    const QColor ink(40, 40, 40);
    switch (command) {
    case Command::Open:
        return drawn([&](QPainter& p) {
            p.setPen(pen(QColor(150, 110, 20), 1.5));
            p.setBrush(QColor(250, 210, 90));
            p.drawPolygon(QPolygonF{{2, 6}, {9, 6}, {11, 8}, {22, 8}, {22, 20}, {2, 20}});
        });
    case Command::Save:
        return drawn([&](QPainter& p) {
            p.setPen(pen(QColor(30, 50, 110), 1.5));
            p.setBrush(QColor(80, 120, 210));
            p.drawRect(QRectF(3, 3, 18, 18));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(7, 3, 10, 6));
            p.drawRect(QRectF(6, 13, 12, 8));
        });
    case Command::ExportPdf:
        return drawn([&](QPainter& p) {
            page(p);
            QFont f = p.font();
            f.setPixelSize(7);
            f.setBold(true);
            p.setFont(f);
            // The red band covers the lower part of the sheet, and the label is drawn in white on
            // top of it.
            p.fillRect(QRectF(3, 12, 18, 8), QColor(200, 30, 30));
            p.setPen(Qt::white);
            p.drawText(QRectF(3, 12, 18, 8), Qt::AlignCenter, QStringLiteral("PDF"));
        });
    case Command::Print:
        return drawn([&](QPainter& p) {
            p.setPen(pen(ink, 1.5));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(7, 3, 10, 7));
            p.setBrush(QColor(150, 150, 150));
            p.drawRoundedRect(QRectF(2.5, 9.5, 19, 8), 1.5, 1.5);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(7, 15, 10, 6));
        });
    case Command::ZoomOut:
    case Command::ZoomIn:
        return drawn([&](QPainter& p) {
            magnifier(p);
            p.setPen(pen(ink, 1.8));
            p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
            // Only Zoom In adds the vertical bar, turning the minus into a plus.
            if (command == Command::ZoomIn)
                p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
        });
    case Command::Fit:
        return drawn([&](QPainter& p) {
            p.setPen(pen(ink, 2));
            p.drawPolyline(QPolygonF{{3, 9}, {3, 3}, {9, 3}});
            p.drawPolyline(QPolygonF{{15, 3}, {21, 3}, {21, 9}});
            p.drawPolyline(QPolygonF{{21, 15}, {21, 21}, {15, 21}});
            p.drawPolyline(QPolygonF{{9, 21}, {3, 21}, {3, 15}});
            p.setBrush(QColor(200, 220, 255));
            p.setPen(pen(ink, 1.2));
            p.drawRect(QRectF(7.5, 7.5, 9, 9));
        });
    case Command::PreviousPage:
    case Command::NextPage:
        return drawn([&](QPainter& p) {
            const bool next = command == Command::NextPage;
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // The triangle points right for the next page and left for the previous one.
            p.drawPolygon(next ? QPolygonF{{8, 4}, {18, 12}, {8, 20}}
                               : QPolygonF{{16, 4}, {6, 12}, {16, 20}});
        });
    }
    // Reached only when command holds a value outside the enum; the result is then a null icon.
    return QIcon();
}

} // namespace viewer
