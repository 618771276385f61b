// Fills an event log with complete records for the benchmarks: porDia records a day from primeiroDia,
// spread over each day, in one transaction.
#pragma once

#include "records/SqliteDatabase.h"
#include "records/TdmCache.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace velmar::bench {

inline void encheLog(const std::filesystem::path& pasta, int n, std::chrono::local_days primeiroDia,
                     int porDia) {
    using namespace std::chrono;
    TdmCache(pasta.string()); // creates the files with their tables
    SqliteDatabase db((pasta / "logPLC.bin").string());
    db.exec("BEGIN");
    auto insere =
        db.prepare("INSERT INTO tbLog(ID, horario, usuarioID, nRele, releTempo, texto, textoTempo, "
                   "metodo, nsPLC, nsLeitor) VALUES(?1, ?2, ?3, 1, 5, 'BEM VINDO', 3000, 'comando', "
                   "'123456789012345678', '987654321098765432')");
    char horario[40];
    for (int id = 1; id <= n; ++id) {
        const int segundo = ((id - 1) % porDia) * (86400 / porDia);
        const year_month_day ymd{primeiroDia + days{(id - 1) / porDia}};
        std::snprintf(horario, sizeof horario, "%04d-%02u-%02u %02d:%02d:%02d.000",
                      static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()), segundo / 3600, segundo / 60 % 60, segundo % 60);
        insere.reset();
        insere.bind(1, id);
        insere.bind(2, std::string_view(horario));
        insere.bind(3, std::to_string(100000 + id % 5000));
        insere.step();
    }
    db.exec("COMMIT");
}

} // namespace velmar::bench
