/*
 * Builds the whole window stack on a temporary data folder, with a simulated HID library standing
 * in for the devices and a local HTTP listener for the server buttons, and drives it through real
 * clicks and typing. Each test writes settings to the ini first, then cria builds the front,
 * devices, model and window in dependency order; TearDown stops the loop before joining the log
 * thread and tears the rest down in the reverse order. Modal dialogs are answered by
 * respondeDialogo from inside their own event loops.
 */
#include "ui_qt/TfrmPrincipalQt.h"
#include "base/OperatorLog.h"
#include "base/TThreadLog.h"
#include "config/DataFolder.h"
#include "config/TConfigIni.h"
#include "coordination/TPLCCtrl.h"
#include "device/TControladorUSB.h"
#include "device/hid/SimulatedHidLibrary.h"
#include "http/HttpListener.h"
#include "records/TdmCache.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"
#include "ui/LogMemo.h"
#include "ui/TfrmPrincipal.h"
#include "ui_qt/QtFront.h"
#include "ui_qt/TfrmSPlash.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace velmar;
using namespace std::chrono_literals;

// Catches the URLs "Abrir Navegador" hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Filled by open, which QDesktopServices calls for http URLs once it is registered as the
    // handler.
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

namespace {

// Same pumping as in the loop tests, with a 10 s default because these tests wait on devices, the
// log thread and the listener.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (pred())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

// Answers the next modal dialog of type T with fn, from inside its own event loop.
template <typename T>
void respondeDialogo(std::function<void(T*)> fn) {
    // A modal dialog's exec blocks the test thread, so a 10 ms timer polls for it from inside that
    // dialog's event loop. The timer is stopped and queued for deletion before fn runs, since fn
    // closes the dialog and may register a further responder.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, fn] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            fn(dialog);
        }
    });
    poll->start();
}

std::string texto(const QLineEdit* e) {
    return e->text().toStdString();
}

// The listener answers every request with body "ok", which the port tests read back through a
// client.
struct ServidorTeste {
    HttpListener listener{[](const WebRequest&) {
        WebReply r;
        r.body = "ok";
        return r;
    }};
    std::vector<std::string> portas; // the port texts "Iniciar Servidor" was given
    std::string erro;
};

struct QtWindowTest : ::testing::Test {
    velmar::testing::TempFolder tmp{"janela-qt"};
    fs::path dir = tmp.path();
    std::shared_ptr<SimulatedHidLibrary> sim = std::make_shared<SimulatedHidLibrary>();
    std::unique_ptr<QtFront> front;
    LogMemo memo;
    std::unique_ptr<TConfigIni> config;
    std::unique_ptr<TdmCache> cache;
    std::unique_ptr<TControladorUSB> usb;
    std::unique_ptr<TPLCCtrl> plc;
    std::unique_ptr<TfrmPrincipal> janela;
    std::unique_ptr<TThreadLog> logThread;
    ServidorTeste servidor;

