// The main window as a model: the settings the forwarding code reads, the device list, the device
// event handlers, the remote settings operations and the central-link status. Its state lives on the
// main loop; other threads reach it through invoke, or read the copy kept in step with it.
#pragma once

#include "TDispositivo.h"
#include "base/AuditTrail.h"
#include "base/Guarded.h"
#include "coordination/MainWindowLink.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmar {

class LogMemo;
class MainLoop;
class MainWindowView;
class TConfigIni;
class TControladorUSB;
class TPLCCtrl;

class TfrmPrincipal : public MainWindowLink {
public:
    // The settings controls: the working copy that "OK" commits and "Cancelar" reloads.
    struct Controles {
        std::string edtPortaTCP = "8080";
        std::string edtSenhaConfig; // a newly typed password; empty and untouched means "keep"
        bool senhaEditada = false;
        bool ckProxy = false;
        std::string edtprocessamento;
        bool rbPost = true;
        std::string edtUrlBMP;
        int rgCacheItemIndex = -1;
        std::string edtSimulaTeclado = "100";
        std::vector<std::string> ListBoxClientes;
    };

    // The central-link status shown by the tray and the status label.
    struct EstadoLink {
        int imagemBandeja = 0;
        std::string lbStatusProxy = "Não conectado ao servidor korvenhall";
        bool statusVerde = false;
        bool TimerPxyVivo = true;
    };

    // The MQTT bridge's broker connection, shown beside the central link's.
    enum class EstadoMqtt { Desligado, Desconectado, Conectado };

    // The values the forwarding code reads from any thread.
    struct Encaminhamento {
        std::string urlProcessamento;
        std::string urlBMP;
        bool post = true;
        bool proxy = false;
    };

    // memo: the log memo that "Limpar Log" empties (not owned; may be null). The settings, the
    // coordinator and the enumerator must outlive the window.
    TfrmPrincipal(MainLoop& loop, MainWindowView& view, TConfigIni& config, TPLCCtrl& plc,
                  TControladorUSB& usb, LogMemo* memo = nullptr);

    // Creation steps of the window that need the configuration: copies it into the controls.
    void carregaConfig();
    void salvaConfig();
    void carregaClientes();
    // Installs plcConectada / plcDesconectada on the enumerator.
    void ligaEventosUSB();

    // Switches the central link on or off (installed by the program; none while there is no link).
    void setOnUsoProxy(std::function<void(bool)> fn) { onUsoProxy_ = std::move(fn); }
    // Told the section of every setting atualizaIni changed (on the caller's thread; it must return at
    // once). Set before the window serves requests.
    void setOnIniAlterado(std::function<void(const std::string& secao)> fn) {
        onIniAlterado_ = std::move(fn);
    }
    // Where the settings the window's own controls change are recorded (edge "janela"); null: nowhere.
    // Set before the window shows.
    void defineAuditoria(AuditTrail* auditoria) { auditoria_ = auditoria; }
    void defineUsoProxy(bool usar);

    // Control handlers (loop thread).
    void ckProxyClick(bool checked);
    void setRgCacheItemIndex(int index); // the group's limits and its click rule
    void rgCacheClick();
    // Returns the warning shown, or empty when saved.
    std::string btnSalvarClick();
    void btnCancelarClick();
    void Abrir1Click();
    void btnLimparClick();
    void btnSimulaTecladoEnviarClick();
    void ButtonOpenBrowserClick(const std::function<void()>& iniciaServidor);

    // Device events (loop thread, or any thread for the finger module: reads the copy).
    void textoRecebido(const std::string& texto, const std::string& NumeroSerie,
                       const std::string& dispositivo);
    void textoRecebidoPLC(const std::string& texto, const std::string& NumeroSerie);
    void sensorAcionado(int nSensor, const std::string& NumeroSerie);
    void BMPRecebido(const std::string& BMP, const std::string& NumeroSerie, const std::string& dispositivo);
    void plcConectada(const std::string& NumeroSerie);
    void plcDesconectada(const std::string& NumeroSerie);

    // Central-link status (loop thread).
    void mostraIconeOK();
    void mostraIconeErro();

    // The MQTT connection (any thread): stored, and the view redrawn on the loop.
    void defineEstadoMqtt(EstadoMqtt e);
    EstadoMqtt estadoMqtt() const { return estadoMqtt_; }
    // "MQTT conectado", "MQTT desconectado", or empty while there is no bridge (any thread).
    std::string textoEstadoMqtt() const;

    // Device list (thread-safe).
    std::vector<TDispositivo> lstDispositivos() const;
    void adicionaDispositivo(const TDispositivo& d);
    void removeDispositivo(const std::string& ns);
    void atualizalistViewDispositivos();

    // MainWindowLink: called from request threads and the central callback thread.
    bool existeDispositivo(const std::string& ns) override;
    bool usaServidorCentral() override;
    std::string buscaIni(const std::string& secao, const std::string& identificador) override;
    std::string atualizaIni(const std::string& secao, const std::string& identificador,
                            const std::string& valor) override;
    std::string atualizaLinkProcessamento(const std::string& link) override;

    // The allowed-client list (thread-safe); nullopt while lstClientes.txt exists but cannot be read,
    // when every client is refused rather than everyone let in.
    std::optional<std::vector<std::string>> clientesAutorizados() const;
    // While the list cannot be read: has the loop read the file again (thread-safe, returns at once, at
    // most one re-read waiting), so a file made readable lets the clients in again.
    void releClientesIlegiveis();

    // Loop thread only.
    Controles& controles() { return controles_; }
    const EstadoLink& estadoLink() const { return estadoLink_; }
    Encaminhamento encaminhamento() const;

private:
    void sincronizaEncaminhamento();
    void audita(const std::string& operacao, std::vector<std::pair<std::string, std::string>> argumentos);

    MainLoop& loop_;
    MainWindowView& view_;
    TConfigIni& config_;
    TPLCCtrl& plc_;
    TControladorUSB& usb_;
    LogMemo* memo_;
    Controles controles_;
    EstadoLink estadoLink_;
    std::function<void(bool)> onUsoProxy_;
    std::function<void(const std::string&)> onIniAlterado_;
    std::atomic<EstadoMqtt> estadoMqtt_{EstadoMqtt::Desligado};
    AuditTrail* auditoria_ = nullptr;

    // The copy other threads read, kept in step with the controls.
    struct Copia {
        Encaminhamento encaminhamento;
        std::vector<std::string> clientes;
        bool clientesIlegiveis = false; // lstClientes.txt exists but could not be read: refuse everyone
    };
    Guarded<Copia> copia_;
    std::atomic<bool> releituraPedida_{false};
    Guarded<std::vector<TDispositivo>> dispositivos_;
};

} // namespace velmar
