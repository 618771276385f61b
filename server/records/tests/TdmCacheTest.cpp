#include "records/TdmCache.h"
#include "records/SqliteDatabase.h"
#include "records/SqliteError.h"
#include "testing/DamagedDatabase.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>

using namespace velmar;
using namespace std::chrono;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Built to the millisecond, because the clock is kept as a count of milliseconds.
LocalTime em(int ano, unsigned mes, unsigned dia, int h, int m, int s, int ms = 0) {
    return local_days{year{ano} / mes / dia} + hours{h} + minutes{m} + seconds{s} + milliseconds{ms};
}

// A day boundary, as obtemLog takes its range.
local_days diaDe(int ano, unsigned mes, unsigned dia) {
    return local_days{year{ano} / mes / dia};
}

// The whole file as bytes, so a file can be compared before and after the store touches it.
std::string leArquivo(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A temporary program folder and a clock the test sets.
struct RecordsFixture : ::testing::Test {
    std::unique_ptr<velmar::testing::TempFolder> temporaria;
    fs::path pasta;
    // Milliseconds since the epoch. Each clock lambda holds its own copy of the shared_ptr, and
    // the value is atomic because the concurrent test reads the clock from several threads.
    std::shared_ptr<std::atomic<LocalTime::rep>> agora = std::make_shared<std::atomic<LocalTime::rep>>(0);

    void SetUp() override {
        temporaria = std::make_unique<velmar::testing::TempFolder>("records");
        pasta = temporaria->path();
        // Every test starts at 2014-02-01 10:00, inside the day asked for with diaDe(2014, 2, 1)
        // and diaDe(2014, 2, 2).
        ajusta(em(2014, 2, 1, 10, 0, 0));
    }
    void ajusta(LocalTime t) { agora->store(t.time_since_epoch().count()); }
    // Each call opens a new store on the same folder.
    std::unique_ptr<TdmCache> abre() {
        auto relogio = agora;
        return std::make_unique<TdmCache>(pasta.string(),
                                          [relogio] { return LocalTime{milliseconds{relogio->load()}}; });
    }
    // Opens the file apart from the store, so the count sees what the store has committed to disk.
    std::int64_t conta(const std::string& arquivo, const std::string& sql) {
        SqliteDatabase db((pasta / arquivo).string());
        return db.queryInt(sql);
    }
};

TEST_F(RecordsFixture, FreshFolderGivesOneAndRestartContinuesAfterHighestStoredId) {
    {
        auto cache = abre();
        EXPECT_TRUE(fs::exists(pasta / "logPLC.bin"));
        EXPECT_TRUE(fs::exists(pasta / "lstOffLinePLC.bin"));
        // A fresh folder starts at 1. Tracked records and complete records share one numbering,
        // alternating for IDs 2 to 57.
        EXPECT_EQ(cache->AddLogRastreado("1234", "555"), 1);
        for (int i = 2; i <= 57; ++i) {
            const int id = i % 2 ? cache->AddLogRastreado("1234", "555")
                                 : cache->AddLog("comando", "manual", "9999", 1, 5, "OLA", 3000);
            ASSERT_EQ(id, i);
        }
    }
    auto cache = abre();
    // After the restart, numbering goes on one above the highest stored ID, 57.
    EXPECT_EQ(cache->AddLogRastreado("1234", "555"), 58);
    EXPECT_EQ(cache->AddLog("comando", "manual", "9999", 1, 5, "OLA", 3000), 59);
}

// The files are WAL databases (one append per commit), and the date query walks the horario index
// instead of the whole log, so neither a change nor a day's query grows with the log.
TEST_F(RecordsFixture, FilesAreWalDatabasesAndTheDateQueryUsesTheHorarioIndex) {
    // Opening and at once closing a store creates both files.
    abre().reset();
    for (const char* arquivo : {"logPLC.bin", "lstOffLinePLC.bin"}) {
        SqliteDatabase db((pasta / arquivo).string());
        EXPECT_EQ(db.queryText("PRAGMA journal_mode"), "wal") << arquivo;
    }
    SqliteDatabase db((pasta / "logPLC.bin").string());
    // Column 3 of EXPLAIN QUERY PLAN is the detail text, where the index used is named.
    auto plano = db.prepare(std::string("EXPLAIN QUERY PLAN ") + TdmCache::kTextoQryObterLog);
    std::string detalhes;
    while (plano.step())
        detalhes += plano.columnText(3) + "\n";
    EXPECT_NE(detalhes.find("USING INDEX tbLog_horario"), std::string::npos) << detalhes;
}

TEST_F(RecordsFixture, NumberIsNeverGivenTwiceEvenWhenItsRecordFailsToBeWritten) {
    auto cache = abre();
    {
        // Another writer takes record 2 behind the store's back, so the store's insert of 2 fails.
        SqliteDatabase db((pasta / "logPLC.bin").string());
        // A row holding only ID 2, which the store does not know of.
        db.exec("INSERT INTO tbLog(ID) VALUES(2)");
    }
    EXPECT_EQ(cache->AddLogRastreado("1234", "1"), 1);
    // The store hands out 2, and its insert fails on the planted row with SqliteError.
    EXPECT_THROW(cache->AddLogRastreado("1234", "2"), SqliteError);
    // 2 is not given again after the failure; the next record gets 3.
    EXPECT_EQ(cache->AddLogRastreado("1234", "3"), 3);
    // Records 1 and 3 have a user. The planted row 2 has a NULL usuarioID.
    EXPECT_EQ(conta("logPLC.bin", "SELECT count(*) FROM tbLog WHERE usuarioID IS NOT NULL"), 2);
}

TEST_F(RecordsFixture, TrackedRecordCompletedByReplyHoldsEventAndCommandColumns) {
    auto cache = abre();
    const int id = cache->AddLogRastreado("1234", "555");
    // A tracked record keeps horario NULL until completed, and obtemLog leaves such records out,
    // so the answer is "[]" while two rows exist.
    const int outro = cache->AddLogRastreado("1234", "777"); // never answered
    EXPECT_EQ(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2)), "[]");

    // The completion time becomes horario. 10:00:05.250 is answered as "01/02/2014 10:00:05": day
    // first and the milliseconds dropped.
    ajusta(em(2014, 2, 1, 10, 0, 5, 250));
    cache->completaLogRastreado(id, "comando", "9999", 1, 5, "BEM VINDO", 3000);
    // Completing an unknown ID throws nothing and adds no row; the count below stays 2.
    cache->completaLogRastreado(9999, "comando", "9999", 1, 5, "NINGUEM", 3000); // unknown: nothing
    EXPECT_EQ(
        cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2)),
        R"([{"ID":1,"horario":"01/02/2014 10:00:05","usuarioID":"555","nRele":1,"releTempo":5,)"
        R"("texto":"BEM VINDO","textoTempo":3000,"metodo":"comando","nsPLC":"9999","nsLeitor":"1234"}])");
    EXPECT_EQ(outro, 2);
    EXPECT_EQ(conta("logPLC.bin", "SELECT count(*) FROM tbLog"), 2);
    EXPECT_EQ(conta("logPLC.bin", "SELECT count(*) FROM tbLog WHERE horario IS NULL"), 1);
}

