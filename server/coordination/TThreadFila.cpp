// A worker thread over a queue of forwarding items.
#include "TThreadFila.h"

namespace velmar {

TThreadFila::TThreadFila(std::string nome, std::function<void(TItemThreadComunicaPxy)> processa,
                         std::function<void()> onStop)
    : processaItem(std::move(processa)), thread(std::move(nome)) {
    thread.start(
        [this] {
            while (std::optional<TItemThreadComunicaPxy> item = fila.pop(thread.stopToken()))
                processaItem(std::move(*item));
        },
        std::move(onStop));
}

} // namespace velmar