    // The data-folder override comes first so the ini path and the cache folder land in the
    // temporary folder. The port is "0", and COMANDO_TECLADO is the text the tests later expect in
    // edtprocessamento.
    void SetUp() override {
        setPastaDadosOverride(dir.string());
        config = std::make_unique<TConfigIni>(TConfigIni::caminhoIni());
        cache = std::make_unique<TdmCache>(pastaPrograma());
        config->setUsarProxy(false);
        config->escrever("CONFIG", "COMANDO_TECLADO", "http://127.0.0.1:1/nada");
        config->escrever("CONFIG", "PORTA_TCP", "0");
    }
    // Each test chooses whether there is a tray.
    void cria(QtFront::Opcoes opcoes = {.bandeja = true, .splashMs = 50}) {
        // The front comes first because the USB controller and the model both take its loop; the
        // memo's appends are then forwarded to the window.
        front = std::make_unique<QtFront>(opcoes);
        usb = std::make_unique<TControladorUSB>(front->loop(), sim);
        plc = std::make_unique<TPLCCtrl>(*config, *cache, *usb);
        janela = std::make_unique<TfrmPrincipal>(front->loop(), front->view(), *config, *plc, *usb, &memo);
        plc->defineJanelaPrincipal(janela.get());
        memo.setOnAppend([this](std::span<const std::string> lines) { front->linhasAnexadas(lines); });
        // The server controls record each port text they receive and start or stop the test
        // listener, so the tests can see which port the window passed.
        ControleServidor controle;
        controle.inicia = [this](const std::string& porta) {
            servidor.portas.push_back(porta);
            return servidor.listener.start(std::stoi(porta), servidor.erro);
        };
        controle.para = [this] { servidor.listener.stop(); };
        controle.ativo = [this] { return servidor.listener.isActive(); };
        // The window exists before the log thread starts and before carregaConfig, so the first
        // log lines and the loaded settings both have a window to reach.
        front->criaJanela(*janela, memo, controle, "Korvenhall - Velmar vr.:teste");
        logThread = std::make_unique<TThreadLog>(memo, front->loop());
        logThread->start();
        setLogSink(logThread.get());
        janela->carregaConfig();
        janela->ligaEventosUSB();
    }
    void TearDown() override {
        if (front) {
            // Stopping the loop first releases any thread blocked in invoke, so the log thread can
            // be joined after it without a hang.
            front->qtLoop().stop();
            logThread->stopAndJoin();
            setLogSink(nullptr);
            // The controller forgets the model before either is destroyed.
            plc->defineJanelaPrincipal(nullptr);
            plc.reset();
            usb.reset();
            servidor.listener.stop();
            front->fechaJanelas();
            logThread.reset();
            janela.reset();
            front.reset();
        }
        cache.reset();
        config.reset();
        setPastaDadosOverride("");
    }
    TfrmPrincipalQt& w() { return *front->janela(); }
    // Opens the window as the tray's "open" entry would; no password is configured here, so no
    // dialog appears.
    void abre() {
        front->Abrir1Click();
        ASSERT_TRUE(pumpUntil([&] { return w().isVisible(); }));
    }
    std::vector<std::pair<std::string, std::string>> linhasLista() {
        std::vector<std::pair<std::string, std::string>> rows;
        for (int i = 0; i < w().listViewDispositivos->topLevelItemCount(); ++i) {
            const auto* item = w().listViewDispositivos->topLevelItem(i);
            rows.emplace_back(item->text(0).toStdString(), item->text(1).toStdString());
        }
        return rows;
    }
};

} // namespace

// USAR_METODO_POST "0" must check Get, and CACHE "2" the third cache option, "Desativado".
TEST_F(QtWindowTest, WindowShowsTheTextsAndTheSettings) {
    config->escrever("CONFIG", "COMANDO_BMP", "http://127.0.0.1:1/bmp");
    config->escrever("CONFIG", "USAR_METODO_POST", "0");
    config->escrever("CONFIG", "CACHE", "2");
    cria();
    abre();
    EXPECT_EQ(w().windowTitle(), "Korvenhall - Velmar vr.:teste");
    EXPECT_EQ(w().PageControl1->tabText(0), "Configuração");
    EXPECT_EQ(w().PageControl1->tabText(1), "Log do Systema");
    EXPECT_EQ(w().PageControl1->currentIndex(), 0);
    EXPECT_EQ(w().listViewDispositivos->headerItem()->text(1), "Número de Série");
    EXPECT_EQ(w().edtSenhaConfig->echoMode(), QLineEdit::Password);
    EXPECT_EQ(texto(w().edtprocessamento), "http://127.0.0.1:1/nada");
    EXPECT_EQ(texto(w().edtUrlBMP), "http://127.0.0.1:1/bmp");
    EXPECT_TRUE(w().rbGet->isChecked());
    EXPECT_EQ(w().rgCache->checkedId(), 2);
    EXPECT_EQ(w().lbStatusProxy->text(), "Não conectado ao servidor korvenhall");
    EXPECT_EQ(texto(w().edtSimulaTeclado), "100");
    EXPECT_FALSE(w().ListBoxClientes->isVisible());
}