TEST_F(RecordsFixture, RemoteCommandGivesOneCompleteRecordWithEmptyUser) {
    auto cache = abre();
    ajusta(em(2014, 2, 1, 23, 59, 59));
    // AddLog writes a complete record at once with an empty usuarioID. 23:59:59 is still inside 1
    // February, and the quotes come back escaped.
    EXPECT_EQ(cache->AddLog("comando", "manual", "9999", 2, 10, "ABRE \"JA\"", 0), 1);
    EXPECT_EQ(
        cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2)),
        R"([{"ID":1,"horario":"01/02/2014 23:59:59","usuarioID":"","nRele":2,"releTempo":10,)"
        R"("texto":"ABRE \"JA\"","textoTempo":0,"metodo":"comando","nsPLC":"9999","nsLeitor":"manual"}])");
}

TEST_F(RecordsFixture, RangeIncludesTheEndDayUpToTheStartOfTheDayAfter) {
    auto cache = abre();
    const std::vector<LocalTime> horarios = {
        em(2014, 1, 31, 23, 59, 59, 999), // before
        em(2014, 2, 1, 0, 0, 0),          // first moment of the range
        em(2014, 2, 2, 23, 59, 59, 999),  // end day, last moment
        em(2014, 2, 3, 0, 0, 0),          // the start of the day after: still "at or before"
        em(2014, 2, 3, 0, 0, 0, 1),       // after
        em(2014, 2, 3, 12, 0, 0),         // the day after
    };
    for (const auto& t : horarios) {
        ajusta(t);
        cache->AddLog("comando", "manual", "9999", 1, 1, "X", 0);
    }
    // Asks from the start of 1 February to 3 February. That gives IDs 2, 3 and 4; ID 5, one
    // millisecond later, is out.
    const auto lista = nlohmann::json::parse(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 3)));
    std::set<int> ids;
    for (const auto& linha : lista)
        ids.insert(linha["ID"].get<int>());
    EXPECT_EQ(ids, (std::set<int>{2, 3, 4}));
    EXPECT_EQ(cache->obtemLog(diaDe(2014, 3, 1), diaDe(2014, 3, 2)), "[]");
    // A range whose start is after its end gives "[]", not an error.
    EXPECT_EQ(cache->obtemLog(diaDe(2014, 2, 5), diaDe(2014, 2, 1)), "[]"); // reversed range
}

