// The answer of an event-log query made a page of records at a time.
#pragma once

#include "TdmCache.h"
#include "base/PieceSource.h"

#include <chrono>
#include <cstddef>

namespace velmar {

class PaginasLog : public PieceSource {
public:
    // Records per piece: some tens of kilobytes of answer, few enough queries for a large range.
    static constexpr std::size_t kLinhasPorPagina = 256;

    // The records of registros.obtemLog(dataIni, dataFim); registros must outlive this object.
    PaginasLog(TdmCache& registros, std::chrono::local_days dataIni, std::chrono::local_days dataFim,
               std::size_t linhasPorPagina = kLinhasPorPagina);

    // The next page: the first piece opens the array, the last one closes it; together the pieces are
    // the text obtemLog gives. Throws SqliteError when the log cannot be read.
    bool next(std::string& out) override;

private:
    TdmCache& registros_;
    const std::chrono::local_days dataIni_;
    const std::chrono::local_days dataFim_;
    const std::size_t linhasPorPagina_;
    TdmCache::PosicaoLog posicao_;
    bool aberto_ = false;
};

} // namespace velmar