TEST_F(QtWindowTest, OkWithAShortPasswordWarnsAndWritesNothing) {
    cria();
    abre();
    // "abc" is 3 characters, below the minimum of 5, so OK warns and neither the password nor the
    // edited page is written.
    QTest::keyClicks(w().edtSenhaConfig, "abc");
    w().edtprocessamento->clear();
    QTest::keyClicks(w().edtprocessamento, "http://127.0.0.1:2/outra");
    QString aviso;
    respondeDialogo<QMessageBox>([&](QMessageBox* box) {
        aviso = box->text();
        box->accept();
    });
    QTest::mouseClick(w().btnSalvar, Qt::LeftButton);
    EXPECT_EQ(aviso.toStdString(),
              "A senha CONFIGURAÇÃO deve conter 0 caracteres (desativado) ou mínimo de 5 "
              "caracters (ativado)");
    EXPECT_TRUE(w().isVisible()); // stays open with the edits untouched
    EXPECT_EQ(texto(w().edtSenhaConfig), "abc");
    EXPECT_EQ(texto(w().edtprocessamento), "http://127.0.0.1:2/outra");
    EXPECT_FALSE(config->temSenhaConfig());
    EXPECT_EQ(config->urlProcessamento(), "http://127.0.0.1:1/nada");

    // Five characters: saved, the window hides, and opening asks for the password from now on.
    QTest::keyClicks(w().edtSenhaConfig, "de");
    QTest::mouseClick(w().btnSalvar, Qt::LeftButton);
    EXPECT_FALSE(w().isVisible());
    EXPECT_TRUE(config->temSenhaConfig());
    EXPECT_EQ(config->urlProcessamento(), "http://127.0.0.1:2/outra");
}

TEST_F(QtWindowTest, OpeningWithAPasswordAsksMaskedAndRefusesAWrongOne) {
    config->setSenhaConfig("segredo");
    cria();
    struct Caso {
        std::optional<QString> typed; // nullopt: cancel
        bool opens;
    };
    // A wrong password, a cancel, then the right one; each run opens the input dialog again
    // because no case before the last one opened the window.
    for (const Caso& caso : {Caso{"errada", false}, Caso{std::nullopt, false}, Caso{"segredo", true}}) {
        QString title, label, aviso;
        bool masked = false;
        respondeDialogo<QInputDialog>([&](QInputDialog* d) {
            title = d->windowTitle();
            label = d->labelText();
            masked = d->textEchoMode() == QLineEdit::Password;
            if (!caso.opens)
                respondeDialogo<QMessageBox>([&](QMessageBox* box) {
                    aviso = box->text();
                    box->accept();
                });
            if (!caso.typed) {
                d->reject();
                return;
            }
            d->setTextValue(*caso.typed);
            d->accept();
        });
        // Returns only after the dialog and any warning have been answered by the responders.
        front->Abrir1Click();
        EXPECT_EQ(title.toStdString(),
                  "Para acessar as configurações é necessário digitar a senha de acesso");
        EXPECT_EQ(label, "Senha Config");
        EXPECT_TRUE(masked);
        if (caso.opens) {
            EXPECT_TRUE(w().isVisible());
        } else {
            EXPECT_FALSE(w().isVisible());
            EXPECT_EQ(aviso.toStdString(), "Senha incorreta, acesso negado");
        }
    }
}

TEST_F(QtWindowTest, CancelReloadsAndHidesTheCacheGroupWritesAtOnce) {
    cria();
    abre();
    w().edtprocessamento->clear();
    QTest::keyClicks(w().edtprocessamento, "http://descartada/");
    // The cache option is written to the ini on the click itself, and Cancelar does not undo it.
    QTest::mouseClick(w().rgCache->button(1), Qt::LeftButton);
    EXPECT_EQ(config->CacheTipo(), 1); // no "OK" needed
    // Cancelar reloads the working copy from the ini, so the discarded text is gone from both the
    // edit and the model.
    QTest::mouseClick(w().btnCancelar, Qt::LeftButton);
    EXPECT_FALSE(w().isVisible());
    EXPECT_EQ(texto(w().edtprocessamento), "http://127.0.0.1:1/nada");
    EXPECT_EQ(janela->controles().edtprocessamento, "http://127.0.0.1:1/nada");
    EXPECT_EQ(w().rgCache->checkedId(), 1);
}