TEST_F(RecordsFixture, LogTextsAreCutToTheirWidthsInWholeCharacters) {
    auto cache = abre();
    const std::string longo(60, 'u');
    std::string acentos;
    for (int i = 0; i < 60; ++i)
        acentos += "é";
    // The reader comes first, then the user. 50 reader characters are cut to 48 and 60 user
    // characters to 50.
    const int id = cache->AddLogRastreado(std::string(50, 'l'), longo);
    // metodo, 23 characters, is cut to 15, and the controller's 49 characters to 48. The text of
    // 60 two-byte characters is cut to 50 characters, never inside a character.
    cache->completaLogRastreado(id, "comando-comprido-demais", std::string(49, 'p'), 1, 1, acentos, 0);
    // The answer holds it as "ÿ", encoded in UTF-8.
    cache->AddLog("comando", "\xff", "9999", 1, 1, "ok", 0); // not UTF-8: taken as Latin-1
    const auto lista = nlohmann::json::parse(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2)));
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0]["usuarioID"], std::string(50, 'u'));
    EXPECT_EQ(lista[0]["nsLeitor"], std::string(48, 'l')); // the longest serial number is 48 digits
    EXPECT_EQ(lista[0]["nsPLC"], std::string(48, 'p'));
    EXPECT_EQ(lista[0]["metodo"], "comando-comprid");
    EXPECT_EQ(lista[0]["texto"], acentos.substr(0, 100)); // 50 characters of two bytes each
    EXPECT_EQ(lista[1]["nsLeitor"], "ÿ");
}

// The answer is written row by row without a JSON tree; it must be byte for byte what a JSON library
// writes for the same rows, whatever the texts hold (records of older files included, which may hold
// bytes that are not UTF-8, NULL columns or a time in another form).
TEST_F(RecordsFixture, LogAnswerIsWhatAJsonLibraryWritesForAnyText) {
    auto cache = abre();
    struct Linha {
        const char* horario; // as stored
        const char* exibido; // as answered
        const char* usuario; // nullptr: NULL
        const char* texto;
        const char* nsPLC;
        const char* nsLeitor;
    };
    // Row 1 holds quotes, a backslash, control characters and multi-byte letters. Row 2 holds a
    // NULL user, a NULL nRele and bytes that are not UTF-8. Row 3 holds a horario in another form,
    // which is answered unchanged, and a slash, which must not be escaped.
    const Linha linhas[] = {
        {"2014-02-01 10:00:00.000", "01/02/2014 10:00:00", "a\"b\\c", "tab\there\nnova\x01ctl\x7f\x1f",
         "ação", "\xf0\x9f\x98\x80"},
        {"2014-02-01 11:30:15.500", "01/02/2014 11:30:15", nullptr, "\xff\xfe ruim \xc3", "", "x"},
        {"2014-02-01T12:00", "2014-02-01T12:00", "/barra</", "", "\x7f", "\u00e9"},
    };
    {
        SqliteDatabase db((pasta / "logPLC.bin").string());
        auto insere = db.prepare("INSERT INTO tbLog(ID, horario, usuarioID, nRele, texto, metodo, nsPLC, "
                                 "nsLeitor) VALUES(?1, ?2, ?3, ?4, ?5, 'comando', ?6, ?7)");
        int id = 0;
        for (const Linha& l : linhas) {
            // One prepared statement is reset before each round of binds, so it inserts all three
            // rows.
            insere.reset();
            insere.bind(1, ++id);
            insere.bind(2, std::string_view(l.horario));
            if (l.usuario)
                insere.bind(3, std::string_view(l.usuario));
            else
                insere.bindNull(3);
            // Row 2 has a NULL nRele, answered as 0. The other rows get -1 and -3.
            if (id == 2)
                insere.bindNull(4);
            else
                insere.bind(4, -id);
            insere.bind(5, std::string_view(l.texto));
            insere.bind(6, std::string_view(l.nsPLC));
            insere.bind(7, std::string_view(l.nsLeitor));
            insere.step();
        }
    }
    // ordered_json keeps keys in insertion order, the order of the store's answer. dump with
    // replace writes U+FFFD for bytes that are not UTF-8, and ensure_ascii false keeps other
    // characters unescaped, so the store must do both the same way.
    nlohmann::ordered_json esperado = nlohmann::ordered_json::array();
    int id = 0;
    for (const Linha& l : linhas) {
        ++id;
        nlohmann::ordered_json o;
        o["ID"] = id;
        o["horario"] = l.exibido;
        o["usuarioID"] = l.usuario ? l.usuario : "";
        o["nRele"] = id == 2 ? 0 : -id;
        // releTempo and textoTempo were never inserted; NULL is answered as 0.
        o["releTempo"] = 0;
        o["texto"] = l.texto;
        o["textoTempo"] = 0;
        o["metodo"] = "comando";
        o["nsPLC"] = l.nsPLC;
        o["nsLeitor"] = l.nsLeitor;
        esperado.push_back(o);
    }
    EXPECT_EQ(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2)),
              esperado.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

