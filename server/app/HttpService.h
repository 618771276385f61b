// The main window's HTTP listener: the web module on every address of the machine, started and
// stopped by the window.
#pragma once

#include "http/HttpListener.h"
#include "http/TWebModule1.h"

#include <string>

namespace velmar {

class MainWindowView;
class VelmarOperations;
class TfrmPrincipal;

class HttpService {
public:
    HttpService(VelmarOperations& operacoes, TfrmPrincipal& janela);

    // Starts the listener on the port text unless it is active. On failure a balloon that names the
    // cause ("PORTA EM USO!" only for a port held by someone else), the reason once on the operator
    // log and on standard error; the listener stays inactive and the program goes on. Returns
    // whether the listener is active.
    bool iniciaServidor(const std::string& portaTexto, MainWindowView& view);
    void paraServidor();
    bool ativo() const { return listener_.isActive(); }
    int porta() const { return listener_.port(); }

    // The short page that "/" shows until the server-function page exists.
    static std::string paginaInicial();

private:
    TWebModule1 modulo_;
    HttpListener listener_;
};

} // namespace velmar
