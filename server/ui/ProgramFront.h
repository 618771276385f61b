// What differs between service mode and window mode: the main loop, the view of the main window, and
// how the program waits for its end.
#pragma once

#include <functional>
#include <span>
#include <string>

namespace velmar {

class LogMemo;
class MainLoop;
class MainWindowView;
class TfrmPrincipal;

// The HTTP listener as the window's buttons drive it (the listener itself belongs to the program).
struct ControleServidor {
    std::function<bool(const std::string& porta)> inicia; // "Iniciar Servidor": true when active
    std::function<void()> para;                           // "Parar Servidor"
    std::function<bool()> ativo;
};

class ProgramFront {
public:
    virtual ~ProgramFront() = default;

    virtual MainLoop& loop() = 0;
    // The main window's view; it exists before the model, which is built on it.
    virtual MainWindowView& view() = 0;

    // The main window's creation (loop thread): binds the window to its model, its log memo and the
    // listener. caption is the window title.
    virtual void criaJanela(TfrmPrincipal& janela, LogMemo& memo, ControleServidor servidor,
                            const std::string& caption) = 0;
    // Lines just appended to the memo (loop thread).
    virtual void linhasAnexadas(std::span<const std::string> lines) = 0;

    // Runs the loop until quit() or "Fechar o servidor".
    virtual void executa() = 0;
    // Ends executa(); any thread.
    virtual void quit() = 0;
    // A later start of the program asked for the window; any thread.
    virtual void pedidoMostrar() = 0;
    // Closes and destroys the windows; called once the log thread has stopped.
    virtual void fechaJanelas() = 0;
};

} // namespace velmar
