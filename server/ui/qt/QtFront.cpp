// Window mode.
#include "QtFront.h"

#include "ImagensPrograma.h"
#include "TfrmPrincipalQt.h"
#include "TfrmSPlash.h"
#include "base/OperatorLog.h"
#include "ui/TfrmPrincipal.h"

#include <QApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QUrl>

namespace velmar {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// QApplication keeps references to these for its whole life.
int argcPrograma = 1;
char nomePrograma[] = "velmarsrv";
char* argvPrograma[] = {nomePrograma, nullptr};

} // namespace

QtFront::QtFront() : QtFront(Opcoes{}) {}

QtFront::QtFront(Opcoes opcoes) {
    // When tests made the application, app_ stays empty and this front never destroys that
    // application.
    if (!QApplication::instance())
        app_ = std::make_unique<QApplication>(argcPrograma, argvPrograma);
    QApplication::setApplicationName("VelmarSrv");
    // Closing the main window hides it; only "Fechar o servidor" (or a signal) ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(QFont("DejaVu Sans", 8));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(iconeProduto(48))));
    loop_ = std::make_unique<QtMainLoop>();
    loop_->setErrorHandler([](const std::string& message) { escreveLogCru(message); });
    // bandeja_ decides both whether closing the window hides it and whether the tray icon is
    // shown.
    bandeja_ = opcoes.bandeja.value_or(QSystemTrayIcon::isSystemTrayAvailable());

    // The splash calls back when it hides; if the window has not been made by then,
    // splashEscondido does nothing.
    splash_ = std::make_unique<TfrmSPlash>([this] { splashEscondido(); }, opcoes.splashMs);
    splash_->mostra();
}

QtFront::~QtFront() {
    // The windows go before the loop, since the main window was given a reference to it.
    fechaJanelas();
    loop_.reset();
}

void QtFront::criaJanela(TfrmPrincipal& janela, LogMemo& memo, ControleServidor servidor,
                         const std::string& caption) {
    modelo_ = &janela;
    window_ = std::make_unique<TfrmPrincipalQt>(janela, memo, std::move(servidor), *loop_);
    window_->setWindowTitle(q(caption));
    // Closing hides the window only when a tray exists to open it again.
    window_->setFechaEsconde(bandeja_);

    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_->addAction("Abrir"), &QAction::triggered, [this] { Abrir1Click(); });
    menu_->addSeparator();
    QObject::connect(menu_->addAction("Fechar o servidor"), &QAction::triggered,
                     [this] { Fecharoservidor1Click(); });
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip("PLC");
    tray_->setContextMenu(menu_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            Abrir1Click();
    });
    // imagemBandeja_ starts at -1, so this first call always sets the tray icon, whatever index
    // the model holds.
    modelChanged();
    if (bandeja_)
        tray_->show();
}

void QtFront::splashEscondido() {
    if (bandeja_ || !window_)
        return;
    // No tray to open the window from: the window itself stays on screen.
    escreveLog("Sem bandeja do sistema nesta area de trabalho: a janela principal fica aberta");
    show();
}

void QtFront::Abrir1Click() {
    // The model's own handler runs through the loop's protegido wrapper.
    if (modelo_)
        loop_->protegido([this] { modelo_->Abrir1Click(); });
}

void QtFront::Fecharoservidor1Click() {
    // The program runs the shutdown order once the loop has returned.
    quit();
}

void QtFront::linhasAnexadas(std::span<const std::string> lines) {
    if (window_)
        window_->linhasAnexadas(lines);
}

void QtFront::executa() {
    loop_->run();
}

void QtFront::quit() {
    loop_->quit();
}

void QtFront::pedidoMostrar() {
    // window_ is checked when the task runs, as fechaJanelas may have reset it after the task was
    // posted.
    loop_->post([this] {
        if (!window_)
            return;
        if (window_->isMinimized())
            window_->showNormal();
        Abrir1Click();
    });
}

void QtFront::fechaJanelas() {
    // The tray goes before the menu it was given as context menu, and modelo_ is cleared so later
    // menu or model-change calls touch no model.
    if (tray_)
        tray_->hide();
    tray_.reset();
    menu_.reset();
    window_.reset();
    splash_.reset();
    modelo_ = nullptr;
}

bool QtFront::isVisible() {
    // A minimized window counts as not visible.
    return window_ && window_->isVisible() && !window_->isMinimized();
}

void QtFront::show() {
    if (!window_)
        return;
    window_->atualiza();
    window_->showNormal();
    bringToFront();
}

void QtFront::hide() {
    if (window_)
        window_->hide();
}

void QtFront::bringToFront() {
    if (!window_)
        return;
    if (window_->isMinimized())
        window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

std::optional<std::string> QtFront::askPassword(const std::string& title, const std::string& prompt) {
    QInputDialog dialog;
    dialog.setObjectName("dlgSenha");
    dialog.setWindowTitle(q(title));
    dialog.setLabelText(q(prompt));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setTextValue(QString());
    // Cancel gives nullopt, while accepting an empty field gives an empty string, so the caller
    // can tell the two apart.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue().toStdString();
}

void QtFront::warn(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, "Aviso", q(text), QMessageBox::Ok,
                    window_ && window_->isVisible() ? window_.get() : nullptr);
    box.setObjectName("dlgAviso");
    box.exec();
}

void QtFront::balloon(const std::string& title, const std::string& text) {
    // Nothing is shown or logged when both parts are empty.
    if (title.empty() && text.empty())
        return;
    if (bandeja_ && tray_) {
        tray_->showMessage(q(title), q(text), QSystemTrayIcon::Information);
        return;
    }
    // Without a tray the message would be lost: it goes to the log instead.
    escreveLog(title + " " + text);
}

void QtFront::openBrowser(const std::string& url) {
    QDesktopServices::openUrl(QUrl(q(url)));
}

void QtFront::modelChanged() {
    // Calls from other threads are re-posted to the loop, where this same method then runs.
    if (!loop_->isLoopThread()) {
        loop_->post([this] { modelChanged(); });
        return;
    }
    if (window_)
        window_->atualiza();
    // The icon is rebuilt only when the model's index differs from the one last drawn.
    if (tray_ && modelo_ && modelo_->estadoLink().imagemBandeja != imagemBandeja_) {
        imagemBandeja_ = modelo_->estadoLink().imagemBandeja;
        tray_->setIcon(QIcon(imagemBandeja(imagemBandeja_)));
    }
}

} // namespace velmar