TEST_F(QtWindowTest, CloseButtonHidesAndTheProxyBoxWritesAtOnce) {
    cria();
    abre();
    // on the box itself: the check box's row is wider than its text
    QTest::mouseClick(w().ckProxy, Qt::LeftButton, {}, QPoint(6, w().ckProxy->height() / 2));
    EXPECT_TRUE(config->usarProxy());
    EXPECT_TRUE(janela->usaServidorCentral());
    w().close();
    EXPECT_FALSE(w().isVisible());
    EXPECT_TRUE(front->janela() != nullptr); // hidden, not destroyed
}

TEST_F(QtWindowTest, LogLinesReachTheMemoInBurstsAndLimparEmptiesIt) {
    cria();
    // 10000 lines written through the log thread; the memo then holds at most kMaxLinhas of them,
    // and the widget must hold the same ones.
    for (int i = 0; i < 10000; ++i)
        escreveLog("linha " + std::to_string(i));
    ASSERT_TRUE(pumpUntil([&] { return w().MemoLog->document()->lastBlock().text().endsWith("linha 9999"); }))
        << w().MemoLog->document()->blockCount();
    // every line once, in order, none lost between the model and the widget
    ASSERT_EQ(static_cast<std::size_t>(w().MemoLog->document()->blockCount()), memo.lines().size());
    for (std::size_t i = 0; i < memo.lines().size(); ++i)
        ASSERT_EQ(w().MemoLog->document()->findBlockByNumber(static_cast<int>(i)).text().toStdString(),
                  memo.lines()[i]);
    EXPECT_TRUE(w().MemoLog->isReadOnly());

    abre();
    w().PageControl1->setCurrentIndex(1);
    QTest::mouseClick(w().btnLimpar, Qt::LeftButton);
    EXPECT_TRUE(memo.lines().empty());
    EXPECT_TRUE(w().MemoLog->toPlainText().isEmpty());
    escreveLog("depois de limpar");
    ASSERT_TRUE(pumpUntil([&] { return w().MemoLog->toPlainText().contains("depois de limpar"); }));
    // One block: the clear removed every earlier line, and the batched flush added only the new
    // one.
    EXPECT_EQ(w().MemoLog->document()->blockCount(), 1);
}

TEST_F(QtWindowTest, PluggedControllerAppearsInTheListAndGoesWhenUnplugged) {
    cria();
    abre();
    // "…1234" was plugged first, so it is listed first; sorting the serial column by value then
    // puts "…0009" on top.
    const std::string a = "0000000000001234", b = "0000000000000009";
    sim->plugController(a);
    sim->plugController(b);
    ASSERT_TRUE(pumpUntil([&] { return linhasLista().size() == 2; }));
    EXPECT_EQ(linhasLista()[0], std::make_pair(std::string("plc"), a));
    EXPECT_EQ(linhasLista()[1], std::make_pair(std::string("plc"), b));

    // a header click sorts by the model's rule (serial numbers by value)
    w().listViewDispositivos->header()->sectionClicked(1);
    EXPECT_EQ(linhasLista()[0].second, b);

    sim->unplug(sim->controllerHandle(b));
    ASSERT_TRUE(pumpUntil([&] { return linhasLista().size() == 1; }));
    EXPECT_EQ(linhasLista()[0].second, a);
    sim->unplug(sim->controllerHandle(a));
    ASSERT_TRUE(pumpUntil([&] { return linhasLista().empty(); }));
}

TEST_F(QtWindowTest, StopThenStartReusesTheEditedPortAndButtonsFollowTheListener) {
    cria();
    abre();
    QTest::mouseClick(w().ButtonStart, Qt::LeftButton);
    ASSERT_TRUE(servidor.listener.isActive()) << servidor.portas.size() << " " << servidor.erro;
    // Called directly so the enabled states are checked now, not after the next 200 ms tick.
    w().ApplicationEvents1Idle();
    EXPECT_FALSE(w().ButtonStart->isEnabled());
    EXPECT_FALSE(w().edtPortaTCP->isEnabled());
    EXPECT_TRUE(w().ButtonStop->isEnabled());

    QTest::mouseClick(w().ButtonStop, Qt::LeftButton);
    EXPECT_FALSE(servidor.listener.isActive());
    // Stop already calls the idle update; pumping only waits until the enabled states show it.
    ASSERT_TRUE(pumpUntil([&] { return w().edtPortaTCP->isEnabled(); }));
    EXPECT_FALSE(w().ButtonStop->isEnabled());

    // a free port, typed into the edit box (held for the listener, which may take it over)
    const velmar::testing::ReservedPort reservada;
    const int livre = reservada.port();
    // selectAll makes the typed number replace the old port instead of being added to it.
    w().edtPortaTCP->selectAll();
    QTest::keyClicks(w().edtPortaTCP, QString::number(livre));
    QTest::mouseClick(w().ButtonStart, Qt::LeftButton);
    ASSERT_TRUE(servidor.listener.isActive()) << servidor.portas.back() << " " << servidor.erro;
    EXPECT_EQ(servidor.portas.back(), std::to_string(livre));
    EXPECT_EQ(servidor.listener.port(), livre);
    velmar::testing::TestClient client("127.0.0.1", livre);
    const auto reply = client.Get("/");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "ok");
}

