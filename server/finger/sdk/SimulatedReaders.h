// The simulator's hold on the simulated scanner library: plug and unplug readers, place and lift
// fingers, read a reader's diodes and last frame. Readers are named as the reader driver names them.
#pragma once

#include "BibliotecaScanner.h"
#include "SimuladorScanner.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmar {

// Which make a simulated reader is: seen by the scanner library, or by the reader control.
enum class ReaderMake { Futronic, Griaule };
// "futronic" / "griaule".
const char* readerMakeName(ReaderMake make);
std::optional<ReaderMake> readerMakeFromName(const std::string& name);

struct SimulatedReader {
    std::string id; // the driver's id: the serial, or the unreadable reader's stand-in
    ReaderMake make = ReaderMake::Futronic;
    std::optional<std::string> serial; // none when the serial number cannot be read
    int nInterface = 0;
    int green = 0, red = 0;
    bool fingerPlaced = false;
    std::string finger;
    int quality = 0;
    unsigned captures = 0;
    // Frames a capture asked while no finger was on the reader, and of those the ones an enrolment asked:
    // once they grow, the reader waits for a new finger.
    unsigned waits = 0, enrolmentWaits = 0;
    bool hasFrame = false;
};

struct SimulatedFrame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> grey; // rows from the top
};

class SimulatedReaders {
public:
    // Nullptr when the library is not the simulated one (it lacks the control functions).
    static std::shared_ptr<SimulatedReaders> over(std::shared_ptr<const BibliotecaScanner> scanner);

    enum class PlugResult { Plugged, AlreadyPresent, NoInterfaceLeft, InvalidSerial };
    // serial: 8 single-byte characters; nullopt plugs a reader whose serial cannot be read.
    PlugResult plug(const std::optional<std::string>& serial, SimulatedReader* plugged = nullptr,
                    ReaderMake make = ReaderMake::Futronic);
    std::vector<SimulatedReader> list() const;
    std::optional<SimulatedReader> find(const std::string& id) const;
    bool unplug(const std::string& id);
    bool placeFinger(const std::string& id, const std::string& finger, int quality);
    bool liftFinger(const std::string& id);
    std::optional<SimulatedFrame> lastFrame(const std::string& id) const;

private:
    explicit SimulatedReaders(std::shared_ptr<const BibliotecaScanner> scanner)
        : scanner_(std::move(scanner)) {}
    std::optional<SimulatedReader> at(int nInterface) const;

    std::shared_ptr<const BibliotecaScanner> scanner_;
    VelmarSimPlugaLeitorMarca_t pluga_ = nullptr;
    VelmarSimDesplugaLeitor_t despluga_ = nullptr;
    VelmarSimColocaDedo_t coloca_ = nullptr;
    VelmarSimRetiraDedo_t retira_ = nullptr;
    VelmarSimEstadoLeitor_t estado_ = nullptr;
    VelmarSimUltimoQuadro_t quadro_ = nullptr;
};

} // namespace velmar
