// The objects the program builds below the HTTP service and the fingerprint module, over a temporary
// folder and simulated controllers, in the program's order: what the start-up pieces are tested on.
#pragma once

#include "base/HeadlessMainLoop.h"
#include "config/TConfigIni.h"
#include "coordination/TPLCCtrl.h"
#include "device/TControladorUSB.h"
#include "device/hid/SimulatedHidLibrary.h"
#include "records/TdmCache.h"
#include "testing/TempFolder.h"
#include "ui/TfrmPrincipal.h"

#include <memory>

namespace velmar::testing {

struct ProgramParts {
    ProgramParts(MainLoop& loop, MainWindowView& view)
        : usb(loop, sim), plc(config, cache, usb), janela(loop, view, config, plc, usb) {}

    TempFolder folder{"app"};
    TConfigIni config{(folder / "config.ini").string()};
    TdmCache cache{folder.str()};
    std::shared_ptr<SimulatedHidLibrary> sim = std::make_shared<SimulatedHidLibrary>();
    TControladorUSB usb;
    TPLCCtrl plc;
    TfrmPrincipal janela;
};

} // namespace velmar::testing
