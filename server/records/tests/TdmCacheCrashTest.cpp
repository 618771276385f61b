// Kills a writing child process at random moments and checks after each kill that both record files
// open, that every record the child saw acknowledged is there, and that numbering continues above them.
#include "records/SqliteDatabase.h"
#include "records/TdmCache.h"
#include "testing/CrashChild.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace velmar;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What the child had acknowledged when it was killed, accumulated over all runs.
struct Confirmados {
    // ID to the user code from a T line; compared with the stored usuarioID.
    std::map<int, std::string> rastreados; // ID -> usuarioID
    // IDs from C lines. The child completes record id with releTempo id, so the stored row must
    // have horario set and releTempo equal to its ID.
    std::set<int> completados;
    // IDs from A lines, whose records the child wrote with nsLeitor "manual".
    std::set<int> avulsos;
    // The highest ID from an O line. The child writes that ID as releTempo of the one pair
    // ("leitor", "usuario"), so the stored value must be at least this.
    int ultimoOffline = 0;
    // The highest ID seen in any line or given to the parent's own check record, so each run can
    // check that numbering goes up.
    int maiorId = 0;

    void le(const std::string& linha) {
        std::istringstream in(linha);
        std::string tipo;
        int id = 0;
        in >> tipo >> id;
        if (tipo == "T") {
            in >> rastreados[id];
        } else if (tipo == "C") {
            completados.insert(id);
        } else if (tipo == "A") {
            avulsos.insert(id);
        } else if (tipo == "O") {
            ultimoOffline = std::max(ultimoOffline, id);
        }
        maiorId = std::max(maiorId, id);
    }
};

TEST(RecordsCrash, KilledWriterLosesNoAcknowledgedRecordAndNumbersContinue) {
    const velmar::testing::TempFolder tmp("records-crash");
    const fs::path& pasta = tmp.path();
    std::mt19937 sorte(std::random_device{}());
    Confirmados confirmados;
    int mortes = 0;
    const auto inicio = std::chrono::steady_clock::now();
    // Many kills, yet a few seconds in all (under sanitizers each start of the child costs more).
    while (mortes < 60 && (mortes < 15 || std::chrono::steady_clock::now() - inicio < 4s)) {
        const std::string saida = velmar::testing::runUntilKilled(RECORDS_CRASH_CHILD, pasta.string(), sorte);
        ASSERT_NE(saida.find("ABERTO"), std::string::npos) << "the child could not open the files";
        std::istringstream linhas(saida);
        std::string linha;
        while (std::getline(linhas, linha))
            if (!linha.empty() && linha.rfind("ABERTO", 0) != 0 && linhas.good())
                confirmados.le(linha);
        ++mortes;

        // Opening the store checks both files after the kill; it stays open while tbLog is read
        // directly.
        TdmCache cache(pasta.string()); // both files open after the kill
        {
            SqliteDatabase log((pasta / "logPLC.bin").string());
            auto qry =
                log.prepare("SELECT ID, usuarioID, horario IS NOT NULL, releTempo, nsLeitor FROM tbLog");
            // Per ID: usuarioID, whether horario is set, releTempo and nsLeitor.
            std::map<int, std::tuple<std::string, bool, std::int64_t, std::string>> gravados;
            while (qry.step())
                gravados[static_cast<int>(qry.columnInt(0))] = {qry.columnText(1), qry.columnInt(2) != 0,
                                                                qry.columnInt(3), qry.columnText(4)};
            for (const auto& [id, usuario] : confirmados.rastreados) {
                ASSERT_TRUE(gravados.count(id)) << "tracked record " << id << " lost after kill " << mortes;
                EXPECT_EQ(std::get<0>(gravados[id]), usuario);
            }
            for (int id : confirmados.completados) {
                ASSERT_TRUE(gravados.count(id)) << "completed record " << id << " lost after kill " << mortes;
                EXPECT_TRUE(std::get<1>(gravados[id])) << "completion of " << id << " lost";
                EXPECT_EQ(std::get<2>(gravados[id]), id);
            }
            for (int id : confirmados.avulsos) {
                ASSERT_TRUE(gravados.count(id)) << "record " << id << " lost after kill " << mortes;
                EXPECT_EQ(std::get<3>(gravados[id]), "manual");
            }
        }
        if (confirmados.ultimoOffline > 0) {
            // The child wrote the offline entry with reader "leitor" and user "usuario";
            // obtemComandoOffLine takes the reader first.
            EXPECT_GE(cache.obtemComandoOffLine("leitor", "usuario").releTempo, confirmados.ultimoOffline);
        }
        // The parent's own record also raises maiorId, so the next run's numbering must go above
        // it as well.
        const int novo = cache.AddLogRastreado("pai", "verifica");
        EXPECT_GT(novo, confirmados.maiorId) << "numbering went back after kill " << mortes;
        confirmados.maiorId = novo;
    }
    // At least one completion must have been acknowledged over all runs, or the checks above
    // tested nothing.
    EXPECT_GT(confirmados.completados.size(), 0u);
    std::cout << "kills: " << mortes << ", acknowledged records: " << confirmados.rastreados.size() << "\n";
}

} // namespace
