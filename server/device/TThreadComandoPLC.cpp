// A controller's command queue.
#include "TThreadComandoPLC.h"

#include "TVelmar.h"
#include "base/OperatorLog.h"

#include <chrono>
#include <exception>

namespace velmar {

TThreadComandoPLC::TThreadComandoPLC(TVelmar& velmar) : WorkerThread("TThreadComandoPLC"), Velmar(velmar) {
    start();
}

TThreadComandoPLC::~TThreadComandoPLC() {
    stopAndJoin();
}

void TThreadComandoPLC::add(std::int32_t nRele, std::int32_t releTempo, const std::string& texto,
                            std::int32_t textoTempo) {
    {
        CriticalSectionGuard lock(sinal);
        fila.push_back(TComandoPLC{nRele, releTempo, textoTempo, texto});
    }
    evento.set();
}

std::size_t TThreadComandoPLC::pendentes() const {
    CriticalSectionGuard lock(sinal);
    return fila.size();
}

void TThreadComandoPLC::onStopRequested() {
    evento.set();
}

void TThreadComandoPLC::execute() {
    using namespace std::chrono_literals;
    while (!stopRequested()) {
        if (!evento.wait(100ms))
            continue;
        TComandoPLC comando;
        while (!stopRequested() && retira(comando))
            executaComando(comando);
    }
}

bool TThreadComandoPLC::retira(TComandoPLC& comando) {
    CriticalSectionGuard lock(sinal);
    if (fila.empty())
        return false;
    comando = std::move(fila.front());
    fila.pop_front();
    return true;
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
            if (!sleepFor(std::chrono::milliseconds(comando.textoTempo)))
                return; // stopping: the owner shows its own text next
            // Read now, so a default message changed during the wait is the one shown.
            Velmar.escreveTexto(Velmar.MsgPadraoLinha1());
        }
    } catch (const std::exception& e) {
        escreveLogCru(std::string("TThreadComandoPLC: ") + e.what());
    }
}

} // namespace velmar
