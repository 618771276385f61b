// The main window's widgets: two tabs and a bottom bar, each control bound to the model. The model
// holds every value; the widgets show it and forward the operator's input to its handlers.
#pragma once

#include "ui/ProgramFront.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <span>

namespace velmar {

class LogMemo;
class QtMainLoop;
class TfrmPrincipal;

class TfrmPrincipalQt : public QWidget {
    Q_OBJECT
public:
    // How often the listener buttons follow the listener's state (the idle update).
    static constexpr int kIdleMs = 200;
    // Memo lines gather this long before they are drawn in one go.
    static constexpr int kMemoLoteMs = 50;

    TfrmPrincipalQt(TfrmPrincipal& modelo, LogMemo& memo, ControleServidor servidor, QtMainLoop& loop);

    // Shows the model again: controls, device list, link status.
    void atualiza();
    // Lines just appended to the memo model.
    void linhasAnexadas(std::span<const std::string> lines);
    // Draws the memo model again (after "Limpar Log").
    void recarregaMemo();
    // The idle handler: "Iniciar Servidor" and the port edit exactly while the listener is inactive.
    void ApplicationEvents1Idle();
    // Whether the close button hides the window (true) or only minimises it (no tray to come back by).
    void setFechaEsconde(bool esconde) { fechaEsconde_ = esconde; }

    // The controls, for the tray menu's owner and tests.
    QTabWidget* PageControl1;
    QLineEdit* edtPortaTCP;
    QPushButton* ButtonOpenBrowser;
    QTreeWidget* listViewDispositivos;
    QLineEdit* edtSenhaConfig;
    QCheckBox* ckProxy;
    QLabel* lbStatusProxy;
    QLabel* lbStatusMqtt;
    QLineEdit* edtprocessamento;
    QRadioButton* rbPost;
    QRadioButton* rbGet;
    QLineEdit* edtUrlBMP;
    QButtonGroup* rgCache;
    QPushButton* ButtonStop;
    QPushButton* ButtonStart;
    QListWidget* ListBoxClientes;
    QPushButton* btnLimpar;
    QLineEdit* edtSimulaTeclado;
    QPushButton* btnSimulaTecladoEnviar;
    QPlainTextEdit* MemoLog;
    QPushButton* btnCancelar;
    QPushButton* btnSalvar;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* criaAbaConfiguracao();
    QWidget* criaAbaLog();
    void mostraDispositivos();
    void ordenaColuna(int column);
    void flushMemo();
    // Runs a model handler; what it throws goes to the application-wide error handler.
    void trata(const std::function<void()>& fn);

    TfrmPrincipal& modelo_;
    LogMemo& memo_;
    ControleServidor servidor_;
    QtMainLoop& loop_;
    QStringList memoPendente_;
    QTimer memoTimer_;
    QTimer idleTimer_;
    bool fechaEsconde_ = true;
};

} // namespace velmar
