// The audit trail's table, tbAuditoria, in the event-log file: one committed transaction per entry, a
// connection of its own (the event log's writer and queries never wait on it longer than one entry).
#pragma once

#include "SqliteDatabase.h"
#include "TdmCache.h"
#include "base/AuditTrail.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmar {

class AuditLog : public AuditTrail {
public:
    // arquivo: the event-log file (TdmCache::arquivoLog()), made by the record files first; a file
    // that is not one of ours is never written. diasGuardados: entries older than that many days are
    // removed when the trail opens and then once a day.
    explicit AuditLog(std::string arquivo, int diasGuardados = 365,
                      TdmCache::Clock relogio = &TdmCache::agoraLocal);
    ~AuditLog() override;
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    void registra(const AuditEntry& entry) noexcept override;

    // The entries from the start of de to the end of ate (either open), oldest first; none when the
    // file or the table does not exist. Opens the file read-only; throws SqliteError when it cannot be
    // read.
    static std::vector<AuditEntry> consulta(const std::string& arquivo,
                                            std::optional<std::chrono::local_days> de,
                                            std::optional<std::chrono::local_days> ate);
    // One entry as a JSON object on one line.
    static std::string jsonLinha(const AuditEntry& entry);

    // Removes the entries older than the days kept; returns how many went.
    int apagaAntigas();

private:
    void abre(); // under mutex_
    int apagaAntigasLocked();

    std::string arquivo_;
    int dias_;
    TdmCache::Clock relogio_;
    // The connection and its statement are used by one thread at a time, and the trim time with them.
    std::mutex mutex_;
    std::optional<SqliteDatabase> db_;
    SqliteStatement insere_;
    std::optional<LocalTime> ultimaLimpeza_;
};

} // namespace velmar
