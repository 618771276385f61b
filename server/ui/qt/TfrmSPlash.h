// The splash window: borderless, white, centred, shown for 2500 ms at start, then hidden for the rest
// of the run.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

namespace velmar {

class TfrmSPlash : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDuracaoMs = 2500;

    // onHidden runs once when the timer has hidden the splash.
    explicit TfrmSPlash(std::function<void()> onHidden = {}, int duracaoMs = kDuracaoMs);

    // Shows the splash centred on the screen and starts its timer.
    void mostra();

private:
    void Timer1Timer();

    QTimer Timer1;
    std::function<void()> onHidden_;
};

} // namespace velmar
