// The audit trail's table in the event-log file.
#include "AuditLog.h"

#include "SqliteError.h"
#include "base/OperatorLog.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace velmar {

namespace {

using namespace std::chrono;

// The event log's mark (see TdmCache): the trail is kept only in a file that is one of ours.
constexpr std::int64_t kAppIdLog = 0x564C4F47;

// IF NOT EXISTS lets this script run on every open. The time index serves the trim's DELETE and
// consulta's range query.
constexpr const char* kCriacao =
    "CREATE TABLE IF NOT EXISTS tbAuditoria (ID INTEGER PRIMARY KEY AUTOINCREMENT, horario DATETIME NOT "
    "NULL, "
    "endereco TEXT, chave TEXT, via TEXT, operacao TEXT, argumentos TEXT, resultado TEXT); "
    "CREATE INDEX IF NOT EXISTS tbAuditoria_horario ON tbAuditoria(horario)";

// ordered_json keeps the arguments in their given order. A repeated name keeps its first position
// and takes the last value. Bytes that are not valid UTF-8 are replaced instead of throwing.
std::string argumentosJson(const AuditEntry& entry) {
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    for (const auto& [nome, valor] : entry.argumentos)
        args[nome] = valor;
    return args.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

// Failures here are only logged. The trail stays closed, and each registra calls abre again, so a
// later call may succeed.
AuditLog::AuditLog(std::string arquivo, int diasGuardados, TdmCache::Clock relogio)
    : arquivo_(std::move(arquivo)), dias_(diasGuardados), relogio_(std::move(relogio)) {
    std::lock_guard lock(mutex_);
    try {
        abre();
        apagaAntigasLocked();
    } catch (const std::exception& e) {
        escreveLog(std::string("Trilha de auditoria indisponivel: ") + e.what());
    }
}

AuditLog::~AuditLog() = default;

// Returns at once when already open. On any failure both the statement and the connection are
// dropped, so the next call starts over.
void AuditLog::abre() {
    if (db_)
        return;
    db_.emplace(arquivo_);
    try {
        // A fresh file reads application_id 0 and is refused here; the trail relies on the event
        // log having marked the file first.
        if (db_->queryInt("PRAGMA application_id") != kAppIdLog)
            throw SqliteError("Arquivo de registros invalido para a auditoria: " + arquivo_);
        db_->exec("PRAGMA journal_mode=WAL");
        db_->exec("PRAGMA synchronous=NORMAL");
        db_->exec("PRAGMA busy_timeout=5000");
        // Adding the table writes to the file; a damaged event log is kept as it was (the event log
        // refuses what it cannot read, and writing beside a damaged page can spread the damage). The
        // check reads the whole file, so it runs only the one time the table is added.
        if (db_->queryInt(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tbAuditoria'") == 0) {
            const std::string verificacao = db_->quickCheck();
            if (verificacao != "ok")
                throw SqliteError("Arquivo de registros danificado, auditoria nao gravada: " + arquivo_ +
                                  " (" + verificacao + ")");
        }
        // BEGIN IMMEDIATE takes the write lock before the table and index are created, so both
        // appear together or not at all.
        db_->exec(std::string("BEGIN IMMEDIATE; ") + kCriacao + "; COMMIT");
        insere_ = db_->prepare("INSERT INTO tbAuditoria(horario, endereco, chave, via, operacao, argumentos, "
                               "resultado) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    } catch (...) {
        // The statement is cleared before its connection goes.
        insere_ = {};
        db_.reset();
        throw;
    }
}

// Nothing escapes: every failure, opening included, becomes a line in the operator log, and the
// entry is lost.
void AuditLog::registra(const AuditEntry& entry) noexcept {
    try {
        std::lock_guard lock(mutex_);
        abre();
        const LocalTime agora = relogio_();
        // reset also clears the previous entry's bindings.
        insere_.reset();
        insere_.bind(1, TdmCache::textoHorario(agora));
        insere_.bind(2, entry.endereco);
        insere_.bind(3, entry.chave);
        insere_.bind(4, entry.via);
        insere_.bind(5, entry.operacao);
        insere_.bind(6, argumentosJson(entry));
        insere_.bind(7, entry.resultado);
        // One statement outside a transaction is its own transaction: committed when step returns.
        insere_.step();
        // Trims at most once per day of the clock. With the last trim at 10:00, an entry at 10:00
        // the next day does not trim, because it is exactly one day later and not more; one a
        // second later does.
        if (!ultimaLimpeza_ || agora - *ultimaLimpeza_ > days(1))
            apagaAntigasLocked();
    } catch (const std::exception& e) {
        escreveLog("Falha ao gravar a auditoria de " + entry.operacao + ": " + e.what());
    } catch (...) {
        escreveLog("Falha ao gravar a auditoria de " + entry.operacao);
    }
}

// Unlike registra, this throws when the file cannot be opened or the DELETE fails.
int AuditLog::apagaAntigas() {
    std::lock_guard lock(mutex_);
    abre();
    return apagaAntigasLocked();
}

// Callers must hold mutex_ and have db_ open. The trim time is recorded before the DELETE, so a
// failed trim is not retried on every entry.
int AuditLog::apagaAntigasLocked() {
    const LocalTime agora = relogio_();
    ultimaLimpeza_ = agora;
    auto apaga = db_->prepare("DELETE FROM tbAuditoria WHERE horario < ?1");
    // The cutoff is the same clock time dias_ days back; only rows strictly older go.
    apaga.bind(1, TdmCache::textoHorario(agora - days(dias_)));
    apaga.step();
    // changes() reports the rows removed by this connection's last DELETE.
    return static_cast<int>(db_->queryInt("SELECT changes()"));
}

std::vector<AuditEntry> AuditLog::consulta(const std::string& arquivo, std::optional<local_days> de,
                                           std::optional<local_days> ate) {
    std::vector<AuditEntry> entries;
    std::error_code ec;
    // A missing file gives no entries, and no file is created.
    if (!std::filesystem::exists(arquivo, ec))
        return entries;
    SqliteDatabase db(arquivo, SqliteDatabase::Mode::ReadOnly);
    db.exec("PRAGMA busy_timeout=5000");
    if (db.queryInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tbAuditoria'") == 0)
        return entries;
    auto qry = db.prepare("SELECT horario, endereco, chave, via, operacao, argumentos, resultado FROM "
                          "tbAuditoria WHERE horario >= ?1 AND horario < ?2 ORDER BY ID");
    // Bounds in the stored text form (a bare number would compare as a number with this column).
    qry.bind(1, de ? TdmCache::textoHorario(LocalTime{*de}) : std::string());
    // The end day is taken whole: with ate on the 5th, the bound is midnight on the 6th, and the <
    // comparison excludes it. The open bound extends the latest four-digit-year time, so every
    // stored time sorts before it.
    qry.bind(2, ate ? TdmCache::textoHorario(LocalTime{*ate + days(1)})
                    : std::string("9999-12-31 23:59:59.999~"));
    while (qry.step()) {
        AuditEntry e;
        e.horario = qry.columnText(0);
        e.endereco = qry.columnText(1);
        e.chave = qry.columnText(2);
        e.via = qry.columnText(3);
        e.operacao = qry.columnText(4);
        // With exceptions off, a bad argument text parses to a non-object, and the entry keeps no
        // arguments.
        const auto args = nlohmann::ordered_json::parse(qry.columnText(5), nullptr, false);
        if (args.is_object())
            for (const auto& [nome, valor] : args.items())
                e.argumentos.emplace_back(nome, valor.is_string() ? valor.get<std::string>() : valor.dump());
        e.resultado = qry.columnText(6);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string AuditLog::jsonLinha(const AuditEntry& entry) {
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    for (const auto& [nome, valor] : entry.argumentos)
        args[nome] = valor;
    const nlohmann::ordered_json linha = {{"horario", entry.horario},    {"endereco", entry.endereco},
                                          {"chave", entry.chave},        {"via", entry.via},
                                          {"operacao", entry.operacao},  {"argumentos", args},
                                          {"resultado", entry.resultado}};
    // Invalid UTF-8 in any field is replaced, so one bad byte cannot stop an export.
    return linha.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace velmar