TEST_F(QtWindowTest, AbrirNavegadorStartsTheListenerAndOpensLocalhost) {
    cria();
    abre();
    UrlCatcher catcher;
    // The catcher takes over the http scheme so no browser is launched; it is unregistered right
    // after the click.
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    w().edtPortaTCP->selectAll();
    const velmar::testing::ReservedPort reservada;
    const int livre = reservada.port();
    QTest::keyClicks(w().edtPortaTCP, QString::number(livre));
    QTest::mouseClick(w().ButtonOpenBrowser, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("http");
    EXPECT_TRUE(servidor.listener.isActive());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toString().toStdString(), "http://localhost:" + std::to_string(livre));
}

TEST_F(QtWindowTest, LinkStatusShowsInTheLabelAndTheTrayImage) {
    cria();
    // The tray image before any status change, to be compared with later images.
    const QImage antes = front->trayIcon()->icon().pixmap(16, 16).toImage();
    // invoke called from the loop thread runs at once, so the labels and the tray can be checked
    // on the next line.
    ASSERT_TRUE(front->loop().invoke([&] { janela->mostraIconeErro(); }));
    EXPECT_EQ(w().lbStatusProxy->text(), "Não conectado ao servidor korvenhall");
    EXPECT_TRUE(w().lbStatusProxy->styleSheet().contains("red"));
    EXPECT_NE(front->trayIcon()->icon().pixmap(16, 16).toImage(), antes);
    EXPECT_EQ(front->trayIcon()->toolTip(), "PLC");
    ASSERT_TRUE(front->loop().invoke([&] { janela->mostraIconeOK(); }));
    EXPECT_EQ(front->trayIcon()->icon().pixmap(16, 16).toImage(), antes);
    EXPECT_TRUE(w().lbStatusProxy->text().isEmpty()); // link not in use
}

TEST_F(QtWindowTest, SplashHidesAndWithoutATrayTheWindowStaysOpen) {
    // No tray: once the splash hides, the window opens and logs that there is no tray.
    cria({.bandeja = false, .splashMs = 50});
    EXPECT_TRUE(front->splash()->isVisible());
    EXPECT_EQ(front->splash()->size(), QSize(325, 171));
    ASSERT_TRUE(pumpUntil([&] { return !front->splash()->isVisible(); }));
    ASSERT_TRUE(pumpUntil([&] { return w().isVisible(); }));
    EXPECT_TRUE(pumpUntil([&] { return w().MemoLog->toPlainText().contains("Sem bandeja do sistema"); }));
    // and closing it only minimises: there is no tray to bring it back
    w().close();
    // Still visible after close, since the window only minimises when there is no tray to bring it
    // back.
    EXPECT_TRUE(w().isVisible());
}

TEST_F(QtWindowTest, WithATrayTheWindowStaysHiddenAfterTheSplash) {
    cria({.bandeja = true, .splashMs = 50});
    ASSERT_TRUE(pumpUntil([&] { return !front->splash()->isVisible(); }));
    // Pumps for 100 ms after the splash so a late show would have time to appear.
    QTest::qWait(100);
    EXPECT_FALSE(w().isVisible());
    // a second start of the program asks for the window
    front->pedidoMostrar();
    EXPECT_TRUE(pumpUntil([&] { return w().isVisible(); }));
}

#include "TfrmPrincipalQtTest.moc"
