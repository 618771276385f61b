// Loads the window mode's module.
#include "WindowFront.h"

#include "ProgramModule.h"

namespace velmar {

// Looks up the creation function in the window module and wraps what it creates, so the caller
// owns it. When the lookup fails, entryPoint's text stays in error and nullptr is returned.
std::unique_ptr<ProgramFront> loadWindowFront(std::string& error) {
    using Cria = ProgramFront* (*)();
    auto cria = reinterpret_cast<Cria>(
        ProgramModule::entryPoint("velmarsrv-janela.so", "velmar_create_window_front", error));
    if (!cria)
        return nullptr;
    return std::unique_ptr<ProgramFront>(cria());
}

} // namespace velmar