TEST_F(RecordsFixture, OfflineEntriesAreListedInPagesAndRemovedOneByOne) {
    auto cache = abre();
    cache->adicionaEditaLstOffLine("P1", "L1", "200", 1, 5, "AÇÃO", 3000);
    cache->adicionaEditaLstOffLine("P1", "L2", "100", 2, 6, "B", 4000);
    cache->adicionaEditaLstOffLine("P2", "L1", "100", 1, 7, "C", 5000);
    // Empty keys start at the beginning. The entries come ordered by user, then reader:
    // ("100","L1"), ("100","L2"), ("200","L1").
    const auto all = cache->listaLstOffline("", "", 10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].usuarioID, "100");
    EXPECT_EQ(all[0].nsLeitor, "L1");
    // adicionaEditaLstOffLine takes controller, reader, user, nRele, releTempo, texto and
    // textoTempo; OfflineCommand holds nRele, releTempo, texto, textoTempo and the controller.
    EXPECT_EQ(all[0].comando, (OfflineCommand{1, 7, "C", 5000, "P2"}));
    EXPECT_EQ(all[2].comando.texto, "AÇÃO"); // kept in the ANSI code page, read back as it was written
    // The next page starts after the last entry of the one before.
    const auto page = cache->listaLstOffline(all[0].usuarioID, all[0].nsLeitor, 1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].nsLeitor, "L2");

    // removeLstOffline takes the user first and returns true only when an entry was removed.
    // obtemComandoOffLine takes the reader first.
    EXPECT_TRUE(cache->removeLstOffline("100", "L1"));
    EXPECT_FALSE(cache->removeLstOffline("100", "L1"));
    EXPECT_FALSE(cache->removeLstOffline("100", "l2")) << "matched exactly, as the lookup matches";
    // "NAO ENCONTRADO" as nsPLC marks a lookup that found no entry.
    EXPECT_EQ(cache->obtemComandoOffLine("L1", "100").nsPLC, "NAO ENCONTRADO");
    cache.reset();
    cache = abre();
    EXPECT_EQ(cache->listaLstOffline("", "", 10).size(), 2u) << "the removal is on disk";
}

TEST_F(RecordsFixture, OfflineUpsertKeepsOneEntryPerUserAndReader) {
    auto cache = abre();
    cache->adicionaEditaLstOffLine("9999", "1234", "555", 1, 5, "PRIMEIRO", 3000);
    // The same user and reader under another controller replaces the entry; only the second call's
    // values remain.
    cache->adicionaEditaLstOffLine("8888", "1234", "555", 2, 6, "SEGUNDO", 4000);
    EXPECT_EQ(conta("lstOffLinePLC.bin", "SELECT count(*) FROM tblstOffline"), 1);
    EXPECT_EQ(cache->obtemComandoOffLine("1234", "555"), (OfflineCommand{2, 6, "SEGUNDO", 4000, "8888"}));

    cache->adicionaEditaLstOffLine("9999", "4321", "555", 1, 5, "OUTRO LEITOR", 3000);
    // Keys match case-sensitively, so ABC and abc are two entries. With the 4321 reader there are
    // 4 rows.
    cache->adicionaEditaLstOffLine("9999", "1234", "ABC", 1, 5, "MAIUSCULO", 3000);
    cache->adicionaEditaLstOffLine("9999", "1234", "abc", 1, 5, "minusculo", 3000);
    EXPECT_EQ(conta("lstOffLinePLC.bin", "SELECT count(*) FROM tblstOffline"), 4);
    EXPECT_EQ(cache->obtemComandoOffLine("4321", "555").texto, "OUTRO LEITOR");
    EXPECT_EQ(cache->obtemComandoOffLine("1234", "555").texto, "SEGUNDO");
    EXPECT_EQ(cache->obtemComandoOffLine("1234", "ABC").texto, "MAIUSCULO");
    EXPECT_EQ(cache->obtemComandoOffLine("1234", "abc").texto, "minusculo");

    // It survives a restart.
    cache.reset();
    cache = abre();
    EXPECT_EQ(cache->obtemComandoOffLine("1234", "555"), (OfflineCommand{2, 6, "SEGUNDO", 4000, "8888"}));
}

