// What the coordinator tells an event bus (the MQTT bridge): the devices that come and go and every
// event it forwards. Calls come from any thread and must not wait on the bus.
#pragma once

#include <cstdint>
#include <string>

namespace velmar {

class EventPublisher {
public:
    virtual ~EventPublisher() = default;
    // tipo "plc" for a controller, "finger" for a fingerprint reader.
    virtual void dispositivo(const std::string& tipo, const std::string& numeroSerie, bool conectado) = 0;
    // One forwarded event: idLog is its record in the event log (0 when none could be written);
    // dispositivo "teclado", "sensor" or "finger".
    virtual void evento(std::int64_t idLog, const std::string& numeroSerie, const std::string& dispositivo,
                        const std::string& texto) = 0;
};

} // namespace velmar
