// The one place that knows which controllers are plugged.
#include "TControladorUSB.h"

#include "ControllerProtocol.h"
#include "TVelmar.h"
#include "base/OperatorLog.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace velmar {

namespace {
// Set by the constructor and cleared by the destructor. exchange tests and sets it in one atomic
// step, so two constructors running at once cannot both see false.
std::atomic<bool> enumeratorLives{false};
} // namespace

TControladorUSB::TControladorUSB(MainLoop& loop, std::shared_ptr<HidLibrary> hid) : hid_(std::move(hid)) {
    if (!hid_)
        throw std::invalid_argument("TControladorUSB: no HID library");
    if (enumeratorLives.exchange(true))
        throw std::logic_error("TControladorUSB: another enumerator already exists");
    hid_->connect(this, loop);
}

// Disconnecting first means the next enumerator can only connect once this one no longer receives
// notifications.
TControladorUSB::~TControladorUSB() {
    hid_->disconnect();
    enumeratorLives = false;
}

// The loop does not stop at a match, so the last match wins. 0 means not found, the same value
// pedeNumSerie treats as no handle.
HidHandle TControladorUSB::obtemHandle(const std::string& numSerie) {
    return lstPLCplugada.with([&](const ListaPLC& lista) {
        HidHandle handle = 0;
        for (const auto& [serie, h] : lista)
            if (serie == numSerie)
                handle = h;
        return handle;
    });
}

// Takes the lock so that this request and its reply cannot interleave with the requests enumeraPLC
// sends to the same queue.
std::string TControladorUSB::obtemNumSerie(HidHandle handle) {
    std::lock_guard lock(sinalObtemNumserie);
    return pedeNumSerie(handle);
}

// Returns empty for handle 0 or a failed read; otherwise the reply's serial bytes become the
// decimal string.
std::string TControladorUSB::pedeNumSerie(HidHandle handle) {
    if (handle == 0)
        return {};
    hid_->write(handle, controller::serialRequestReport());
    HidReport reply{};
    if (!hid_->read(handle, reply))
        return {};
    return controller::serialNumberOf(reply);
}

// The serials are copied out under the lock, so the caller gets a snapshot that later list updates
// do not change.
std::vector<std::string> TControladorUSB::listaPLC() {
    return lstPLCplugada.with([](const ListaPLC& lista) {
        std::vector<std::string> series;
        series.reserve(lista.size());
        for (const auto& entrada : lista)
            series.push_back(entrada.first);
        return series;
    });
}

bool TControladorUSB::PLCPlugada(const std::string& numSerie) {
    return lstPLCplugada.with([&](const ListaPLC& lista) {
        return std::any_of(lista.begin(), lista.end(),
                           [&](const auto& entrada) { return entrada.first == numSerie; });
    });
}

// A pointer already registered is not added again, so a read cycle reaches each object once.
void TControladorUSB::registraPLC(TVelmar* plc) {
    lstObjTVelmar.with([&](std::vector<TVelmar*>& objetos) {
        if (std::find(objetos.begin(), objetos.end(), plc) == objetos.end())
            objetos.push_back(plc);
    });
}

// Removes every copy of the pointer; a pointer that was never registered changes nothing.
void TControladorUSB::desregistraPLC(TVelmar* plc) {
    lstObjTVelmar.with([&](std::vector<TVelmar*>& objetos) { std::erase(objetos, plc); });
}

void TControladorUSB::setOnPLCConectada(TOnPLC handler) {
    eventos.with([&](Eventos& e) { e.fonPLCConectada = std::move(handler); });
}

void TControladorUSB::setOnPLCDesconectada(TOnPLC handler) {
    eventos.with([&](Eventos& e) { e.fonPLCDesconectada = std::move(handler); });
}

bool TControladorUSB::ehControlador(HidHandle handle) {
    return hid_->getVendorID(handle) == controller::kVendorId &&
           hid_->getProductID(handle) == controller::kProductId;
}

// Holds sinalObtemNumserie for the whole pass and calls pedeNumSerie directly; calling
// obtemNumSerie here would lock the same non-recursive mutex twice. A controller whose serial
// cannot be read is still listed, with an empty serial.
TControladorUSB::ListaPLC TControladorUSB::enumeraPLC() {
    std::lock_guard lock(sinalObtemNumserie);
    ListaPLC lista;
    const int count = hid_->getItemCount();
    for (int i = 0; i < count; ++i) {
        const HidHandle handle = hid_->getItem(i);
        if (handle == 0)
            continue;
        // Off while asking, so the reply is not announced and taken by the read path.
        const bool notificava = hid_->isReadNotifyEnabled(handle);
        if (notificava)
            hid_->setReadNotify(handle, false);
        if (ehControlador(handle))
            lista.emplace_back(pedeNumSerie(handle), handle);
        if (notificava)
            hid_->setReadNotify(handle, true);
    }
    return lista;
}

