// The main window's widgets.
#include "TfrmPrincipalQt.h"

#include "QtMainLoop.h"
#include "ui/LogMemo.h"
#include "ui/TListviewOO.h"
#include "ui/TfrmPrincipal.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmar {

namespace {

// Converts to QString with QString::fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Sets a line edit's text only when it differs, so the caret stays where the operator left it.
void mostraTexto(QLineEdit* edit, const std::string& text) {
    // Reading back first matters because setText puts the caret at the end even when the text is
    // the same, so a refresh would yank it out from under the operator.
    const QString value = q(text);
    if (edit->text() != value)
        edit->setText(value);
}

} // namespace

// Builds both tabs and the bottom bar, wires the buttons to the model, starts the idle timer, then
// draws the model, the memo and the button states once so the window is right before any timer
// fires. The window flags list only the title, close and maximise buttons, so the frame offers no
// minimise button of its own.
TfrmPrincipalQt::TfrmPrincipalQt(TfrmPrincipal& modelo, LogMemo& memo, ControleServidor servidor,
                                 QtMainLoop& loop)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      modelo_(modelo), memo_(memo), servidor_(std::move(servidor)), loop_(loop) {
    setObjectName("frmPrincipal");
    resize(570, 489);

    // The tabs are created before the button bar because the layout stacks them in the order they
    // are added.
    PageControl1 = new QTabWidget;
    PageControl1->addTab(criaAbaConfiguracao(), "Configuração");
    PageControl1->addTab(criaAbaLog(), "Log do Systema");
    PageControl1->setCurrentIndex(0);

    auto* barra = new QWidget;
    barra->setFixedHeight(41);
    auto* barraLayout = new QHBoxLayout(barra);
    barraLayout->addStretch();
    btnCancelar = new QPushButton("Cancelar");
    btnSalvar = new QPushButton("OK");
    barraLayout->addWidget(btnCancelar);
    barraLayout->addWidget(btnSalvar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl1);
    layout->addWidget(barra);

    // OK and Cancelar go through trata, so an exception from the model is reported to the loop's
    // error handler instead of unwinding through the Qt signal.
    connect(btnSalvar, &QPushButton::clicked, this, [this] { trata([this] { modelo_.btnSalvarClick(); }); });
    connect(btnCancelar, &QPushButton::clicked, this,
            [this] { trata([this] { modelo_.btnCancelarClick(); }); });

    // Single shot: linhasAnexadas starts it only while it is idle, so the first line of a burst
    // sets the 50 ms deadline and the lines after it join the same batch.
    memoTimer_.setSingleShot(true);
    memoTimer_.setInterval(kMemoLoteMs);
    connect(&memoTimer_, &QTimer::timeout, this, [this] { flushMemo(); });
    // Repeats every kIdleMs (200 ms) until the widget is destroyed, keeping the listener buttons
    // in step even when the listener starts or stops without a click here.
    idleTimer_.setInterval(kIdleMs);
    connect(&idleTimer_, &QTimer::timeout, this, [this] { ApplicationEvents1Idle(); });
    idleTimer_.start();

    // atualiza before recarregaMemo, and ApplicationEvents1Idle last, so the edits, the memo and
    // the enabled states are all in place before the window is first shown.
    atualiza();
    recarregaMemo();
    ApplicationEvents1Idle();
}

