// The one place that knows which controllers are plugged: HID notifications, serial numbers, plug
// and unplug events, and the routing of reads to the controller objects.
#pragma once

#include "base/Guarded.h"
#include "hid/HidLibrary.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmar {

class MainLoop;
class TVelmar;

class TControladorUSB : private HidNotificationSink {
public:
    // Raised on the main loop with sinalLerUSB held (handlers are copied out of their lock first, so a
    // handler may replace a handler).
    using TOnPLC = std::function<void(TControladorUSB& Sender, const std::string& NumeroSerie)>;

    // Connects to the library at once; its notifications queue up on loop (which must outlive this
    // object) until it runs. One enumerator at a time per process: a second would take the library's
    // notifications over, so creating one while another lives throws std::logic_error.
    TControladorUSB(MainLoop& loop, std::shared_ptr<HidLibrary> hid);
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
    // Request and reply of one serial number; the caller holds sinalObtemNumserie.
    std::string pedeNumSerie(HidHandle handle);

    struct Eventos {
        TOnPLC fonPLCConectada;
        TOnPLC fonPLCDesconectada;
    };

    std::shared_ptr<HidLibrary> hid_;

    // One notification handled at a time, whichever thread hands it in.
    std::mutex sinalLerUSB;
    // One serial-number request and its reply at a time: the reply is read from the same queue.
    std::mutex sinalObtemNumserie;
    // Never held while calling out.
    Guarded<ListaPLC> lstPLCplugada;
    Guarded<Eventos> eventos;
    // Held across a read cycle (trataLeitura), so an object cannot be unregistered and destroyed while
    // it reads. Recursive because re-entry is real: the read cycle's event handlers run with it held
    // and may create (register) or look up controller objects on the same thread.
    Guarded<std::vector<TVelmar*>, std::recursive_mutex> lstObjTVelmar; // not owning
};

} // namespace velmar
