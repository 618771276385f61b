// The template store: the table Finger in the SQLite file Digitais.bin of the program folder, one
// committed transaction per change.
#pragma once

#include "base/CriticalSection.h"
#include "records/SqliteDatabase.h"

#include <memory>
#include <optional>
#include <string>

namespace velmar {

class TDM {
public:
    // Opens (creating when missing) the template file at arquivo. Throws SqliteError when the file
    // exists but is not a template file of ours, or cannot be read; such a file is left as it was.
    explicit TDM(std::string arquivo);
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // The program folder's template file: pastaPrograma() + "Digitais.bin".
    static std::string arquivoDigitais();
    const std::string& arquivo() const { return arquivo_; }

    // Runs fn(SqliteDatabase&) under the store's lock: the connection is never used by two threads
    // at once. Returns what fn returns; an exception of fn reaches the caller.
    template <typename F>
    auto comBanco(F&& fn) {
        CriticalSectionGuard guard(sinal_);
        return fn(*db_);
    }

private:
    std::string arquivo_;
    CriticalSection sinal_; // the connection and every statement on it
    std::optional<SqliteDatabase> db_;
};

// The process-wide store, created on first use over TDM::arquivoDigitais() (the program creates it at
// start-up). A failed creation reaches this caller; the next call tries again.
TDM& DM();
// Installs the process-wide store (nullptr closes it; the next DM() opens the program folder's file
// again). Call it only when no other thread uses the store.
void defineDM(std::unique_ptr<TDM> instancia);

} // namespace velmar