// Every edit or click writes the model's working copy or calls a model handler; nothing is saved
// from here.
QWidget* TfrmPrincipalQt::criaAbaConfiguracao() {
    auto* aba = new QWidget;
    auto* grid = new QGridLayout(aba);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);

    // Left: the port and the device list.
    auto* esquerda = new QVBoxLayout;
    auto* portaLinha = new QHBoxLayout;
    portaLinha->addWidget(new QLabel("Porta TCP"));
    // "8080" is only what shows until atualiza copies the model's port over it.
    edtPortaTCP = new QLineEdit("8080");
    edtPortaTCP->setFixedWidth(60);
    portaLinha->addWidget(edtPortaTCP);
    portaLinha->addStretch();
    esquerda->addLayout(portaLinha);
    ButtonOpenBrowser = new QPushButton("Abrir Navegador");
    esquerda->addWidget(ButtonOpenBrowser);
    esquerda->addWidget(new QLabel("Lista de dispositivos Conectados"));
    // Two columns, filled by mostraDispositivos and reordered by ordenaColuna; clickable headers
    // are what make sectionClicked fire.
    listViewDispositivos = new QTreeWidget;
    listViewDispositivos->setObjectName("listViewDispositivos");
    listViewDispositivos->setColumnCount(2);
    listViewDispositivos->setHeaderLabels({"Dispositivo", "Número de Série"});
    listViewDispositivos->setColumnWidth(0, 65);
    listViewDispositivos->setColumnWidth(1, 120);
    listViewDispositivos->setRootIsDecorated(false);
    listViewDispositivos->setSelectionBehavior(QAbstractItemView::SelectRows);
    listViewDispositivos->header()->setSectionsClickable(true);
    listViewDispositivos->setFixedWidth(205);
    esquerda->addWidget(listViewDispositivos, 1);
    auto* clientesTitulo = new QLabel("Lista de clientes autorizados");
    // Hidden along with its title, yet atualiza still fills it from the model's client list.
    ListBoxClientes = new QListWidget;
    clientesTitulo->hide();
    ListBoxClientes->hide();
    esquerda->addWidget(clientesTitulo);
    esquerda->addWidget(ListBoxClientes);
    grid->addLayout(esquerda, 0, 0);

    // Right: protection, central server, processing pages, cache, listener.
    auto* direita = new QVBoxLayout;
    // The minimum of five is enforced by the model when OK is pressed, not by this edit.
    auto* protecao = new QGroupBox("Proteção (Mín. 5 Caracteres)");
    auto* protecaoLayout = new QHBoxLayout(protecao);
    protecaoLayout->addWidget(new QLabel("Senha da tela deConfiguração"));
    edtSenhaConfig = new QLineEdit;
    edtSenhaConfig->setEchoMode(QLineEdit::Password);
    protecaoLayout->addWidget(edtSenhaConfig);
    direita->addWidget(protecao);

    // Bound to clicked rather than toggled, so the setChecked in atualiza never calls back into
    // the model.
    ckProxy = new QCheckBox("Usar servidor Korvenhall");
    direita->addWidget(ckProxy);
    lbStatusProxy = new QLabel;
    lbStatusProxy->setWordWrap(true);
    lbStatusProxy->setMinimumSize(321, 26);
    direita->addWidget(lbStatusProxy);
    lbStatusMqtt = new QLabel;
    lbStatusMqtt->setVisible(false);
    direita->addWidget(lbStatusMqtt);

    direita->addWidget(new QLabel("Página de Processamento "));
    edtprocessamento = new QLineEdit;
    edtprocessamento->setPlaceholderText("http://servidor.exemplo/processa.php");
    direita->addWidget(edtprocessamento);

    auto* metodo = new QGroupBox("Usar metodo");
    auto* metodoLayout = new QHBoxLayout(metodo);
    rbPost = new QRadioButton("Post");
    rbGet = new QRadioButton("Get ");
    rbPost->setChecked(true);
    metodoLayout->addWidget(rbPost);
    metodoLayout->addWidget(rbGet);
    metodoLayout->addStretch();
    direita->addWidget(metodo);

    direita->addWidget(new QLabel("Página de processamento BMP"));
    edtUrlBMP = new QLineEdit;
    direita->addWidget(edtUrlBMP);

    auto* cache = new QGroupBox("Cache dos códigos");
    auto* cacheLayout = new QHBoxLayout(cache);
    // Parented to the window, since a QButtonGroup is not a widget and no layout owns it; the ids
    // 0, 1 and 2 follow the order of the labels.
    rgCache = new QButtonGroup(this);
    int id = 0;
    for (const char* item : {"Automático", "Manual", "Desativado"}) {
        auto* radio = new QRadioButton(item);
        rgCache->addButton(radio, id++);
        cacheLayout->addWidget(radio);
    }
    cacheLayout->addStretch();
    direita->addWidget(cache);

    auto* servidorLinha = new QHBoxLayout;
    servidorLinha->addStretch();
    ButtonStop = new QPushButton("Parar Servidor");
    ButtonStart = new QPushButton("Iniciar Servidor");
    servidorLinha->addWidget(ButtonStop);
    servidorLinha->addWidget(ButtonStart);
    direita->addLayout(servidorLinha);
    direita->addStretch();
    grid->addLayout(direita, 0, 1);

    // Every edit writes the model's working copy; the model decides what happens with it.
    connect(edtPortaTCP, &QLineEdit::textEdited, this,
            [this](const QString& t) { modelo_.controles().edtPortaTCP = t.toStdString(); });
    // senhaEditada records that the operator typed here, which an unchanged password text alone
    // could not show.
    connect(edtSenhaConfig, &QLineEdit::textEdited, this, [this](const QString& t) {
        modelo_.controles().edtSenhaConfig = t.toStdString();
        modelo_.controles().senhaEditada = true;
    });
    connect(edtprocessamento, &QLineEdit::textEdited, this,
            [this](const QString& t) { modelo_.controles().edtprocessamento = t.toStdString(); });
    connect(edtUrlBMP, &QLineEdit::textEdited, this,
            [this](const QString& t) { modelo_.controles().edtUrlBMP = t.toStdString(); });
    connect(rbPost, &QRadioButton::toggled, this, [this](bool on) { modelo_.controles().rbPost = on; });
    // atualiza runs after the handler so the box and the status label show what the model made of
    // the click.
    connect(ckProxy, &QCheckBox::clicked, this, [this](bool checked) {
        trata([this, checked] { modelo_.ckProxyClick(checked); });
        atualiza();
    });
    // A click on the option already chosen goes to rgCacheClick, and any other option goes to
    // setRgCacheItemIndex; with option 1 chosen, clicking 1 again calls rgCacheClick, while
    // clicking 2 calls setRgCacheItemIndex(2).
    connect(rgCache, &QButtonGroup::idClicked, this, [this](int index) {
        trata([this, index] {
            if (modelo_.controles().rgCacheItemIndex == index)
                modelo_.rgCacheClick();
            else
                modelo_.setRgCacheItemIndex(index);
        });
    });
    // The port comes from the model's working copy, which the edit's textEdited keeps current.
    // ApplicationEvents1Idle runs at once so the buttons flip without waiting up to 200 ms for the
    // timer.
    connect(ButtonStart, &QPushButton::clicked, this, [this] {
        trata([this] { servidor_.inicia(modelo_.controles().edtPortaTCP); });
        ApplicationEvents1Idle();
    });
    connect(ButtonStop, &QPushButton::clicked, this, [this] {
        trata([this] { servidor_.para(); });
        ApplicationEvents1Idle();
    });
    // The model receives a way to start the listener on the current port, so it can start it
    // before opening the page.
    connect(ButtonOpenBrowser, &QPushButton::clicked, this, [this] {
        trata([this] {
            modelo_.ButtonOpenBrowserClick([this] { servidor_.inicia(modelo_.controles().edtPortaTCP); });
        });
        ApplicationEvents1Idle();
    });
    // Wired to the header, not the tree, so a click on a column title sorts the rows and nothing
    // else.
    connect(listViewDispositivos->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ordenaColuna(column); });
    return aba;
}