TEST_F(RecordsFixture, MissingPairGivesTheOfflineDefaultAndWritesNothing) {
    auto cache = abre();
    cache->adicionaEditaLstOffLine("9999", "1234", "555", 1, 5, "OLA", 3000);
    // The answer when no entry matches. Lookups never insert, so the count stays 1.
    const OfflineCommand padrao{0, 0, "OFFLINE", 4000, "NAO ENCONTRADO"};
    EXPECT_EQ(cache->obtemComandoOffLine("1234", "556"), padrao);
    EXPECT_EQ(cache->obtemComandoOffLine("4321", "555"), padrao);
    EXPECT_EQ(cache->obtemComandoOffLine("", ""), padrao);
    EXPECT_EQ(conta("lstOffLinePLC.bin", "SELECT count(*) FROM tblstOffline"), 1);
}

// User codes longer than 20 characters used to be stored cut but looked up whole, so they were never
// found, and codes sharing their first 20 characters overwrote each other.
TEST_F(RecordsFixture, OfflineUserIsKeptWholeAndTextsKeptInTheAnsiCodePage) {
    auto cache = abre();
    const std::string usuario30 = "123456789012345678901234567890";
    // The same first 20 characters, then a different ending.
    const std::string gemeo = usuario30.substr(0, 20) + "9999999999"; // the same first 20 characters
    cache->adicionaEditaLstOffLine("9999", "1234", usuario30, 1, 5, "PRIMEIRO", 3000);
    cache->adicionaEditaLstOffLine("8888", "1234", gemeo, 2, 6, "GEMEO", 3000);
    EXPECT_EQ(cache->obtemComandoOffLine("1234", usuario30),
              (OfflineCommand{1, 5, "PRIMEIRO", 3000, "9999"}));
    EXPECT_EQ(cache->obtemComandoOffLine("1234", gemeo), (OfflineCommand{2, 6, "GEMEO", 3000, "8888"}));
    // The 20-character prefix is a user of its own, not found.
    EXPECT_EQ(cache->obtemComandoOffLine("1234", usuario30.substr(0, 20)).nsPLC, "NAO ENCONTRADO");
    // The same long user again updates its own entry.
    cache->adicionaEditaLstOffLine("9999", "1234", usuario30, 1, 5, "SEGUNDO", 3000);
    // Two rows: usuario30's entry updated in place, and gemeo's.
    EXPECT_EQ(conta("lstOffLinePLC.bin", "SELECT count(*) FROM tblstOffline"), 2);
    EXPECT_EQ(cache->obtemComandoOffLine("1234", usuario30).texto, "SEGUNDO");
    EXPECT_EQ(cache->obtemComandoOffLine("1234", gemeo).texto, "GEMEO");
    // Kept whole across a restart too.
    cache = abre();
    EXPECT_EQ(cache->obtemComandoOffLine("1234", usuario30).texto, "SEGUNDO");

    std::string texto;
    // 60 characters. Stored one byte each, they are cut to 50 bytes, which is 25 pairs.
    for (int i = 0; i < 30; ++i)
        texto += "Ç€"; // one byte each in the code page
    cache->adicionaEditaLstOffLine("9999", "1234", "José", 1, 5, texto, 3000);
    const auto comando = cache->obtemComandoOffLine("1234", "José");
    std::string esperado;
    for (int i = 0; i < 25; ++i)
        esperado += "Ç€";
    EXPECT_EQ(comando.texto, esperado);
    // The one nRele 1 row that is not SEGUNDO is José's. Its stored text is 50 bytes long, one
    // byte per character.
    EXPECT_EQ(conta("lstOffLinePLC.bin", "SELECT length(CAST(texto AS BLOB)) FROM tblstOffline "
                                         "WHERE nRele = 1 AND texto <> 'SEGUNDO'"),
              50);
    // The user code is stored in the code page as well, and exactly one row holds those bytes.
    EXPECT_EQ(conta("lstOffLinePLC.bin",
                    "SELECT count(*) FROM tblstOffline WHERE usuarioID = CAST(X'4A6F73E9' AS TEXT)"),
              1);
}

