// A controller's command queue.
#include "TThreadComandoPLC.h"

#include "TVelmar.h"
#include "base/OperatorLog.h"

#include <chrono>
#include <exception>

namespace velmar {

TThreadComandoPLC::TThreadComandoPLC(TVelmar& velmar) : Velmar(velmar) {
    thread.start([this] { execute(); });
}

void TThreadComandoPLC::add(std::int32_t nRele, std::int32_t releTempo, const std::string& texto,
                            std::int32_t textoTempo) {
    fila.push(TComandoPLC{nRele, releTempo, textoTempo, texto});
}

void TThreadComandoPLC::execute() {
    while (std::optional<TComandoPLC> comando = fila.pop(thread.stopToken()))
        executaComando(*comando);
}

void TThreadComandoPLC::executaComando(const TComandoPLC& comando) {
    // One bad command must not end the queue for every command after it.
    try {
        if (comando.nRele == 1 || comando.nRele == 2)
            Velmar.pulsaRele(comando.nRele, comando.releTempo);
        if (comando.texto.empty())
            return;
        Velmar.escreveTexto(comando.texto);
        if (comando.textoTempo > 0) {
            if (!thread.sleepFor(std::chrono::milliseconds(comando.textoTempo)))
                return; // stopping: the owner shows its own text next
            // Read now, so a default message changed during the wait is the one shown.
            Velmar.escreveTexto(Velmar.MsgPadraoLinha1());
        }
    } catch (const std::exception& e) {
        escreveLogCru(std::string("TThreadComandoPLC: ") + e.what());
    }
}

} // namespace velmar
