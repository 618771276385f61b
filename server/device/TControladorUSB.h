// The one place that knows which controllers are plugged: HID notifications, serial numbers, plug
// and unplug events, and the routing of reads to the controller objects.
#pragma once

#include "base/CriticalSection.h"
#include "hid/HidLibrary.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmar {

class TVelmar;

class TControladorUSB : private HidNotificationSink {
public:
    // Raised on the main loop with sinalLerUSB held.
    using TOnPLC = std::function<void(TControladorUSB& Sender, const std::string& NumeroSerie)>;

    // Connects to the library at once; its notifications queue up on the main loop until it runs.
    explicit TControladorUSB(std::shared_ptr<HidLibrary> hid);
    // Disconnects; the TVelmar objects still registered are not freed here.
    ~TControladorUSB() override;
    TControladorUSB(const TControladorUSB&) = delete;
    TControladorUSB& operator=(const TControladorUSB&) = delete;

    // The handle stored for a serial number (the last match when several), or 0.
    HidHandle obtemHandle(const std::string& numSerie);
    // Asks the controller behind a handle for its serial number; empty when it cannot be read.
    std::string obtemNumSerie(HidHandle handle);
    // The serial numbers of the plugged controllers, in enumeration order.
    std::vector<std::string> listaPLC();
    bool PLCPlugada(const std::string& numSerie);

    void registraPLC(TVelmar* plc);
    void desregistraPLC(TVelmar* plc);

    // Assign before the main loop runs (callable from any thread).
    void setOnPLCConectada(TOnPLC handler);
    void setOnPLCDesconectada(TOnPLC handler);

    // Handles one library notification (kind 1 plugged, 2 unplugged, 3 list changed, 4 data to
    // read); runs on the main loop. True when the notification was handled.
    bool trataMensagem(int kind, HidHandle handle);

    HidLibrary& hid() { return *hid_; }

private:
    using ListaPLC = std::vector<std::pair<std::string, HidHandle>>;

    void hidNotification(int kind, HidHandle handle) override { trataMensagem(kind, handle); }
    bool ehControlador(HidHandle handle);
    ListaPLC enumeraPLC();
    void atualizaLista();
    std::string procuraDesconectada();
    void trataLeitura(HidHandle handle);

    std::shared_ptr<HidLibrary> hid_;

    CriticalSection sinalLstPLCPlugada;
    CriticalSection sinalObtemNumserie;
    CriticalSection sinalLstObjTVelmar;
    CriticalSection sinalLerUSB;
    TOnPLC fonPLCConectada;              // guarded by sinalLerUSB
    TOnPLC fonPLCDesconectada;           // guarded by sinalLerUSB
    ListaPLC lstPLCplugada;              // guarded by sinalLstPLCPlugada
    std::vector<TVelmar*> lstObjTVelmar; // guarded by sinalLstObjTVelmar; not owning
};

// The process-wide enumerator. The program creates it at start-up with the backend of its choice
// (real or simulated), after setting the main loop and before any TVelmar exists; tests do the same.
// Creating it twice without releasing it throws std::logic_error.
TControladorUSB& criaControladorUSB(std::shared_ptr<HidLibrary> hid);
// Frees it; every TVelmar must be gone by then.
void liberaControladorUSB();
bool existeControladorUSB();
// Throws std::logic_error when it has not been created.
TControladorUSB& ControladorUSB();

} // namespace velmar