// Serial numbers run to 48 digits: the offline entry of a long reader is found again and names its
// controller whole (they used to be cut to 30 characters when stored but looked up uncut).
TEST_F(RecordsFixture, OfflineListKeepsWholeSerialNumbers) {
    auto cache = abre();
    // Below 30 digits, just above 30, and at the maximum of 48.
    for (const std::size_t digitos : {16u, 31u, 48u}) {
        SCOPED_TRACE(digitos);
        const std::string leitor(digitos, '7');
        // The controller differs from the reader and ends in 9, so a cut would change it.
        const std::string plc = std::string(digitos - 1, '3') + "9";
        cache->adicionaEditaLstOffLine(plc, leitor, "555", 1, 5, "OLA", 3000);
        EXPECT_EQ(cache->obtemComandoOffLine(leitor, "555"), (OfflineCommand{1, 5, "OLA", 3000, plc}));
        // A reader sharing the first 30 digits is another reader.
        EXPECT_EQ(cache->obtemComandoOffLine(leitor.substr(0, 30) + "8", "555").nsPLC, "NAO ENCONTRADO");
        // The log record also keeps both serial numbers whole. The record just added is the last
        // of the answer.
        const int id = cache->AddLog("comando", leitor, plc, 1, 5, "OLA", 3000);
        const auto lista = nlohmann::json::parse(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2)));
        ASSERT_FALSE(lista.empty());
        EXPECT_EQ(lista.back()["ID"], id);
        EXPECT_EQ(lista.back()["nsLeitor"], leitor);
        EXPECT_EQ(lista.back()["nsPLC"], plc);
    }
}

// Files written by the versions that declared the serial columns VARCHAR(30) and the offline user
// VARCHAR(20) open as they are, and take whole serial numbers and user codes from then on.
TEST_F(RecordsFixture, FilesWithTheOlderSerialColumnWidthStillOpen) {
    {
        // A log and an offline file in the older layout, with the application_id the store
        // accepts. The files are opened as they are, not rebuilt.
        SqliteDatabase log((pasta / "logPLC.bin").string());
        log.exec(
            "PRAGMA application_id=" + std::to_string(0x564C4F47) +
            "; CREATE TABLE tbLog (ID INTEGER PRIMARY KEY NOT NULL, horario DATETIME, usuarioID VARCHAR(50), "
            "nRele INTEGER, releTempo INTEGER, texto VARCHAR(50), textoTempo INTEGER, metodo VARCHAR(15), "
            "nsPLC VARCHAR(30), nsLeitor VARCHAR(30)); CREATE INDEX tbLog_horario ON tbLog(horario);"
            "INSERT INTO tbLog(ID, horario, metodo, nsLeitor, nsPLC) "
            "VALUES(7, '2014-02-01 09:00:00.000', 'comando', '1234', '9999')");
        SqliteDatabase offline((pasta / "lstOffLinePLC.bin").string());
        offline.exec("PRAGMA application_id=" + std::to_string(0x564C4F46) +
                     "; CREATE TABLE tblstOffline (usuarioID VARCHAR(20), nRele INTEGER, releTempo INTEGER, "
                     "texto VARCHAR(50), nsPLC VARCHAR(30), textoTempo INTEGER, nsLeitor VARCHAR(30)); "
                     "CREATE UNIQUE INDEX tblstOffline_chave ON tblstOffline(usuarioID, nsLeitor);"
                     "INSERT INTO tblstOffline VALUES('555', 2, 6, 'ANTIGO', '9999', 4000, '1234')");
    }
    auto cache = abre();
    // The entry planted in the old file is read back unchanged.
    EXPECT_EQ(cache->obtemComandoOffLine("1234", "555"), (OfflineCommand{2, 6, "ANTIGO", 4000, "9999"}));
    // The user column of such a file was declared 20 wide; it takes whole codes from then on.
    const std::string usuario30(30, '6');
    cache->adicionaEditaLstOffLine("9999", "1234", usuario30, 1, 5, "LONGO", 3000);
    cache = abre();
    EXPECT_EQ(cache->obtemComandoOffLine("1234", usuario30).texto, "LONGO");
    const std::string leitor(40, '4');
    cache->adicionaEditaLstOffLine(std::string(40, '5'), leitor, "555", 1, 5, "NOVO", 3000);
    EXPECT_EQ(cache->obtemComandoOffLine(leitor, "555").nsPLC, std::string(40, '5'));
    // Numbering continues above the planted ID 7.
    EXPECT_EQ(cache->AddLog("comando", leitor, "9999", 1, 5, "OLA", 3000), 8);
}

