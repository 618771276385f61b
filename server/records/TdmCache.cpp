// The event log and the offline list on SQLite.
#include "TdmCache.h"

#include "SqliteError.h"
#include "base/OperatorLog.h"
#include "base/TextEncoding.h"
#include "config/DataFolder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace velmar {

namespace {

using namespace std::chrono;

// One column of a record table: name, declared type, width of a text column (0 = not cut).
struct Coluna {
    const char* nome;
    const char* tipo;
    std::size_t largura;
    // The type files made by earlier versions declare (SQLite does not enforce a width, so such a
    // file holds longer texts as they are); nullptr when the column never changed.
    const char* tipoAnterior = nullptr;
};

// The event log, in ID order. horario is local time as "YYYY-MM-DD hh:mm:ss.zzz", which sorts and
// compares as text in time order; NULL in a tracked record not yet completed.
const std::vector<Coluna> kColunasLog = {
    {"ID", "INTEGER", 0},
    {"horario", "DATETIME", 0},
    {"usuarioID", "VARCHAR(50)", 50},
    {"nRele", "INTEGER", 0},
    {"releTempo", "INTEGER", 0},
    {"texto", "VARCHAR(50)", 50},
    {"textoTempo", "INTEGER", 0},
    {"metodo", "VARCHAR(15)", 15},
    {"nsPLC", "VARCHAR(48)", 48, "VARCHAR(30)"},
    {"nsLeitor", "VARCHAR(48)", 48, "VARCHAR(30)"},
};

// The offline list; its texts are Windows-1252 bytes, one per character. User codes are kept whole: the
// list is looked up by the whole code typed or identified, so a cut one would never be found again, and
// two codes sharing their first characters would take each other's place.
const std::vector<Coluna> kColunasLstOffline = {
    {"usuarioID", "TEXT", 0, "VARCHAR(20)"},
    {"nRele", "INTEGER", 0},
    {"releTempo", "INTEGER", 0},
    {"texto", "VARCHAR(50)", 50},
    {"nsPLC", "VARCHAR(48)", 48, "VARCHAR(30)"},
    {"textoTempo", "INTEGER", 0},
    {"nsLeitor", "VARCHAR(48)", 48, "VARCHAR(30)"},
};

constexpr std::size_t kLarguraUsuarioLog = 50, kLarguraTextoLog = 50, kLarguraMetodo = 15;
// Serial numbers run from 16 to 48 digits and are stored whole: the offline list is looked up by the
// reader's serial number and names the controller by its own, so a cut one would never match.
constexpr std::size_t kLarguraNs = 48;
constexpr std::size_t kLarguraTextoOffline = 50;

// Marks a file as one of our record files, so that a stranger's database is never taken over.
constexpr std::int64_t kAppIdLog = 0x564C4F47;        // "VLOG"
constexpr std::int64_t kAppIdLstOffline = 0x564C4F46; // "VLOF"

std::string criaTabela(const char* tabela, const std::vector<Coluna>& colunas, const char* chave) {
    std::string sql = std::string("CREATE TABLE ") + tabela + " (";
    for (std::size_t i = 0; i < colunas.size(); ++i) {
        sql += (i ? ", " : "") + std::string(colunas[i].nome) + " " + colunas[i].tipo;
        if (chave && std::string(colunas[i].nome) == chave)
            sql += " PRIMARY KEY NOT NULL";
    }
    return sql + ")";
}

// Opens a record file and makes sure it is ours: a fresh or empty database gets the table, the
// index and our mark in one transaction; a database of ours is checked column by column; anything
// else is refused before a single byte of it is written.
void abreArquivo(std::optional<SqliteDatabase>& db, const std::string& path, const char* tabela,
                 const std::vector<Coluna>& colunas, std::int64_t appId, const std::string& criacao) {
    db.emplace(path);
    const auto recusa = [&](const std::string& motivo) {
        db.reset();
        throw SqliteError("Arquivo de registros invalido: " + path + " (" + motivo +
                          "); o arquivo foi mantido");
    };
    std::int64_t idLido = 0;
    std::int64_t objetos = 0;
    try {
        idLido = db->queryInt("PRAGMA application_id");
        objetos = db->queryInt("SELECT count(*) FROM sqlite_master");
    } catch (const SqliteError& e) {
        recusa(std::string("nao e um banco de dados legivel: ") + e.what());
    }
    const bool novo = idLido == 0 && objetos == 0;
    if (!novo) {
        if (idLido != appId)
            recusa("banco de dados de outro programa ou de outra tabela");
        auto info = db->prepare(std::string("PRAGMA table_info(") + tabela + ")");
        std::size_t i = 0;
        while (info.step()) {
            const auto tipoAceito = [&](const Coluna& c, const std::string& tipo) {
                return tipo == c.tipo || (c.tipoAnterior != nullptr && tipo == c.tipoAnterior);
            };
            if (i >= colunas.size() || info.columnText(1) != colunas[i].nome ||
                !tipoAceito(colunas[i], info.columnText(2)))
                recusa(std::string("colunas da tabela ") + tabela + " diferentes das esperadas");
            ++i;
        }
        if (i != colunas.size())
            recusa(std::string("colunas da tabela ") + tabela + " diferentes das esperadas");
    }
    // WAL: a commit is one append to the -wal file, whatever the size of the table, and a process
    // killed at any moment leaves every committed transaction readable. NORMAL syncs at checkpoints
    // only: safe against process crashes; a power cut may lose the last commits, never the file.
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA synchronous=NORMAL");
    db->exec("PRAGMA busy_timeout=5000");
    if (novo)
        db->exec("BEGIN IMMEDIATE; PRAGMA application_id=" + std::to_string(appId) + "; " + criacao +
                 "; COMMIT");
}

// The first n characters of a UTF-8 text; bytes that are not UTF-8 are taken as Latin-1, so what is
// stored is always valid UTF-8 and a cut never splits a character.
std::string cortaUtf8(std::string_view texto, std::size_t n) {
    auto cps = text::codePoints(texto);
    if (cps.size() > n)
        cps.resize(n);
    return text::toUtf8(cps);
}

// The text in the ANSI code page, one byte per character, cut to n characters.
std::string cortaAnsi(std::string_view texto, std::size_t n) {
    std::string ansi = text::utf8ToAnsi(texto);
    if (ansi.size() > n)
        ansi.resize(n);
    return ansi;
}

std::string formataHorario(LocalTime t) {
    const auto dia = floor<days>(t);
    const year_month_day ymd{dia};
    const hh_mm_ss hms{t - dia};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d.%03d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
    return buf;
}

// A query bound as stored text. Stored times compare as text only while the year has four digits: a bound
// past 31/12/9999 (the day after a range ending on that day) would sort before every record ("10000-..."
// < "2026-..."), so it becomes the last time a four-digit year can hold, which keeps its meaning as a
// date: every stored time lies before it.
std::string limiteHorario(std::chrono::local_days dia) {
    if (year_month_day{dia}.year() > year{9999})
        return "9999-12-31 23:59:59.999";
    return formataHorario(LocalTime{dia});
}

// Appends a text as a JSON string exactly as nlohmann's dump (no escaping beyond what JSON needs, bytes
// that are not UTF-8 replaced) writes it. The log's texts are nearly all plain ASCII, which needs no
// escaping and is copied as it is; anything else goes through the library.
void acrescentaTextoJson(std::string& saida, std::string_view texto) {
    const bool simples = std::all_of(texto.begin(), texto.end(), [](char ch) {
        const auto b = static_cast<unsigned char>(ch);
        return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
    });
    if (simples) {
        saida += '"';
        saida += texto;
        saida += '"';
        return;
    }
    saida += nlohmann::ordered_json(std::string(texto))
                 .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Appends "YYYY-MM-DD hh:mm:ss.zzz" as stored as the JSON string "dd/mm/yyyy hh:mm:ss" (the short date
// and long time format); any other text as it is.
void acrescentaHorarioJson(std::string& saida, std::string_view armazenado) {
    if (armazenado.size() < 19 || armazenado[4] != '-' || armazenado[7] != '-' || armazenado[10] != ' ') {
        acrescentaTextoJson(saida, armazenado);
        return;
    }
    char exibido[19];
    std::memcpy(exibido, armazenado.data() + 8, 2);
    exibido[2] = '/';
    std::memcpy(exibido + 3, armazenado.data() + 5, 2);
    exibido[5] = '/';
    std::memcpy(exibido + 6, armazenado.data(), 4);
    exibido[10] = ' ';
    std::memcpy(exibido + 11, armazenado.data() + 11, 8);
    acrescentaTextoJson(saida, std::string_view(exibido, sizeof exibido));
}

std::string comBarra(std::string pasta) {
    if (!pasta.empty() && pasta.back() != '/')
        pasta += '/';
    return pasta;
}

} // namespace

LocalTime TdmCache::agoraLocal() {
    const auto agora = system_clock::now();
    const std::time_t segundos = system_clock::to_time_t(agora);
    std::tm tm{};
    localtime_r(&segundos, &tm);
    const auto ms = duration_cast<milliseconds>(agora.time_since_epoch()) % 1000;
    const local_days dia{year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday};
    return dia + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec} +
           milliseconds{ms.count() < 0 ? ms.count() + 1000 : ms.count()};
}

TdmCache::TdmCache(std::string pasta, Clock relogio)
    : pasta_(comBarra(std::move(pasta))), relogio_(std::move(relogio)) {
    // The two files open independently: a refused or unreadable one is told to the operator and left
    // as it is, and the other keeps working. Each use of a file that is not open tries again (the
    // operator may have moved the bad file away) and fails with the reason.
    {
        CriticalSectionGuard guard(sinal);
        try {
            abreLog();
        } catch (const SqliteError& e) {
            escreveLog(e.what());
        }
    }
    {
        CriticalSectionGuard guard(sinalLstOffline);
        try {
            abreLstOffline();
        } catch (const SqliteError& e) {
            escreveLog(e.what());
        }
    }
}

void TdmCache::abreLog() {
    if (log_)
        return;
    abreArquivo(log_, arquivoLog(), "tbLog", kColunasLog, kAppIdLog,
                criaTabela("tbLog", kColunasLog, "ID") + "; CREATE INDEX tbLog_horario ON tbLog(horario)");
    try {
        // Numbers continue after the highest one stored (and after any given out before a failure).
        ultimoId =
            std::max(ultimoId, static_cast<int>(log_->queryInt("SELECT coalesce(max(ID), 0) FROM tbLog")));
        insereRastreado_ = log_->prepare("INSERT INTO tbLog(ID, nsLeitor, usuarioID) VALUES(?1, ?2, ?3)");
        completa_ = log_->prepare("UPDATE tbLog SET horario = ?2, metodo = ?3, nsPLC = ?4, nRele = ?5, "
                                  "releTempo = ?6, texto = ?7, textoTempo = ?8 WHERE ID = ?1");
        insereCompleto_ =
            log_->prepare("INSERT INTO tbLog(ID, horario, metodo, nsLeitor, nsPLC, nRele, releTempo, "
                          "texto, textoTempo) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    } catch (...) {
        insereRastreado_ = {};
        completa_ = {};
        insereCompleto_ = {};
        log_.reset();
        throw;
    }
}

void TdmCache::abreLstOffline() {
    if (lstOffline_)
        return;
    abreArquivo(lstOffline_, arquivoLstOffline(), "tblstOffline", kColunasLstOffline, kAppIdLstOffline,
                criaTabela("tblstOffline", kColunasLstOffline, nullptr) +
                    "; CREATE UNIQUE INDEX tblstOffline_chave ON tblstOffline(usuarioID, nsLeitor)");
    try {
        gravaOffline_ = lstOffline_->prepare(
            "INSERT INTO tblstOffline(usuarioID, nRele, releTempo, texto, nsPLC, textoTempo, nsLeitor) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(usuarioID, nsLeitor) DO UPDATE SET "
            "nRele = excluded.nRele, releTempo = excluded.releTempo, texto = excluded.texto, "
            "nsPLC = excluded.nsPLC, textoTempo = excluded.textoTempo, nsLeitor = excluded.nsLeitor");
        buscaOffline_ =
            lstOffline_->prepare("SELECT nRele, releTempo, texto, textoTempo, nsPLC FROM tblstOffline "
                                 "WHERE usuarioID = ?1 AND nsLeitor = ?2");
    } catch (...) {
        gravaOffline_ = {};
        buscaOffline_ = {};
        lstOffline_.reset();
        throw;
    }
}

TdmCache::~TdmCache() = default;

std::string TdmCache::arquivoLog() const {
    return pasta_ + "log" + fns + ".bin";
}

std::string TdmCache::arquivoLstOffline() const {
    return pasta_ + "lstOffLine" + fns + ".bin";
}

std::string TdmCache::textoHorario(LocalTime t) {
    return formataHorario(t);
}

std::string TdmCache::agoraTexto() const {
    return formataHorario(relogio_());
}

int TdmCache::proximoId() {
    CriticalSectionGuard guard(sinal);
    return ++ultimoId;
}

int TdmCache::AddLogRastreado(std::string_view nsLeitor, std::string_view usuarioID) {
    CriticalSectionGuard guard(sinal);
    abreLog();
    const int id = proximoId();
    insereRastreado_.reset();
    insereRastreado_.bind(1, id);
    insereRastreado_.bind(2, cortaUtf8(nsLeitor, kLarguraNs));
    insereRastreado_.bind(3, cortaUtf8(usuarioID, kLarguraUsuarioLog));
    insereRastreado_.step();
    return id;
}

void TdmCache::completaLogRastreado(int ID, std::string_view metodo, std::string_view nsPLC, int nRele,
                                    int releTempo, std::string_view texto, int textoTempo) {
    CriticalSectionGuard guard(sinal);
    abreLog();
    completa_.reset();
    completa_.bind(1, ID);
    completa_.bind(2, agoraTexto());
    completa_.bind(3, cortaUtf8(metodo, kLarguraMetodo));
    completa_.bind(4, cortaUtf8(nsPLC, kLarguraNs));
    completa_.bind(5, nRele);
    completa_.bind(6, releTempo);
    completa_.bind(7, cortaUtf8(texto, kLarguraTextoLog));
    completa_.bind(8, textoTempo);
    completa_.step();
}

int TdmCache::AddLog(std::string_view metodo, std::string_view nsLeitor, std::string_view nsPLC, int nRele,
                     int releTempo, std::string_view texto, int textoTempo) {
    CriticalSectionGuard guard(sinal);
    abreLog();
    const int id = proximoId();
    insereCompleto_.reset();
    insereCompleto_.bind(1, id);
    insereCompleto_.bind(2, agoraTexto());
    insereCompleto_.bind(3, cortaUtf8(metodo, kLarguraMetodo));
    insereCompleto_.bind(4, cortaUtf8(nsLeitor, kLarguraNs));
    insereCompleto_.bind(5, cortaUtf8(nsPLC, kLarguraNs));
    insereCompleto_.bind(6, nRele);
    insereCompleto_.bind(7, releTempo);
    insereCompleto_.bind(8, cortaUtf8(texto, kLarguraTextoLog));
    insereCompleto_.bind(9, textoTempo);
    insereCompleto_.step();
    return id;
}

void TdmCache::abreLeitura() {
    {
        // The file must be one of ours before anything reads it; opening it may create it.
        CriticalSectionGuard guard(sinal);
        abreLog();
    }
    if (leitura_)
        return;
    // Used only under sinalConsulta. Opened whole or not at all: a damaged schema page fails the
    // preparing, and the next query tries again instead of running a statement that is not there.
    try {
        leitura_.emplace(arquivoLog(), SqliteDatabase::Mode::ReadOnly, SqliteDatabase::Locking::Guarded);
        leitura_->exec("PRAGMA busy_timeout=5000");
        qryObterLog_ = leitura_->prepare(kTextoQryObterLog);
        consultaContagem_ =
            leitura_->prepare("SELECT count(*) FROM tbLog WHERE horario >= ?1 AND horario <= ?2");
        // The same rows in the same order as the whole query, which walks the time index (time, then
        // ID): each page starts at the last time handed out, skipping the IDs at that time already
        // handed out, so it seeks in the index instead of reading again what earlier pages read.
        qryPaginaLog_ =
            leitura_->prepare("SELECT * FROM tbLog WHERE horario >= ?1 AND horario <= ?2 "
                              "AND NOT (horario = ?1 AND ID <= ?3) ORDER BY horario, ID LIMIT ?4");
    } catch (...) {
        qryObterLog_ = {};
        consultaContagem_ = {};
        qryPaginaLog_ = {};
        leitura_.reset();
        throw;
    }
}

namespace {

// How each column of a record goes into the answer: its key (column names in table order) and form.
enum class Forma { inteiro, horario, texto };
struct FormatoLinhas {
    std::vector<std::string> chaves;
    std::vector<Forma> formas;
};

FormatoLinhas formatoDe(SqliteStatement& qry) {
    FormatoLinhas formato;
    for (int c = 0; c < qry.columnCount(); ++c) {
        formato.chaves.push_back(nlohmann::ordered_json(qry.columnName(c)).dump() + ":");
        const std::string tipo = qry.columnDeclaredType(c);
        formato.formas.push_back(tipo == "INTEGER"    ? Forma::inteiro
                                 : tipo == "DATETIME" ? Forma::horario
                                                      : Forma::texto);
    }
    return formato;
}

// Writes the current row straight into the answer, as one JSON object: no tree of the answer is built
// beside it, and no value is copied on its way from the row.
void acrescentaLinha(std::string& saida, SqliteStatement& qry, const FormatoLinhas& formato, bool primeira) {
    saida += primeira ? "{" : ",{";
    for (std::size_t c = 0; c < formato.chaves.size(); ++c) {
        const int coluna = static_cast<int>(c);
        if (c > 0)
            saida += ',';
        saida += formato.chaves[c];
        switch (formato.formas[c]) {
        case Forma::inteiro: {
            char numero[24];
            const auto fimNumero = std::to_chars(numero, numero + sizeof numero, qry.columnInt(coluna)).ptr;
            saida.append(numero, fimNumero);
            break;
        }
        case Forma::horario:
            acrescentaHorarioJson(saida, qry.columnView(coluna));
            break;
        case Forma::texto:
            acrescentaTextoJson(saida, qry.columnView(coluna));
            break;
        }
    }
    saida += '}';
}

} // namespace

std::string TdmCache::obtemLog(local_days dataIni, local_days dataFim) {
    // Queries read through a connection of their own: in WAL mode a reader works beside the writer, so
    // recording events never waits for a query, however long. Queries take turns among themselves.
    CriticalSectionGuard guard(sinalConsulta);
    abreLeitura();
    auto& qry = qryObterLog_;
    qry.reset();
    const std::string ini = limiteHorario(dataIni);
    const std::string fim = limiteHorario(dataFim);
    qry.bind(qry.parameterIndex(":dataIni"), ini);
    qry.bind(qry.parameterIndex(":dataFim"), fim);
    const FormatoLinhas formato = formatoDe(qry);
    std::string resultado = "[";
    std::size_t linhas = 0;
    while (qry.step()) {
        const std::size_t inicioLinha = resultado.size();
        acrescentaLinha(resultado, qry, formato, linhas == 0);
        if (++linhas == 1) {
            // Growing a large answer by doubling copies it again and again into fresh memory, which
            // costs more than the query itself: once the first row shows a row's size, room for all the
            // rows is taken at once (the count reads the time index only).
            consultaContagem_.reset();
            consultaContagem_.bind(1, ini);
            consultaContagem_.bind(2, fim);
            const auto total = consultaContagem_.step() ? consultaContagem_.columnInt(0) : 0;
            consultaContagem_.reset();
            if (total > 1)
                resultado.reserve(resultado.size() +
                                  static_cast<std::size_t>(total) * (resultado.size() - inicioLinha + 16) +
                                  1);
        }
    }
    resultado += ']';
    qry.reset();
    return resultado;
}

std::size_t TdmCache::paginaLog(local_days dataIni, local_days dataFim, PosicaoLog& posicao,
                                std::size_t limite, std::string& saida) {
    CriticalSectionGuard guard(sinalConsulta);
    abreLeitura();
    auto& qry = qryPaginaLog_;
    qry.reset();
    const bool inicio = posicao.entregues == 0;
    qry.bind(1, inicio ? limiteHorario(dataIni) : posicao.horario);
    qry.bind(2, limiteHorario(dataFim));
    // Before every ID at the first time: nothing at the start of the range is skipped.
    qry.bind(3, inicio ? std::numeric_limits<std::int64_t>::min() : posicao.id);
    qry.bind(4, static_cast<std::int64_t>(std::min<std::size_t>(limite, std::numeric_limits<int>::max())));
    const FormatoLinhas formato = formatoDe(qry);
    const int colunaId = 0, colunaHorario = 1; // ID and horario lead the table
    std::size_t linhas = 0;
    // Each page is a read of its own: nothing stays locked or pinned while the reader takes its time.
    try {
        while (qry.step()) {
            acrescentaLinha(saida, qry, formato, posicao.entregues == 0);
            posicao.horario = std::string(qry.columnView(colunaHorario));
            posicao.id = qry.columnInt(colunaId);
            ++posicao.entregues;
            ++linhas;
        }
    } catch (...) {
        qry.reset();
        throw;
    }
    qry.reset();
    return linhas;
}

void TdmCache::adicionaEditaLstOffLine(std::string_view nsPLC, std::string_view nsLeitor,
                                       std::string_view usuarioID, int nRele, int releTempo,
                                       std::string_view texto, int textoTempo) {
    CriticalSectionGuard guard(sinalLstOffline);
    abreLstOffline();
    auto& grava = gravaOffline_;
    grava.reset();
    grava.bind(1, text::utf8ToAnsi(usuarioID));
    grava.bind(2, nRele);
    grava.bind(3, releTempo);
    grava.bind(4, cortaAnsi(texto, kLarguraTextoOffline));
    grava.bind(5, cortaAnsi(nsPLC, kLarguraNs));
    grava.bind(6, textoTempo);
    grava.bind(7, cortaAnsi(nsLeitor, kLarguraNs));
    grava.step();
}

OfflineCommand TdmCache::obtemComandoOffLine(std::string_view nsLeitor, std::string_view usuarioID) {
    CriticalSectionGuard guard(sinalLstOffline);
    abreLstOffline();
    auto& busca = buscaOffline_;
    busca.reset();
    busca.bind(1, text::utf8ToAnsi(usuarioID));     // whole, as adicionaEditaLstOffLine stores it
    busca.bind(2, cortaAnsi(nsLeitor, kLarguraNs)); // as adicionaEditaLstOffLine stores it
    OfflineCommand comando{0, 0, "OFFLINE", 4000, "NAO ENCONTRADO"};
    if (busca.step()) {
        comando.nRele = static_cast<int>(busca.columnInt(0));
        comando.releTempo = static_cast<int>(busca.columnInt(1));
        comando.texto = text::ansiToUtf8(busca.columnText(2));
        comando.textoTempo = static_cast<int>(busca.columnInt(3));
        comando.nsPLC = text::ansiToUtf8(busca.columnText(4));
    }
    busca.reset();
    return comando;
}

std::vector<TdmCache::EntradaOffline>
TdmCache::listaLstOffline(std::string_view depoisUsuario, std::string_view depoisLeitor, std::size_t limite) {
    CriticalSectionGuard guard(sinalLstOffline);
    abreLstOffline();
    // The unique index on (usuarioID, nsLeitor) gives the order and the seek.
    auto qry = lstOffline_->prepare("SELECT usuarioID, nsLeitor, nRele, releTempo, texto, textoTempo, nsPLC "
                                    "FROM tblstOffline WHERE (usuarioID, nsLeitor) > (?1, ?2) "
                                    "ORDER BY usuarioID, nsLeitor LIMIT ?3");
    qry.bind(1, text::utf8ToAnsi(depoisUsuario));
    qry.bind(2, text::utf8ToAnsi(depoisLeitor));
    qry.bind(3, static_cast<std::int64_t>(limite));
    std::vector<EntradaOffline> entradas;
    while (qry.step()) {
        EntradaOffline e;
        e.usuarioID = text::ansiToUtf8(qry.columnText(0));
        e.nsLeitor = text::ansiToUtf8(qry.columnText(1));
        e.comando.nRele = static_cast<int>(qry.columnInt(2));
        e.comando.releTempo = static_cast<int>(qry.columnInt(3));
        e.comando.texto = text::ansiToUtf8(qry.columnText(4));
        e.comando.textoTempo = static_cast<int>(qry.columnInt(5));
        e.comando.nsPLC = text::ansiToUtf8(qry.columnText(6));
        entradas.push_back(std::move(e));
    }
    return entradas;
}

bool TdmCache::removeLstOffline(std::string_view usuarioID, std::string_view nsLeitor) {
    CriticalSectionGuard guard(sinalLstOffline);
    abreLstOffline();
    auto qry = lstOffline_->prepare("DELETE FROM tblstOffline WHERE usuarioID = ?1 AND nsLeitor = ?2 "
                                    "RETURNING usuarioID");
    qry.bind(1, text::utf8ToAnsi(usuarioID));
    qry.bind(2, cortaAnsi(nsLeitor, kLarguraNs));
    const bool removed = qry.step();
    while (qry.step()) {
    }
    return removed;
}

} // namespace velmar
