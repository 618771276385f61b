/*
 * Tests of AuditLog, a trail of operations that is written into the event log file of a TdmCache
 * (records.arquivoLog()). The fixture gives a TdmCache in a temporary folder whose clock returns
 * the mutable member agora, so a test moves time by assigning agora before opening an AuditLog or
 * calling registra. Entries are read back through the static consulta, which takes a file path and
 * no AuditLog instance, and jsonLinha turns an entry into one JSON line. The tests cover inclusive
 * day ranges, trimming by retention days at opening and on later writes, refusal of files of
 * another kind, and a damaged event log left byte for byte as it was while the reason is logged.
 */
#include "records/AuditLog.h"
#include "records/SqliteDatabase.h"
#include "records/TdmCache.h"
#include "testing/DamagedDatabase.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace velmar;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Noon by default: em(2026, 3, 10) is 2026-03-10 12:00.
LocalTime em(int ano, unsigned mes, unsigned dia, int h = 12) {
    return local_days{year{ano} / mes / dia} + hours{h};
}

struct AuditLogTest : ::testing::Test {
    velmar::testing::TempFolder tmp{"audit"};
    LocalTime agora = em(2026, 3, 10);
    // The lambda captures this and reads agora on every call, so records and every AuditLog built
    // with relogio see each new value. agora is declared before relogio and records, so it is
    // initialized first.
    TdmCache::Clock relogio = [this] { return agora; };
    TdmCache records{tmp.str(), relogio};

    static AuditEntry entrada(const std::string& operacao, const std::string& via = "REST") {
        AuditEntry e;
        e.endereco = "10.0.0.5";
        e.chave = "portao";
        e.via = via;
        e.operacao = operacao;
        // The accented letter and the embedded quotes check that jsonLinha escapes the text and
        // keeps it whole.
        e.argumentos = {{"numeroSerie", "123"}, {"texto", "OLÁ \"aspas\""}};
        e.resultado = "OK";
        return e;
    }
};

} // namespace

TEST_F(AuditLogTest, EntriesAreReadBackByDayRangeOldestFirstAsJsonLines) {
    // With 365 days of retention, none of the entries of 8, 9 and 10 March is trimmed.
    AuditLog audit(records.arquivoLog(), 365, relogio);
    for (unsigned dia : {8u, 9u, 10u}) {
        agora = em(2026, 3, dia);
        audit.registra(entrada("dia" + std::to_string(dia)));
    }
    struct Case {
        std::optional<local_days> de, ate;
        std::vector<std::string> ops;
    };
    const local_days d8{year{2026} / 3 / 8}, d9{year{2026} / 3 / 9}, d10{year{2026} / 3 / 10};
    // Both bounds take whole days and nullopt leaves that side open. {d9, d9} gives only dia9, and
    // a start after the last day gives nothing.
    const Case cases[] = {
        {std::nullopt, std::nullopt, {"dia8", "dia9", "dia10"}},
        {d9, std::nullopt, {"dia9", "dia10"}},
        {std::nullopt, d9, {"dia8", "dia9"}},
        {d9, d9, {"dia9"}},
        {d10 + days(1), std::nullopt, {}},
        {d8, d8, {"dia8"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ops;
        for (const auto& e : AuditLog::consulta(records.arquivoLog(), c.de, c.ate))
            ops.push_back(e.operacao);
        EXPECT_EQ(ops, c.ops);
    }

    const auto all = AuditLog::consulta(records.arquivoLog(), std::nullopt, std::nullopt);
    ASSERT_EQ(all.size(), 3u);
    // horario comes out as year-month-day with milliseconds. The line holds no newline, so each
    // entry stays one line.
    const auto linha = nlohmann::json::parse(AuditLog::jsonLinha(all[0]));
    EXPECT_EQ(linha["horario"], "2026-03-08 12:00:00.000");
    EXPECT_EQ(linha["endereco"], "10.0.0.5");
    EXPECT_EQ(linha["chave"], "portao");
    EXPECT_EQ(linha["via"], "REST");
    EXPECT_EQ(linha["operacao"], "dia8");
    EXPECT_EQ(linha["argumentos"]["texto"], "OLÁ \"aspas\"");
    EXPECT_EQ(linha["resultado"], "OK");
    EXPECT_EQ(AuditLog::jsonLinha(all[0]).find('\n'), std::string::npos);
}

TEST_F(AuditLogTest, OldEntriesAreTrimmedAtOpeningAndOnceADay) {
    {
        // 30 days of retention. The entry of 1 January is 68 days before 10 March and the entry of
        // 20 February is 18 days before it.
        AuditLog audit(records.arquivoLog(), 30, relogio);
        agora = em(2026, 1, 1);
        audit.registra(entrada("velha"));
        agora = em(2026, 2, 20);
        audit.registra(entrada("recente"));
    }
    // Opening with the clock past 30 days from the first: it goes, the other stays.
    agora = em(2026, 3, 10);
    AuditLog audit(records.arquivoLog(), 30, relogio);
    auto ops = AuditLog::consulta(records.arquivoLog(), std::nullopt, std::nullopt);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].operacao, "recente");
    // A day later, the next entry trims again.
    agora = em(2026, 3, 25);
    audit.registra(entrada("nova"));
    ops = AuditLog::consulta(records.arquivoLog(), std::nullopt, std::nullopt);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].operacao, "nova");
}