// A fixed-height top panel holds the clear button and the keyboard simulation; the memo below
// takes all of the remaining height.
QWidget* TfrmPrincipalQt::criaAbaLog() {
    auto* aba = new QWidget;
    auto* layout = new QVBoxLayout(aba);

    auto* painel = new QWidget;
    painel->setFixedHeight(81);
    auto* painelLayout = new QHBoxLayout(painel);
    painelLayout->setContentsMargins(0, 0, 0, 0);
    btnLimpar = new QPushButton("Limpar Log");
    painelLayout->addWidget(btnLimpar, 0, Qt::AlignVCenter);
    auto* simula = new QGroupBox("Simular envio de teclado");
    auto* simulaLayout = new QHBoxLayout(simula);
    simulaLayout->addWidget(new QLabel("Teclas digitadas"));
    // "100" is replaced by the model's value at the first atualiza.
    edtSimulaTeclado = new QLineEdit("100");
    simulaLayout->addWidget(edtSimulaTeclado);
    btnSimulaTecladoEnviar = new QPushButton("Enviar ");
    simulaLayout->addWidget(btnSimulaTecladoEnviar);
    painelLayout->addWidget(simula, 1);
    layout->addWidget(painel);

    // Read-only with undo off, since the text only ever comes from the log model and keeping an
    // undo stack for it would only cost memory.
    MemoLog = new QPlainTextEdit;
    MemoLog->setObjectName("MemoLog");
    MemoLog->setReadOnly(true);
    MemoLog->setUndoRedoEnabled(false);
    // Long lines wrap, so every line's counter and date stay in sight.
    MemoLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The widget keeps no more lines than the model does.
    MemoLog->setMaximumBlockCount(static_cast<int>(LogMemo::kMaxLinhas));
    // Stretch factor 1 gives the memo all the height the fixed 81-pixel panel leaves.
    layout->addWidget(MemoLog, 1);

    // recarregaMemo redraws from the model just emptied, which also drops any lines still waiting
    // for the batch timer.
    connect(btnLimpar, &QPushButton::clicked, this, [this] {
        trata([this] { modelo_.btnLimparClick(); });
        recarregaMemo();
    });
    connect(edtSimulaTeclado, &QLineEdit::textEdited, this,
            [this](const QString& t) { modelo_.controles().edtSimulaTeclado = t.toStdString(); });
    connect(btnSimulaTecladoEnviar, &QPushButton::clicked, this,
            [this] { trata([this] { modelo_.btnSimulaTecladoEnviarClick(); }); });
    return aba;
}