// A file in the place of a record file that is not one of ours is refused and left as it was.
TEST_F(RecordsFixture, ForeignFileIsRefusedAndLeftUntouchedWhileTheOtherFileWorks) {
    struct Caso {
        const char* nome;
        const char* arquivo;
        std::function<void(const fs::path&)> prepara;
    };
    // Four foreign contents: plain text in either file, an unrelated SQLite database, and the
    // store's own offline file moved into the log's place.
    const std::vector<Caso> casos = {
        {"text in the log file", "logPLC.bin",
         [](const fs::path& p) { std::ofstream(p, std::ios::binary) << std::string(5000, 'x') << "\n"; }},
        {"text in the offline file", "lstOffLinePLC.bin",
         [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "usuario;rele\n555;1\n"; }},
        {"another program's database", "logPLC.bin",
         [](const fs::path& p) { SqliteDatabase(p.string()).exec("CREATE TABLE clientes(nome TEXT)"); }},
        {"the offline list in the place of the log", "logPLC.bin",
         [this](const fs::path& p) {
             // Opens and closes a store so that the offline file exists to be copied. Both files
             // are then removed, so the copy alone remains, named as the log.
             abre().reset();
             fs::copy_file(pasta / "lstOffLinePLC.bin", p.string() + ".tmp");
             fs::remove(pasta / "logPLC.bin");
             fs::remove(pasta / "lstOffLinePLC.bin");
             fs::rename(p.string() + ".tmp", p);
         }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case starts from an empty folder.
        fs::remove_all(pasta);
        fs::create_directories(pasta);
        const fs::path arquivo = pasta / caso.arquivo;
        caso.prepara(arquivo);
        // Kept to prove the refused file is never written.
        const std::string antes = leArquivo(arquivo);
        velmar::testing::LogRecorder log;
        auto cache = abre();
        EXPECT_TRUE(log.contains("Arquivo de registros invalido: " + arquivo.string()))
            << "refusal not logged";
        const bool ehLog = std::string(caso.arquivo) == "logPLC.bin";
        // Every use of the refused file fails with its name; the other file works as usual.
        try {
            if (ehLog)
                cache->AddLogRastreado("1234", "555");
            else
                cache->obtemComandoOffLine("1234", "555");
            ADD_FAILURE() << "used a foreign file";
        } catch (const SqliteError& e) {
            EXPECT_NE(std::string(e.what()).find(arquivo.string()), std::string::npos) << e.what();
        }
        // With the log refused, the query fails too, while offline writes and lookups work.
        if (ehLog) {
            EXPECT_THROW(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2)), SqliteError);
            cache->adicionaEditaLstOffLine("plc", "1234", "555", 1, 3, "OLA", 0);
            EXPECT_EQ(cache->obtemComandoOffLine("1234", "555").texto, "OLA");
        } else {
            // With the offline file refused, the log starts at 1. The answer is empty because the
            // tracked record is not completed.
            EXPECT_EQ(cache->AddLogRastreado("1234", "555"), 1);
            EXPECT_EQ(nlohmann::json::parse(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2))).size(),
                      0u);
        }
        cache.reset();
        EXPECT_EQ(leArquivo(arquivo), antes);
        // No write-ahead file is left beside the refused file.
        EXPECT_FALSE(fs::exists(arquivo.string() + "-wal"));
    }
}

// A record file of ours with a damaged page (valid header) opens, and each use that reaches the page
// fails with SqliteError, whether the damage was there at start or is met later by a running program:
// nothing escapes as anything else, the other file works on, and the damaged file is left as it was.
TEST_F(RecordsFixture, DamagedPagesFailTheOperationsThatMeetThemAndNothingElse) {
    struct Caso {
        const char* nome;
        const char* arquivo;
        const char* tabela;
        bool durante; // damaged while the store is open, instead of before it opens
    };
    const Caso casos[] = {
        {"event log damaged at start", "logPLC.bin", "tbLog", false},
        {"event log damaged later", "logPLC.bin", "tbLog", true},
        {"offline list damaged at start", "lstOffLinePLC.bin", "tblstOffline", false},
        {"offline list damaged later", "lstOffLinePLC.bin", "tblstOffline", true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        fs::remove_all(pasta);
        fs::create_directories(pasta);
        {
            auto cache = abre();
            for (int i = 0; i < 300; ++i) {
                const std::string usuario = std::to_string(1000 + i);
                // 300 completed records and 300 offline entries, one per user from 1000 to 1299.
                cache->completaLogRastreado(cache->AddLogRastreado("1234", usuario), "comando", "9999", 1, 3,
                                            "BEM VINDO", 3000);
                cache->adicionaEditaLstOffLine("9999", "1234", usuario, 1, 3, "BEM VINDO", 3000);
            }
        }
        const fs::path arquivo = pasta / caso.arquivo;
        // The root page of the table is found before the file is damaged.
        const auto raiz = velmar::testing::tableRootPage(arquivo, caso.tabela);
        std::unique_ptr<TdmCache> cache;
        velmar::testing::LogRecorder log;
        if (caso.durante) {
            cache = abre();
            velmar::testing::damageDatabasePage(arquivo, raiz);
            velmar::testing::dropPageCaches(arquivo);
        } else {
            velmar::testing::damageDatabasePage(arquivo, raiz);
            // Damage present at start does not stop the store from opening.
            ASSERT_NO_THROW(cache = abre());
        }
        const std::string antes = leArquivo(arquivo);
        const bool ehLog = std::string(caso.arquivo) == "logPLC.bin";
        if (ehLog) {
            // Completing record 5 must reach the damaged tbLog.
            EXPECT_THROW(cache->completaLogRastreado(5, "comando", "9999", 1, 3, "OLA", 0), SqliteError);
            EXPECT_THROW(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2)), SqliteError);
            EXPECT_THROW(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2)), SqliteError) << "asked again";
            // User 1005 was written in the loop, and the offline file is not touched by the log's
            // damage.
            EXPECT_EQ(cache->obtemComandoOffLine("1234", "1005").texto, "BEM VINDO");
            cache->adicionaEditaLstOffLine("9999", "1234", "555", 2, 4, "OUTRO", 0);
            EXPECT_EQ(cache->obtemComandoOffLine("1234", "555").texto, "OUTRO");
        } else {
            EXPECT_THROW(cache->obtemComandoOffLine("1234", "1005"), SqliteError);
            EXPECT_THROW(cache->adicionaEditaLstOffLine("9999", "1234", "1005", 2, 4, "OUTRO", 0),
                         SqliteError);
            const int id = cache->AddLogRastreado("1234", "555");
            // 300 records exist, so the next is 301, and the day's answer then holds 301 completed
            // records.
            EXPECT_EQ(id, 301);
            cache->completaLogRastreado(id, "comando", "9999", 1, 3, "OLA", 0);
            EXPECT_EQ(nlohmann::json::parse(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2))).size(),
                      301u);
        }
        cache.reset();
        // Nothing was written into the damaged file: a failed statement rolls back.
        EXPECT_EQ(leArquivo(arquivo), antes);
    }
}