void TControladorUSB::atualizaLista() {
    // Enumerated outside the list lock (the requests wait for replies); notifications are handled one
    // at a time, so no other enumeration can come in between.
    ListaPLC nova = enumeraPLC();
    lstPLCplugada.with([&](ListaPLC& lista) { lista = std::move(nova); });
}

// Compares the stored list with a fresh enumeration. The first stored serial missing from the new
// list is returned, and the list is replaced. For example, stored {A, B} and new {A} return "B".
// When nothing is missing, the stored list is kept and the result is empty.
std::string TControladorUSB::procuraDesconectada() {
    ListaPLC nova = enumeraPLC();
    return lstPLCplugada.with([&](ListaPLC& lista) -> std::string {
        for (const auto& entradaAntiga : lista) {
            const std::string& serie = entradaAntiga.first;
            const bool presente = std::any_of(nova.begin(), nova.end(),
                                              [&](const auto& entrada) { return entrada.first == serie; });
            if (!presente) {
                std::string perdida = serie; // copied before the list it lives in is replaced
                lista = std::move(nova);
                return perdida;
            }
        }
        return {};
    });
}

// The serial is copied out as an optional, so the list lock is released before any object is
// called.
void TControladorUSB::trataLeitura(HidHandle handle) {
    const std::optional<std::string> serie =
        lstPLCplugada.with([&](const ListaPLC& lista) -> std::optional<std::string> {
            auto entrada =
                std::find_if(lista.begin(), lista.end(), [&](const auto& e) { return e.second == handle; });
            if (entrada == lista.end())
                return std::nullopt;
            return entrada->first;
        });
    if (!serie)
        return;
    // lstObjTVelmar stays locked for the whole loop, so no object can be unregistered and
    // destroyed while it reads.
    auto objetos = lstObjTVelmar.lock();
    // Walk a copy, since a handler may register a new object meanwhile; an object unregistered
    // meanwhile is skipped.
    const std::vector<TVelmar*> objetosAgora = *objetos;
    for (TVelmar* plc : objetosAgora) {
        const bool registrado = std::find(objetos->begin(), objetos->end(), plc) != objetos->end();
        if (registrado && plc->numSerieSel() == *serie)
            plc->leEntrada();
    }
}

// Plugged asks for the serial, then enumeration asks each controller again. A non-controller
// counts as handled. An unreadable serial returns false and raises no event. Unplugged finds the
// lost serial before refreshing the list, and refreshes even for other devices. An unknown kind
// returns false.
bool TControladorUSB::trataMensagem(int kind, HidHandle handle) {
    std::lock_guard lock(sinalLerUSB);
    switch (static_cast<HidNotification>(kind)) {
    case HidNotification::Plugged: {
        if (!ehControlador(handle))
            return true;
        const std::string serie = obtemNumSerie(handle);
        if (serie.empty()) {
            // The controller stays unused until it is plugged again: say so, or it just looks dead.
            escreveLog("Controlador USB sem numero de serie legivel (handle " + std::to_string(handle) +
                       "): ignorado ate ser reconectado");
            return false;
        }
        atualizaLista();
        // The handler is copied out of the lock, so a handler that replaces handlers does not
        // deadlock on eventos.
        if (const TOnPLC handler = eventos.with([](const Eventos& e) { return e.fonPLCConectada; }))
            handler(*this, serie);
        return true;
    }
    case HidNotification::Unplugged: {
        if (ehControlador(handle)) {
            const std::string serie = procuraDesconectada();
            if (!serie.empty())
                if (const TOnPLC handler =
                        eventos.with([](const Eventos& e) { return e.fonPLCDesconectada; }))
                    handler(*this, serie);
        }
        atualizaLista();
        return true;
    }
    case HidNotification::ListChanged:
        atualizaLista();
        return true;
    case HidNotification::DataToRead:
        if (ehControlador(handle))
            trataLeitura(handle);
        return true;
    }
    return false;
}

// --- The process-wide instance ---

} // namespace velmar