TEST_F(AuditLogTest, AFileThatIsNotOursIsNeverWrittenAndAMissingOneReadsEmpty) {
    // A path with no file behind it reads as an empty list.
    EXPECT_TRUE(AuditLog::consulta((tmp / "nada.bin").string(), std::nullopt, std::nullopt).empty());
    const std::string estranho = (tmp / "estranho.db").string();
    {
        // A SQLite database holding only an unrelated table stands for a file of another kind.
        SqliteDatabase db(estranho);
        db.exec("CREATE TABLE outra(x)");
    }
    velmar::testing::LogRecorder log;
    AuditLog audit(estranho, 365, relogio);
    audit.registra(entrada("x"));
    // One message comes when the trail is opened and another for each failed write, naming the
    // operation.
    EXPECT_TRUE(log.has("Trilha de auditoria indisponivel"));
    EXPECT_TRUE(log.has("Falha ao gravar a auditoria de x"));
    SqliteDatabase db(estranho);
    // The refused file gains no audit table.
    EXPECT_EQ(db.queryInt("SELECT count(*) FROM sqlite_master WHERE name = 'tbAuditoria'"), 0);
}

// A damaged event log is kept as it was: the trail adds no table to it and writes nothing, and says why.
TEST_F(AuditLogTest, ADamagedEventLogIsNeverWritten) {
    // Fills tbLog, whose root page is then damaged.
    for (int i = 0; i < 200; ++i)
        records.AddLog("comando", "LEITOR", "PLC", 1, 3, "OLA", 3000);
    const fs::path arquivo = records.arquivoLog();
    velmar::testing::damageDatabasePage(arquivo, velmar::testing::tableRootPage(arquivo, "tbLog"));
    // Reads the whole file as bytes, so the file before and after the trail's use can be compared.
    const auto bytes = [&] {
        std::ifstream in(arquivo, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string antes = bytes();

    velmar::testing::LogRecorder log;
    {
        AuditLog audit(arquivo.string(), 365, relogio);
        audit.registra(entrada("comando"));
    }
    ASSERT_TRUE(log.has("Trilha de auditoria indisponivel")) << ::testing::PrintToString(log.lines());
    // The first logged line must carry the reason, the damaged file.
    EXPECT_NE(log.lines().front().find("Arquivo de registros danificado, auditoria nao gravada"),
              std::string::npos)
        << log.lines().front();
    EXPECT_TRUE(log.has("Falha ao gravar a auditoria de comando"));
    EXPECT_EQ(bytes(), antes);
}