// Every model handler called from a signal goes through here, so no exception reaches Qt's event
// dispatch.
void TfrmPrincipalQt::trata(const std::function<void()>& fn) {
    loop_.protegido(fn);
}

// Copies every control value, the link states, the client list and the device list from the model
// into the widgets; it is safe to call at any time because unchanged edits are left alone.
void TfrmPrincipalQt::atualiza() {
    const TfrmPrincipal::Controles& c = modelo_.controles();
    mostraTexto(edtPortaTCP, c.edtPortaTCP);
    mostraTexto(edtSenhaConfig, c.edtSenhaConfig);
    mostraTexto(edtprocessamento, c.edtprocessamento);
    mostraTexto(edtUrlBMP, c.edtUrlBMP);
    mostraTexto(edtSimulaTeclado, c.edtSimulaTeclado);
    ckProxy->setChecked(c.ckProxy);
    {
        // Blocking rbPost's signals keeps its toggled handler from writing the value being
        // displayed back into the working copy; only rbPost's toggled is connected, and it fires
        // whichever button is checked.
        const QSignalBlocker blockPost(rbPost);
        const QSignalBlocker blockGet(rbGet);
        (c.rbPost ? rbPost : rbGet)->setChecked(true);
    }
    // button() returns null for an id without a button, for example -1; an exclusive group cannot
    // uncheck its last checked button, so exclusivity is lifted while every button is cleared and
    // then restored.
    if (QAbstractButton* item = rgCache->button(c.rgCacheItemIndex)) {
        item->setChecked(true);
    } else {
        rgCache->setExclusive(false);
        for (QAbstractButton* b : rgCache->buttons())
            b->setChecked(false);
        rgCache->setExclusive(true);
    }
    const TfrmPrincipal::EstadoLink& link = modelo_.estadoLink();
    lbStatusProxy->setText(q(link.lbStatusProxy));
    lbStatusProxy->setStyleSheet(link.statusVerde ? "color: green" : "color: red");
    // Shown only while the program has an MQTT bridge.
    lbStatusMqtt->setText(q(modelo_.textoEstadoMqtt()));
    // Green only when connected; every other state is red, and Desligado also hides the label.
    lbStatusMqtt->setStyleSheet(modelo_.estadoMqtt() == TfrmPrincipal::EstadoMqtt::Conectado ? "color: green"
                                                                                             : "color: red");
    lbStatusMqtt->setVisible(modelo_.estadoMqtt() != TfrmPrincipal::EstadoMqtt::Desligado);
    // Cleared and refilled on each call, so a client removed from the model leaves the list too.
    ListBoxClientes->clear();
    for (const auto& cliente : c.ListBoxClientes)
        ListBoxClientes->addItem(q(cliente));
    mostraDispositivos();
}

