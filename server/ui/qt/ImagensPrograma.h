// The program's own pictures, drawn in code: the product icon, the splash logo and the two tray status
// images (link up or not in use, link down).
#pragma once

#include <QImage>
#include <QPixmap>

namespace velmar {

// The product colour, also the splash caption's colour.
inline constexpr int kAzulR = 7, kAzulG = 122, kAzulB = 207;

// A controller front: a display over a keypad, on a blue rounded square. Needs no QGuiApplication.
QImage iconeProduto(int size);
// 300 × 105: the icon and the product names.
QPixmap logotipo();
// 16 × 16; index 0 = link up or not in use (green mark), 1 = link down (red mark).
QPixmap imagemBandeja(int index);

} // namespace velmar
