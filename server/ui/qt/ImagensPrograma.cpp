// The program's own pictures.
#include "ImagensPrograma.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace velmar {

// Every length is a fraction of size, so one drawing serves any size; at size 16 the rounded
// square spans 0.48 to 15.52.
QImage iconeProduto(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kAzulR, kAzulG, kAzulB));
    // A 3% margin on each side, with corners rounded by 18% of the size.
    p.drawRoundedRect(QRectF(0.03 * s, 0.03 * s, 0.94 * s, 0.94 * s), 0.18 * s, 0.18 * s);
    // the display
    p.setBrush(QColor(225, 242, 255));
    p.drawRect(QRectF(0.18 * s, 0.14 * s, 0.64 * s, 0.22 * s));
    // the keypad: three by three keys
    p.setBrush(Qt::white);
    const qreal key = 0.14 * s;
    // Key columns start at 0.22, 0.42 and 0.62 and rows at 0.46, 0.61 and 0.76 of size; the last
    // key ends at 0.76 across and 0.872 down, inside the square's edge at 0.97.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRect(QRectF((0.22 + col * 0.2) * s, (0.46 + row * 0.15) * s, key, key * 0.8));
    return image;
}

QPixmap logotipo() {
    QPixmap pixmap(300, 105);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The 84-pixel icon covers x 6 to 90, so the names start at x 100.
    p.drawImage(QPoint(6, 10), iconeProduto(84));
    const QColor azul(kAzulR, kAzulG, kAzulB);
    QFont nome("DejaVu Sans");
    nome.setPixelSize(40);
    nome.setBold(true);
    p.setFont(nome);
    p.setPen(azul);
    p.drawText(QRect(100, 8, 200, 52), Qt::AlignLeft | Qt::AlignVCenter, "Velmar");
    QFont marca("DejaVu Sans");
    marca.setPixelSize(18);
    p.setFont(marca);
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRect(102, 58, 198, 26), Qt::AlignLeft | Qt::AlignVCenter, "Korvenhall");
    p.setPen(QPen(azul, 3));
    p.drawLine(102, 92, 292, 92);
    return pixmap;
}

QPixmap imagemBandeja(int index) {
    QPixmap pixmap = QPixmap::fromImage(iconeProduto(16));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1));
    // Index 0 gives green; any other index gives red. The dot sits in the icon's lower right
    // quarter.
    p.setBrush(index == 0 ? QColor(30, 170, 60) : QColor(210, 30, 30));
    p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
    return pixmap;
}

} // namespace velmar
