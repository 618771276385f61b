// A worker thread over a queue of forwarding items.
#include "TThreadFila.h"

namespace velmar {

TThreadFila::TThreadFila(std::string nome, bool eventoAtivado)
    : WorkerThread(std::move(nome)), evento(Event::Reset::Auto, eventoAtivado) {}

void TThreadFila::add(TItemThreadComunicaPxy item) {
    {
        std::lock_guard lock(sinal);
        fila.push_back(std::move(item));
    }
    evento.set();
}

std::size_t TThreadFila::pendentes() const {
    std::lock_guard lock(sinal);
    return fila.size();
}

std::optional<TItemThreadComunicaPxy> TThreadFila::pegaItem() {
    std::lock_guard lock(sinal);
    if (fila.empty())
        return std::nullopt;
    TItemThreadComunicaPxy item = std::move(fila.front());
    fila.pop_front();
    return item;
}

void TThreadFila::execute() {
    while (!stopRequested()) {
        evento.wait();
        while (!stopRequested()) {
            std::optional<TItemThreadComunicaPxy> item = pegaItem();
            if (!item)
                break;
            processaItem(std::move(*item));
        }
    }
}

void TThreadFila::onStopRequested() {
    evento.set();
}

} // namespace velmar
