// What the coordinator tells an event bus (the MQTT bridge): the devices that come and go, every event it
// forwards, and what was done with each event once it was decided. Calls come from any thread and must
// not wait on the bus.
#pragma once

#include <cstdint>
#include <string>

namespace velmar {

// What was done with one forwarded event.
struct EventDecision {
    std::int64_t idLog = 0;  // the event's record, as in the event
    std::string numeroSerie; // the device the event came from
    // Who decided: "pagina" (the processing page's reply), "central" (the central server's reply),
    // "offline" (the offline list) or "semConexao" (the central link was down: only its text was shown).
    std::string origem;
    // The reply's method ("comando", "textoPadrao", or another that only completes the record); "erro"
    // when the reply carried an error text, which was shown instead.
    std::string metodo;
    std::string nsPLC; // the controller driven
    int nRele = 0;
    int releTempo = 0;
    std::string texto;
    int textoTempo = 0;
    std::string resultado; // the command's result word; empty when no command ran
};

class EventPublisher {
public:
    virtual ~EventPublisher() = default;
    // tipo "plc" for a controller, "finger" for a fingerprint reader.
    virtual void dispositivo(const std::string& tipo, const std::string& numeroSerie, bool conectado) = 0;
    // One forwarded event: idLog is its record in the event log (0 when none could be written);
    // dispositivo "teclado", "sensor" or "finger".
    virtual void evento(std::int64_t idLog, const std::string& numeroSerie, const std::string& dispositivo,
                        const std::string& texto) = 0;
    // One forwarded event decided.
    virtual void decisao(const EventDecision& decisao) = 0;
};

} // namespace velmar
