// One input event waiting to be forwarded, to the processing page or through the central server.
#pragma once

#include <string>

namespace velmar {

struct TItemThreadComunicaPxy {
    std::string link;        // address of the page to call
    std::string texto;       // typed code, "sensor" + number, identified user or image text
    std::string numeroSerie; // serial number of the device the event came from
    std::string dispositivo; // "teclado", "plc" or "finger"
    bool Metodopost = true;  // true: POST; false: GET
    int idLog = 0;           // the event's record in the event log; 0 when none was opened
};

} // namespace velmar
