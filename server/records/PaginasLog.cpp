// The answer of an event-log query, a page at a time.
#include "PaginasLog.h"

#include <algorithm>

namespace velmar {

PaginasLog::PaginasLog(TdmCache& registros, std::chrono::local_days dataIni, std::chrono::local_days dataFim,
                       std::size_t linhasPorPagina)
    : registros_(registros), dataIni_(dataIni), dataFim_(dataFim),
      linhasPorPagina_(std::max<std::size_t>(1, linhasPorPagina)) {}

bool PaginasLog::next(std::string& out) {
    // Read into a piece of its own first: a page that fails leaves out as it was.
    std::string pedaco = aberto_ ? "" : "[";
    auto posicao = posicao_;
    const std::size_t linhas = registros_.paginaLog(dataIni_, dataFim_, posicao, linhasPorPagina_, pedaco);
    posicao_ = std::move(posicao);
    aberto_ = true;
    // A full page may have been the last one: the next call then finds no record and closes the array.
    const bool mais = linhas == linhasPorPagina_;
    if (!mais)
        pedaco += ']';
    out += pedaco;
    return mais;
}

} // namespace velmar
