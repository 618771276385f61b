// The one place that knows which controllers are plugged.
#include "TControladorUSB.h"

#include "ControllerProtocol.h"
#include "TVelmar.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace velmar {

TControladorUSB::TControladorUSB(std::shared_ptr<HidLibrary> hid) : hid_(std::move(hid)) {
    if (!hid_)
        throw std::invalid_argument("TControladorUSB: no HID library");
    hid_->connect(this);
}

TControladorUSB::~TControladorUSB() {
    hid_->disconnect();
}

HidHandle TControladorUSB::obtemHandle(const std::string& numSerie) {
    CriticalSectionGuard lock(sinalLstPLCPlugada);
    HidHandle handle = 0;
    for (const auto& [serie, h] : lstPLCplugada)
        if (serie == numSerie)
            handle = h;
    return handle;
}

std::string TControladorUSB::obtemNumSerie(HidHandle handle) {
    CriticalSectionGuard lock(sinalObtemNumserie);
    if (handle == 0)
        return {};
    hid_->write(handle, controller::serialRequestReport());
    HidReport reply{};
    if (!hid_->read(handle, reply))
        return {};
    return controller::serialNumberOf(reply);
}

std::vector<std::string> TControladorUSB::listaPLC() {
    CriticalSectionGuard lock(sinalLstPLCPlugada);
    std::vector<std::string> lista;
    lista.reserve(lstPLCplugada.size());
    for (const auto& entrada : lstPLCplugada)
        lista.push_back(entrada.first);
    return lista;
}

bool TControladorUSB::PLCPlugada(const std::string& numSerie) {
    CriticalSectionGuard lock(sinalLstPLCPlugada);
    return std::any_of(lstPLCplugada.begin(), lstPLCplugada.end(),
                       [&](const auto& entrada) { return entrada.first == numSerie; });
}

void TControladorUSB::registraPLC(TVelmar* plc) {
    CriticalSectionGuard lock(sinalLstObjTVelmar);
    if (std::find(lstObjTVelmar.begin(), lstObjTVelmar.end(), plc) == lstObjTVelmar.end())
        lstObjTVelmar.push_back(plc);
}

void TControladorUSB::desregistraPLC(TVelmar* plc) {
    CriticalSectionGuard lock(sinalLstObjTVelmar);
    std::erase(lstObjTVelmar, plc);
}

void TControladorUSB::setOnPLCConectada(TOnPLC handler) {
    CriticalSectionGuard lock(sinalLerUSB);
    fonPLCConectada = std::move(handler);
}

void TControladorUSB::setOnPLCDesconectada(TOnPLC handler) {
    CriticalSectionGuard lock(sinalLerUSB);
    fonPLCDesconectada = std::move(handler);
}

bool TControladorUSB::ehControlador(HidHandle handle) {
    return hid_->getVendorID(handle) == controller::kVendorId &&
           hid_->getProductID(handle) == controller::kProductId;
}

TControladorUSB::ListaPLC TControladorUSB::enumeraPLC() {
    CriticalSectionGuard lock(sinalObtemNumserie);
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
            lista.emplace_back(obtemNumSerie(handle), handle);
        if (notificava)
            hid_->setReadNotify(handle, true);
    }
    return lista;
}

void TControladorUSB::atualizaLista() {
    CriticalSectionGuard lock(sinalLstPLCPlugada);
    lstPLCplugada = enumeraPLC();
}

std::string TControladorUSB::procuraDesconectada() {
    CriticalSectionGuard lock(sinalLstPLCPlugada);
    ListaPLC nova = enumeraPLC();
    for (const auto& entradaAntiga : lstPLCplugada) {
        const std::string& serie = entradaAntiga.first;
        const bool presente = std::any_of(nova.begin(), nova.end(),
                                          [&](const auto& entrada) { return entrada.first == serie; });
        if (!presente) {
            std::string perdida = serie; // copied before the list it lives in is replaced
            lstPLCplugada = std::move(nova);
            return perdida;
        }
    }
    return {};
}

void TControladorUSB::trataLeitura(HidHandle handle) {
    CriticalSectionGuard lista(sinalLstPLCPlugada);
    CriticalSectionGuard objetos(sinalLstObjTVelmar);
    auto entrada = std::find_if(lstPLCplugada.begin(), lstPLCplugada.end(),
                                [&](const auto& e) { return e.second == handle; });
    if (entrada == lstPLCplugada.end())
        return;
    const std::string serie = entrada->first;
    // Walk a copy, since a handler may register a new object meanwhile; an object unregistered
    // meanwhile is skipped.
    const std::vector<TVelmar*> objetosAgora = lstObjTVelmar;
    for (TVelmar* plc : objetosAgora) {
        const bool registrado =
            std::find(lstObjTVelmar.begin(), lstObjTVelmar.end(), plc) != lstObjTVelmar.end();
        if (registrado && plc->numSerieSel() == serie)
            plc->leEntrada();
    }
}

bool TControladorUSB::trataMensagem(int kind, HidHandle handle) {
    CriticalSectionGuard lock(sinalLerUSB);
    switch (static_cast<HidNotification>(kind)) {
    case HidNotification::Plugged: {
        if (!ehControlador(handle))
            return true;
        const std::string serie = obtemNumSerie(handle);
        if (serie.empty())
            return false;
        atualizaLista();
        if (fonPLCConectada)
            fonPLCConectada(*this, serie);
        return true;
    }
    case HidNotification::Unplugged: {
        if (ehControlador(handle)) {
            const std::string serie = procuraDesconectada();
            if (!serie.empty() && fonPLCDesconectada)
                fonPLCDesconectada(*this, serie);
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

namespace {
std::mutex criacao;
std::atomic<TControladorUSB*> instancia{nullptr};
} // namespace

TControladorUSB& criaControladorUSB(std::shared_ptr<HidLibrary> hid) {
    std::lock_guard lock(criacao);
    // Checked before building: a second enumerator would take the library's notifications over.
    if (instancia.load() != nullptr)
        throw std::logic_error("ControladorUSB: already created");
    auto* novo = new TControladorUSB(std::move(hid));
    instancia.store(novo);
    return *novo;
}

void liberaControladorUSB() {
    std::lock_guard lock(criacao);
    delete instancia.exchange(nullptr);
}

bool existeControladorUSB() {
    return instancia.load() != nullptr;
}

TControladorUSB& ControladorUSB() {
    TControladorUSB* atual = instancia.load();
    if (atual == nullptr)
        throw std::logic_error("ControladorUSB: not created yet");
    return *atual;
}

} // namespace velmar
