// A controller's command queue.
#include "TThreadComandoPLC.h"

#include "ControllerProtocol.h"
#include "TVelmar.h"
#include "base/OperatorLog.h"

#include <chrono>
#include <exception>

namespace velmar {

TThreadComandoPLC::TThreadComandoPLC(TVelmar& velmar) : Velmar(velmar) {
    thread.start([this] { execute(); });
}

bool TThreadComandoPLC::add(std::int32_t nRele, std::int32_t releTempo, const std::string& texto,
                            std::int32_t textoTempo) {
    if (textoTempo > kMaxTextoTempoMs) {
        escreveLog(Velmar.numSerieSel() + "> textoTempo " + std::to_string(textoTempo) + " ms limitado a " +
                   std::to_string(kMaxTextoTempoMs) + " ms");
        textoTempo = kMaxTextoTempoMs;
    }
    // Every path that carries a relay time (routes, server methods, page and central replies, the
    // offline list) ends here, so this is the one place that decides what the relay gets.
    if (nRele == 1 || nRele == 2) {
        const controller::RelayPulseTime pulso = controller::relayPulseTime(releTempo);
        if (pulso.kind == controller::RelayPulseTime::Kind::None) {
            escreveLog(Velmar.numSerieSel() + "> releTempo " + std::to_string(releTempo) + ": rele " +
                       std::to_string(nRele) + " nao acionado");
            nRele = 0;
        } else if (pulso.kind == controller::RelayPulseTime::Kind::Clamped) {
            escreveLog(Velmar.numSerieSel() + "> releTempo " + std::to_string(releTempo) + " limitado a " +
                       std::to_string(pulso.time));
        }
        releTempo = pulso.time;
    }
    if (fila.tryPush(TComandoPLC{nRele, releTempo, textoTempo, texto}, kMaxPendentes))
        return true;
    escreveLog(Velmar.numSerieSel() + "> fila de comandos cheia (" + std::to_string(kMaxPendentes) +
               " pendentes): comando descartado");
    return false;
}

void TThreadComandoPLC::execute() {
    while (std::optional<TComandoPLC> comando = fila.pop(thread.stopToken())) {
        executaComando(*comando);
        ++concluidos_;
    }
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
