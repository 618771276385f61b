// One plugged controller: builds its output reports, decodes its input reports, raises its events.
#pragma once

#include "base/CriticalSection.h"
#include "base/Guarded.h"
#include "hid/HidLibrary.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace velmar {

class TControladorUSB;
class TThreadComandoPLC;

class TVelmar {
public:
    // Event types. Sender is the object raising the event, NumeroSerie the serial number it drives.
    // They run on the main loop inside the read cycle, with the enumerator's locks and sinalLeitura
    // held: a handler must not wait for another thread that could need those locks, and must not
    // destroy a TVelmar.
    using TOnTeclaPressionada =
        std::function<void(TVelmar& Sender, const std::string& tecla, const std::string& NumeroSerie)>;
    using TOnTextoRecebido =
        std::function<void(TVelmar& Sender, const std::string& texto, const std::string& NumeroSerie)>;
    using TOnSensorAcionado =
        std::function<void(TVelmar& Sender, int nSensor, const std::string& NumeroSerie)>;

    static constexpr const char* kMsgPadraoInicial = "   KORVENHALL";

    // Starts its command thread and registers with the enumerator, which must outlive this object.
    explicit TVelmar(TControladorUSB& controlador);
    // Unregisters, stops the command thread (a timed text is cut short), then shows the offline text.
    ~TVelmar();
    TVelmar(const TVelmar&) = delete;
    TVelmar& operator=(const TVelmar&) = delete;

    // Binds the object to the controller with this serial number (empty: unbinds only).
    void InicializaPLC(const std::string& numSerie);
    // Queues the command on the command thread and returns at once.
    // Queues the command on the controller's command thread; false when its queue is full.
    bool comando(int nRele, int releTempo, const std::string& texto, int textoTempo);
    void ativaTeclado();
    // Resets the controller, shows the offline text and stops read notification (when bound).
    void Finalizar();
    // The controller's handle, looked up afresh; 0 when it is not plugged.
    HidHandle DevHandleSel() const;

    // Relay state as the controller reports it; off when it cannot be read.
    bool rele1();
    bool rele2();
    // Toggles the relay when bound and the wanted state differs from the one read.
    void setRele1(bool valor);
    void setRele2(bool valor);

    std::string MsgPadraoLinha1() const;
    // Stores the default message and shows it at once.
    void setMsgPadraoLinha1(const std::string& texto);
    bool EchoTeclas() const { return fEchoTeclas; }
    void setEchoTeclas(bool valor) { fEchoTeclas = valor; }
    bool habilitaSenha() const { return fhabilitaSenha; }
    void setHabilitaSenha(bool valor) { fhabilitaSenha = valor; }

    // Event assignment; callable from any thread, takes effect from the next read cycle.
    void setOnTeclaPressionada(TOnTeclaPressionada handler);
    void setOnTextoRecebido(TOnTextoRecebido handler);
    void setOnsensorAcionado(TOnSensorAcionado handler);

    std::string numSerieSel() const;
    bool isConectado() const { return conectado; }
    std::string bufferTeclas() const;
    TThreadComandoPLC& ThreadComandoPLC() { return *threadComando; }

    // The read cycle; the enumerator runs it when the controller has data to read.
    void leEntrada();
    // Shows a text on lines 1 to 3 (the command thread uses it too).
    void escreveTexto(const std::string& texto);
    // Pulses relay 1 or 2 (toggling it off first when it reads on); throws std::invalid_argument
    // "Rele só pode ser 1 ou 2" for any other relay number.
    void pulsaRele(int nRele, int tempo);

private:
    void escreveLinha(int linha, const std::string& texto);
    void escreveLinhaEco(const std::string& texto);
    void limpaLinha(int linha);
    void reiniciaPLC();
    void inverteRele(int nRele);
    void trataTecla(const std::string& tecla);
    bool leRele(HidHandle handle, int nRele);
    void setRele(int nRele, bool valor);
    void envia(HidHandle handle, const HidReport& report);

    TControladorUSB& controlador;
    HidLibrary& hid;

    CriticalSection sinalLeitura;
    CriticalSection sinalRele1, sinalRele2;
    CriticalSection sinalEscreveLinha;

    std::atomic<bool> fEchoTeclas{true};
    std::atomic<bool> conectado{false};
    std::atomic<bool> fhabilitaSenha{false};
    std::atomic<bool> sensor1NaoAcionado{true};
    std::atomic<bool> sensor2NaoAcionado{true};

    // The texts and handlers; the lock is never held while calling out.
    struct Estado {
        std::string fMsgPadraoLinha1 = kMsgPadraoInicial;
        std::string bufferTeclas;
        std::string numSerieSel;
        TOnTeclaPressionada fOnTeclaPressionada;
        TOnTextoRecebido fOnTextoRecebido;
        TOnSensorAcionado fOnsensorAcionado;
    };
    Guarded<Estado> estado;

    std::unique_ptr<TThreadComandoPLC> threadComando;
};

} // namespace velmar
