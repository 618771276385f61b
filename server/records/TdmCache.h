// The event log and the offline list: two SQLite record files in the program folder, one committed
// transaction per change.
#pragma once

#include "SqliteDatabase.h"
#include "SqliteStatement.h"
#include "base/CriticalSection.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// Local wall-clock time with milliseconds, as the records store it.
using LocalTime = std::chrono::local_time<std::chrono::milliseconds>;

// What the offline list says to do for one user at one input device.
struct OfflineCommand {
    int nRele = 0;
    int releTempo = 0;
    std::string texto;
    int textoTempo = 0;
    std::string nsPLC;

    bool operator==(const OfflineCommand&) const = default;
};

class TdmCache {
public:
    // Where "now" comes from; tests put records on chosen days with their own clock.
    using Clock = std::function<LocalTime()>;
    // The current local time of the machine.
    static LocalTime agoraLocal();
    // A time as the records store it: "YYYY-MM-DD hh:mm:ss.zzz", which sorts as text in time order.
    static std::string textoHorario(LocalTime t);

    // Opens (creating when missing) logPLC.bin and lstOffLinePLC.bin in pasta (a folder path, with or
    // without the trailing '/'), each on its own: a file that exists but is not a record file of ours, or
    // cannot be read, is logged and left as it was, and the other file works all the same. Every use of
    // a file that is not open tries to open it again and throws SqliteError with the reason.
    explicit TdmCache(std::string pasta, Clock relogio = &TdmCache::agoraLocal);
    ~TdmCache();
    TdmCache(const TdmCache&) = delete;
    TdmCache& operator=(const TdmCache&) = delete;

    // --- Event log (all under sinal). Texts are UTF-8; each is cut to its column width in characters.
    // Every change is committed to the file before the call returns; a failed write throws
    // SqliteError, and the record number it took is not given again.

    // Appends a tracked record holding only nsLeitor and usuarioID; returns its ID.
    int AddLogRastreado(std::string_view nsLeitor, std::string_view usuarioID);
    // Completes the record ID: horario = now and the six given columns. An unknown ID does nothing.
    void completaLogRastreado(int ID, std::string_view metodo, std::string_view nsPLC, int nRele,
                              int releTempo, std::string_view texto, int textoTempo);
    // Appends a complete record with horario = now and an empty usuarioID; returns its ID.
    int AddLog(std::string_view metodo, std::string_view nsLeitor, std::string_view nsPLC, int nRele,
               int releTempo, std::string_view texto, int textoTempo);
    // The records with horario from the start of dataIni to the start of dataFim (both included), as a
    // JSON array text; "[]" when none. Reads through a read-only connection of its own, so recording
    // never waits for a query. Tracked records never completed have no horario and never match.
    // The caller asking for whole days passes the day after the last one as dataFim.
    std::string obtemLog(std::chrono::local_days dataIni, std::chrono::local_days dataFim);

    // Where a reading of the log a page at a time stands: the time and ID of the last record handed
    // out, and how many were. A fresh one starts at the beginning of the range.
    struct PosicaoLog {
        std::string horario;
        std::int64_t id = 0;
        std::size_t entregues = 0;
    };
    // Appends to saida the next records of the range after posicao, at most limite, exactly as obtemLog
    // writes them (the comma before each but the very first record; not the brackets), moves posicao
    // past them and returns how many. The pages of a range, one after another, give the records of
    // obtemLog in its order; a page is a read of its own, so nothing is held between pages. Records
    // completed between two pages with a time inside the range come in a later page.
    std::size_t paginaLog(std::chrono::local_days dataIni, std::chrono::local_days dataFim,
                          PosicaoLog& posicao, std::size_t limite, std::string& saida);

    // --- Offline list (all under sinalLstOffline). Texts are UTF-8 here and kept in the ANSI code page.

    // Adds the entry (usuarioID, nsLeitor), or replaces the command of the entry already stored for
    // that pair (matched exactly, case-sensitive; both are kept whole, only texto is cut to its width).
    // Throws SqliteError when the write fails.
    void adicionaEditaLstOffLine(std::string_view nsPLC, std::string_view nsLeitor,
                                 std::string_view usuarioID, int nRele, int releTempo, std::string_view texto,
                                 int textoTempo);
    // The command stored for (usuarioID, nsLeitor), compared exactly and whole; 0, 0, "OFFLINE", 4000,
    // "NAO ENCONTRADO" when there is none.
    OfflineCommand obtemComandoOffLine(std::string_view nsLeitor, std::string_view usuarioID);

    // One stored offline entry, as the console lists it.
    struct EntradaOffline {
        std::string usuarioID;
        std::string nsLeitor;
        OfflineCommand comando;
    };
    // At most limite entries after (usuarioID, nsLeitor) = depois, in that order (empty texts: from the
    // start). Throws SqliteError when the list cannot be read.
    std::vector<EntradaOffline> listaLstOffline(std::string_view depoisUsuario, std::string_view depoisLeitor,
                                                std::size_t limite);
    // Removes the entry (usuarioID, nsLeitor), matched as obtemComandoOffLine matches; false when there
    // was none. Throws SqliteError when the write fails.
    bool removeLstOffline(std::string_view usuarioID, std::string_view nsLeitor);

    // The record files: pasta + "log" + fns + ".bin" and pasta + "lstOffLine" + fns + ".bin".
    std::string arquivoLog() const;
    std::string arquivoLstOffline() const;

    // The query that obtemLog runs, with its two date parameters.
    static constexpr const char* kTextoQryObterLog = "Select * from tbLog\n"
                                                     "where horario >= :dataIni and horario <= :dataFim";

private:
    // Open the file with its statements when it is not open yet; throw SqliteError when it cannot be.
    void abreLog();        // under sinal
    void abreLstOffline(); // under sinalLstOffline
    void abreLeitura();    // under sinalConsulta: the event log, then the query connection
    int proximoId();
    std::string agoraTexto() const;

    const std::string fns = "PLC";
    std::string pasta_;
    Clock relogio_;

    CriticalSection sinal; // the event log, its statements and ultimoId
    int ultimoId = 0;
    std::optional<SqliteDatabase> log_;
    SqliteStatement insereRastreado_;
    SqliteStatement completa_;
    SqliteStatement insereCompleto_;

    CriticalSection sinalConsulta; // the query connection and its statement
    std::optional<SqliteDatabase> leitura_;
    SqliteStatement qryObterLog_;      // after leitura_: finalized before the connection closes
    SqliteStatement consultaContagem_; // how many rows qryObterLog_ gives, to size the answer
    SqliteStatement qryPaginaLog_;     // the rows of qryObterLog_ a page at a time

    CriticalSection sinalLstOffline; // the offline list and its statements
    std::optional<SqliteDatabase> lstOffline_;
    SqliteStatement gravaOffline_;
    SqliteStatement buscaOffline_;
};

} // namespace velmar
