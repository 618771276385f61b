// The simulated scanner library's controls, by reader id.
#include "SimulatedReaders.h"

#include "finger/TFingerFutronic.h"

namespace velmar {

// Every make other than Griaule maps to "futronic". readerMakeFromName below accepts only these
// two exact lowercase names, so "Futronic" gives nullopt.
const char* readerMakeName(ReaderMake make) {
    return make == ReaderMake::Griaule ? "griaule" : "futronic";
}

std::optional<ReaderMake> readerMakeFromName(const std::string& name) {
    if (name == "futronic")
        return ReaderMake::Futronic;
    if (name == "griaule")
        return ReaderMake::Griaule;
    return std::nullopt;
}

// Looks up the six control entry points in the loaded library by name. If any one is absent, the
// result is nullptr, so a returned object can call every function pointer without checking it.
// scanner_ keeps the library's shared pointer next to the pointers taken from it.
std::shared_ptr<SimulatedReaders> SimulatedReaders::over(std::shared_ptr<const BibliotecaScanner> scanner) {
    if (!scanner)
        return nullptr;
    // Uses new rather than make_shared because the constructor is private.
    std::shared_ptr<SimulatedReaders> r(new SimulatedReaders(scanner));
    r->pluga_ = reinterpret_cast<VelmarSimPlugaLeitorMarca_t>(scanner->simbolo("VelmarSimPlugaLeitorMarca"));
    r->despluga_ = reinterpret_cast<VelmarSimDesplugaLeitor_t>(scanner->simbolo("VelmarSimDesplugaLeitor"));
    r->coloca_ = reinterpret_cast<VelmarSimColocaDedo_t>(scanner->simbolo("VelmarSimColocaDedo"));
    r->retira_ = reinterpret_cast<VelmarSimRetiraDedo_t>(scanner->simbolo("VelmarSimRetiraDedo"));
    r->estado_ = reinterpret_cast<VelmarSimEstadoLeitor_t>(scanner->simbolo("VelmarSimEstadoLeitor"));
    r->quadro_ = reinterpret_cast<VelmarSimUltimoQuadro_t>(scanner->simbolo("VelmarSimUltimoQuadro"));
    if (!r->pluga_ || !r->despluga_ || !r->coloca_ || !r->retira_ || !r->estado_ || !r->quadro_)
        return nullptr;
    return r;
}

SimulatedReaders::PlugResult SimulatedReaders::plug(const std::optional<std::string>& serial,
                                                    SimulatedReader* plugged, ReaderMake make) {
    // pluga_ receives only a data pointer, with no length, so the length is checked here first. A
    // 7-byte serial returns InvalidSerial without calling the library. nullopt passes nullptr,
    // which plugs a reader whose serial cannot be read.
    if (serial && serial->size() != 8)
        return PlugResult::InvalidSerial;
    const std::int32_t n =
        pluga_(serial ? reinterpret_cast<const std::uint8_t*>(serial->data()) : nullptr,
               make == ReaderMake::Griaule ? VELMAR_SIM_MARCA_GRIAULE : VELMAR_SIM_MARCA_FUTRONIC);
    // Only these three codes are failures. Any other value is taken as the interface number the
    // reader went into, and it is later passed to at().
    switch (n) {
    case VELMAR_SIM_JA_PRESENTE:
        return PlugResult::AlreadyPresent;
    case VELMAR_SIM_SEM_INTERFACE:
        return PlugResult::NoInterfaceLeft;
    case VELMAR_SIM_SERIAL_INVALIDO:
        return PlugResult::InvalidSerial;
    default:
        break;
    }
    // If at() finds nothing, *plugged is left as it was, while Plugged is still returned.
    if (plugged) {
        // Read at once: the reader may be gone again by the time the caller looks.
        if (auto r = at(n))
            *plugged = *r;
    }
    return PlugResult::Plugged;
}

// Returns nullopt both when the state query fails and when no reader is present on that interface.
std::optional<SimulatedReader> SimulatedReaders::at(int nInterface) const {
    VelmarSimLeitor l{};
    if (!estado_(nInterface, &l) || !l.presente)
        return std::nullopt;
    // A serial made entirely of 0xFF bytes marks an unreadable reader. In that case serial stays
    // nullopt and idDoLeitor is told so through its second argument.
    bool ilegivel = true;
    for (std::uint8_t b : l.serial)
        ilegivel = ilegivel && b == 0xFF;
    SimulatedReader r;
    r.id = TFingerFutronic::idDoLeitor(l.serial, !ilegivel, nInterface);
    if (!ilegivel)
        r.serial = std::string(reinterpret_cast<const char*>(l.serial), 8);
    r.nInterface = nInterface;
    r.make = l.marca == VELMAR_SIM_MARCA_GRIAULE ? ReaderMake::Griaule : ReaderMake::Futronic;
    r.green = l.verde;
    r.red = l.vermelho;
    r.fingerPlaced = l.dedoColocado != 0;
    // dedo is read as a C string only while a finger is placed; otherwise finger is empty.
    r.finger = l.dedoColocado ? std::string(l.dedo) : std::string();
    r.quality = static_cast<int>(l.qualidade);
    r.captures = l.capturas;
    r.waits = l.esperas;
    r.enrolmentWaits = l.esperasCadastro;
    std::uint32_t w = 0, h = 0;
    // A null buffer of size 0 asks only for the dimensions. A frame counts as present when the
    // call returns 0 and both dimensions are above zero.
    r.hasFrame = quadro_(nInterface, nullptr, 0, &w, &h) == 0 && w > 0 && h > 0;
    return r;
}

std::vector<SimulatedReader> SimulatedReaders::list() const {
    std::vector<SimulatedReader> out;
    // Visits interfaces 0 to FTR_SCAN_INTERFACES-1 in order, so the list is sorted by interface
    // and skips empty ones.
    for (int n = 0; n < FTR_SCAN_INTERFACES; ++n)
        if (auto r = at(n))
            out.push_back(*r);
    return out;
}

// Calls at() on each interface and returns the first reader with the id, so a duplicated id
// resolves to the lowest interface. unplug, placeFinger and liftFinger resolve the id through this
// and return false both for an unknown id and when the library call returns 0.
std::optional<SimulatedReader> SimulatedReaders::find(const std::string& id) const {
    for (int n = 0; n < FTR_SCAN_INTERFACES; ++n)
        if (auto r = at(n); r && r->id == id)
            return r;
    return std::nullopt;
}

bool SimulatedReaders::unplug(const std::string& id) {
    const auto r = find(id);
    return r && despluga_(r->nInterface) != 0;
}

bool SimulatedReaders::placeFinger(const std::string& id, const std::string& finger, int quality) {
    const auto r = find(id);
    return r && coloca_(r->nInterface, finger.c_str(), static_cast<std::uint32_t>(quality)) != 0;
}

bool SimulatedReaders::liftFinger(const std::string& id) {
    const auto r = find(id);
    return r && retira_(r->nInterface) != 0;
}

std::optional<SimulatedFrame> SimulatedReaders::lastFrame(const std::string& id) const {
    const auto r = find(id);
    if (!r)
        return std::nullopt;
    SimulatedFrame f;
    std::uint32_t w = 0, h = 0;
    // The buffer is sized for the largest scanner frame and then trimmed to the returned byte
    // count. That count is accepted only when it equals width times height, computed in 64 bits so
    // the product cannot wrap. For example, w 100 and h 50 require n 5000.
    f.grey.resize(VELMAR_SIM_SCANNER_LARGURA * VELMAR_SIM_SCANNER_ALTURA);
    const std::uint32_t n =
        quadro_(r->nInterface, f.grey.data(), static_cast<std::uint32_t>(f.grey.size()), &w, &h);
    if (n == 0 || static_cast<std::uint64_t>(w) * h != n)
        return std::nullopt;
    f.width = static_cast<int>(w);
    f.height = static_cast<int>(h);
    f.grey.resize(n);
    return f;
}

} // namespace velmar