// Redraws the rows in the model's order, so a sort made by a header click lasts only until the
// next atualiza.
void TfrmPrincipalQt::mostraDispositivos() {
    listViewDispositivos->clear();
    for (const TDispositivo& d : modelo_.lstDispositivos())
        listViewDispositivos->addTopLevelItem(new QTreeWidgetItem({q(d.dispositivo), q(d.ns)}));
}

// Reads the rows back from the tree, sorts them with TListviewOO::ordena for the clicked column
// and rebuilds the tree in that order; the model's device list itself is left as it was.
void TfrmPrincipalQt::ordenaColuna(int column) {
    std::vector<TListviewOO::Row> rows;
    for (int i = 0; i < listViewDispositivos->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = listViewDispositivos->topLevelItem(i);
        rows.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
    }
    TListviewOO::ordena(rows, column);
    listViewDispositivos->clear();
    for (const auto& row : rows)
        listViewDispositivos->addTopLevelItem(new QTreeWidgetItem({q(row[0]), q(row[1])}));
}

// Queues the lines as QStrings and leaves the drawing to the batch timer, so a burst from the log
// does not redraw the memo line by line.
void TfrmPrincipalQt::linhasAnexadas(std::span<const std::string> lines) {
    for (const auto& line : lines)
        memoPendente_.append(q(line));
    // The model keeps the newest lines only; so does the widget's queue.
    const auto max = static_cast<qsizetype>(LogMemo::kMaxLinhas);
    // Drops the oldest queued lines; with kMaxLinhas + 3 queued, the first 3 go, since the
    // widget's block limit would discard them at once anyway.
    if (memoPendente_.size() > max)
        memoPendente_.remove(0, memoPendente_.size() - max);
    if (!memoTimer_.isActive())
        memoTimer_.start();
}

// Called by the single-shot timer; an empty queue does nothing.
void TfrmPrincipalQt::flushMemo() {
    if (memoPendente_.isEmpty())
        return;
    // One insertion per batch: a burst of thousands of lines costs one layout pass.
    MemoLog->appendPlainText(memoPendente_.join('\n'));
    memoPendente_.clear();
}

// Stopping the timer and clearing the queue come first: the queued lines are already among the
// model's lines being drawn, and a later flush would print them twice.
void TfrmPrincipalQt::recarregaMemo() {
    memoTimer_.stop();
    memoPendente_.clear();
    QStringList all;
    // Reserves for the whole model so the list grows without reallocating.
    all.reserve(static_cast<qsizetype>(memo_.lines().size()));
    for (const auto& line : memo_.lines())
        all.append(q(line));
    MemoLog->setPlainText(all.join('\n'));
}

// An empty ativo callback counts as inactive, so the buttons then offer a start. Start and the
// port edit are enabled exactly when Stop is not.
void TfrmPrincipalQt::ApplicationEvents1Idle() {
    const bool ativo = servidor_.ativo && servidor_.ativo();
    ButtonStart->setEnabled(!ativo);
    edtPortaTCP->setEnabled(!ativo);
    ButtonStop->setEnabled(ativo);
}

// The event is ignored so Qt keeps the window alive; with a tray it hides and can be reopened from
// there, without one it is only minimised.
void TfrmPrincipalQt::closeEvent(QCloseEvent* event) {
    // Closing never ends the program: the window goes away and the server keeps serving.
    event->ignore();
    if (fechaEsconde_)
        hide();
    else
        showMinimized();
}

} // namespace velmar
