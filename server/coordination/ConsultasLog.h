// The event-log queries in progress: each answer made a page at a time as its reader takes it, and
// at most a bounded number of them at once, so that neither a huge range nor many slow readers can
// fill the memory.
#pragma once

#include "base/LogGate.h"
#include "base/PieceSource.h"
#include "records/PaginasLog.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

namespace velmar {

class TdmCache;

class ConsultasLog {
public:
    // registros must outlive every query this object opens; maximo of at least 1.
    ConsultasLog(TdmCache& registros, std::size_t maximo,
                 std::size_t linhasPorPagina = PaginasLog::kLinhasPorPagina);
    ConsultasLog(const ConsultasLog&) = delete;
    ConsultasLog& operator=(const ConsultasLog&) = delete;

    // The records from the start of dataIni to the start of dataFim, as TdmCache::obtemLog writes
    // them, a page per piece. The first page is read before this returns, so a log that cannot be read
    // throws here (SqliteError) rather than part-way through an answer. nullptr, and a log line, when
    // maximo queries are already in progress. The query is in progress until the source goes, which
    // may be on any thread and after this object is gone.
    std::unique_ptr<PieceSource> abre(std::chrono::local_days dataIni, std::chrono::local_days dataFim);

    std::size_t emAndamento() const { return emAndamento_->load(); }

private:
    TdmCache& registros_;
    const std::size_t maximo_;
    const std::size_t linhasPorPagina_;
    // Shared with the sources, so a source may outlive this object.
    std::shared_ptr<std::atomic<std::size_t>> emAndamento_;
    LogGate recusas_{std::chrono::seconds(10)};
};

} // namespace velmar