TEST_F(RecordsFixture, ConcurrentEventsRepliesAndQueriesKeepEveryRecord) {
    auto cache = abre();
    // 4 workers times 150 records. Each worker returns the IDs it was given.
    constexpr int kPorThread = 150;
    const auto trabalha = [&](int t) {
        std::vector<int> ids;
        for (int i = 0; i < kPorThread; ++i) {
            const int id = cache->AddLogRastreado("leitor" + std::to_string(t), std::to_string(i));
            cache->completaLogRastreado(id, "comando", "plc", 1, i, "T", 0);
            ids.push_back(id);
            if (i % 10 == 0) {
                cache->adicionaEditaLstOffLine("plc", "leitor", std::to_string(t), 1, i, "T", 0);
                cache->obtemComandoOffLine("leitor", std::to_string(t));
                // Every tenth record, a worker also upserts, looks up and queries the whole day
                // while the others write.
                cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2));
            }
        }
        return ids;
    };
    std::vector<std::future<std::vector<int>>> futuros;
    for (int t = 0; t < 4; ++t)
        futuros.push_back(std::async(std::launch::async, trabalha, t));
    std::set<int> todos;
    for (auto& f : futuros) {
        // A worker still running after 60 s fails the test.
        ASSERT_EQ(f.wait_for(60s), std::future_status::ready) << "worker did not finish in 60 s";
        for (int id : f.get())
            EXPECT_TRUE(todos.insert(id).second) << "ID " << id << " given twice";
    }
    EXPECT_EQ(todos.size(), 4u * kPorThread);
    // 600 distinct IDs with 600 the highest, in a fresh folder starting at 1, means exactly 1 to
    // 600 with no gap.
    EXPECT_EQ(*todos.rbegin(), 4 * kPorThread);
    const auto lista = nlohmann::json::parse(cache->obtemLog(diaDe(2014, 2, 1), diaDe(2014, 2, 2)));
    EXPECT_EQ(lista.size(), 4u * kPorThread);
    // Worker 3's last offline write is at i = 140, the last multiple of 10 below 150.
    EXPECT_EQ(cache->obtemComandoOffLine("leitor", "3").releTempo, 140);
}

TEST_F(RecordsFixture, AFileThatIsNotOursFailsEachUseUntilItIsMovedAway) {
    // The store is opened on a subfolder whose logPLC.bin is plain text.
    const fs::path programa = pasta / "VelmarSrv";
    fs::create_directories(programa);
    std::ofstream(programa / "logPLC.bin") << "isto nao e um banco de dados";
    TdmCache arquivos(programa.string());
    EXPECT_THROW(arquivos.AddLogRastreado("1234", "555"), SqliteError);
    // Moving the bad file away is enough: the next use opens a new log.
    fs::remove(programa / "logPLC.bin");
    // Once the file is gone, the same store creates a new log and starts at 1.
    EXPECT_EQ(arquivos.AddLogRastreado("1234", "555"), 1);
    EXPECT_TRUE(fs::exists(programa / "logPLC.bin"));
    EXPECT_TRUE(fs::exists(programa / "lstOffLinePLC.bin"));
}

} // namespace
