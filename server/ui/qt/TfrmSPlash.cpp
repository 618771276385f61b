// The splash window.
#include "TfrmSPlash.h"

#include "ImagensPrograma.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace velmar {

// Builds a fixed 325 by 171 white frameless window with an icon, a bold blue caption and the logo
// at fixed positions, and sets up a single-shot timer of duracaoMs that nothing starts until
// mostra.
TfrmSPlash::TfrmSPlash(std::function<void()> onHidden, int duracaoMs)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), onHidden_(std::move(onHidden)) {
    setObjectName("frmSPlash");
    setFixedSize(325, 171);
    setAutoFillBackground(true);
    // autoFillBackground paints the window with this palette's Window colour, which gives the
    // white background.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* icone = new QLabel(this);
    icone->setPixmap(QPixmap::fromImage(iconeProduto(32)));
    icone->setGeometry(10, 8, 32, 32);

    auto* caption = new QLabel("Servidor PLC", this);
    caption->setObjectName("lbCaption");
    QFont font("DejaVu Sans");
    font.setPixelSize(29);
    font.setBold(true);
    caption->setFont(font);
    QPalette captionPal = caption->palette();
    captionPal.setColor(QPalette::WindowText, QColor(kAzulR, kAzulG, kAzulB));
    caption->setPalette(captionPal);
    caption->setGeometry(50, 4, 270, 40);

    auto* logo = new QLabel(this);
    logo->setObjectName("imgLogo");
    logo->setPixmap(logotipo());
    logo->setGeometry(12, 54, 300, 105);

    Timer1.setSingleShot(true);
    Timer1.setInterval(duracaoMs);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// Centres by moving the window's centre onto the primary screen's centre; with no primary screen
// it keeps its position. The timer starts only after show, so the full duration is counted while
// visible.
void TfrmSPlash::mostra() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    Timer1.start();
}

// Hides before calling onHidden_, so the callback already sees the splash gone; an empty callback
// is skipped.
void TfrmSPlash::Timer1Timer() {
    Timer1.stop();
    hide();
    if (onHidden_)
        onHidden_();
}

} // namespace velmar
