// Window mode: the Qt application with its loop, the splash, the tray icon with its menu and balloons,
// the main window and its dialogs. It is also the main-window model's view.
#pragma once

#include "QtMainLoop.h"
#include "ui/MainWindowView.h"
#include "ui/ProgramFront.h"

#include <memory>
#include <optional>

class QApplication;
class QMenu;
class QSystemTrayIcon;

namespace velmar {

class TfrmPrincipal;
class TfrmPrincipalQt;
class TfrmSPlash;

class QtFront : public ProgramFront, public MainWindowView {
public:
    struct Opcoes {
        // Whether a system tray is there; by default the desktop is asked.
        std::optional<bool> bandeja;
        // How long the splash shows.
        int splashMs = 2500;
    };

    // Creates the QApplication unless one exists (tests make their own), then shows the splash.
    QtFront();
    explicit QtFront(Opcoes opcoes);
    ~QtFront() override;

    // ProgramFront
    MainLoop& loop() override { return *loop_; }
    MainWindowView& view() override { return *this; }
    void criaJanela(TfrmPrincipal& janela, LogMemo& memo, ControleServidor servidor,
                    const std::string& caption) override;
    void linhasAnexadas(std::span<const std::string> lines) override;
    void executa() override;
    void quit() override;
    void pedidoMostrar() override;
    void fechaJanelas() override;

    // MainWindowView
    bool isVisible() override;
    void show() override;
    void hide() override;
    void bringToFront() override;
    std::optional<std::string> askPassword(const std::string& title, const std::string& prompt) override;
    void warn(const std::string& text) override;
    void balloon(const std::string& title, const std::string& text) override;
    void openBrowser(const std::string& url) override;
    void modelChanged() override;

    // The tray menu's items, in the order of the menu.
    void Abrir1Click();
    void Fecharoservidor1Click();

    QtMainLoop& qtLoop() { return *loop_; }
    TfrmPrincipalQt* janela() { return window_.get(); }
    TfrmSPlash* splash() { return splash_.get(); }
    QSystemTrayIcon* trayIcon() { return tray_.get(); }
    bool temBandeja() const { return bandeja_; }

private:
    void splashEscondido();

    std::unique_ptr<QApplication> app_; // only when this front made it
    std::unique_ptr<QtMainLoop> loop_;
    bool bandeja_;
    std::unique_ptr<TfrmSPlash> splash_;
    std::unique_ptr<TfrmPrincipalQt> window_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    TfrmPrincipal* modelo_ = nullptr;
    int imagemBandeja_ = -1;
};

} // namespace velmar
