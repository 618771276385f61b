// Opening and checking the template file.
#include "TDM.h"

#include "config/DataFolder.h"
#include "records/SqliteError.h"

#include <mutex>
#include <vector>

namespace velmar {

namespace {

struct Coluna {
    const char* nome;
    const char* tipo;
};

// sequencia keeps the order rows were added in (rows are read back by it); it is no key of the data:
// several rows may share user and finger.
const std::vector<Coluna> kColunas = {
    {"sequencia", "INTEGER"}, {"usuario", "VARCHAR(20)"}, {"indiceDedo", "INTEGER"}, {"rigidez", "INTEGER"},
    {"image", "BLOB"},        {"resolution", "INTEGER"},  {"tamanho", "INTEGER"},
};

// Marks the file as our template file, so that a stranger's database is never taken over.
constexpr std::int64_t kAppId = 0x56444947; // "VDIG"

constexpr const char* kCriacao =
    "CREATE TABLE Finger (sequencia INTEGER PRIMARY KEY, usuario VARCHAR(20), indiceDedo INTEGER, "
    "rigidez INTEGER, image BLOB, resolution INTEGER, tamanho INTEGER)";

} // namespace

// The same conventions as the event log's files: a fresh or empty database gets the table and our mark
// in one transaction; a database of ours is checked column by column; anything else is refused before
// a single byte of it is written.
TDM::TDM(std::string arquivo) : arquivo_(std::move(arquivo)) {
    CriticalSectionGuard guard(sinal_);
    db_.emplace(arquivo_);
    const auto recusa = [&](const std::string& motivo) {
        db_.reset();
        throw SqliteError("Arquivo de digitais invalido: " + arquivo_ + " (" + motivo +
                          "); o arquivo foi mantido");
    };
    std::int64_t idLido = 0;
    std::int64_t objetos = 0;
    try {
        idLido = db_->queryInt("PRAGMA application_id");
        objetos = db_->queryInt("SELECT count(*) FROM sqlite_master");
    } catch (const SqliteError& e) {
        recusa(std::string("nao e um banco de dados legivel: ") + e.what());
    }
    const bool novo = idLido == 0 && objetos == 0;
    if (!novo) {
        if (idLido != kAppId)
            recusa("banco de dados de outro programa ou de outra tabela");
        auto info = db_->prepare("PRAGMA table_info(Finger)");
        std::size_t i = 0;
        while (info.step()) {
            if (i >= kColunas.size() || info.columnText(1) != kColunas[i].nome ||
                info.columnText(2) != kColunas[i].tipo)
                recusa("colunas da tabela Finger diferentes das esperadas");
            ++i;
        }
        if (i != kColunas.size())
            recusa("colunas da tabela Finger diferentes das esperadas");
        // A file of ours with damaged pages (a disk fault, a copy cut short) opens like a sound one and
        // fails only when a statement reaches the damage: every page is checked now, so such a file is
        // refused at start and kept for recovery, instead of failing the matcher that loads every row.
        // The file holds a few thousand small templates: the check reads it once.
        const std::string verificacao = db_->quickCheck();
        if (verificacao != "ok")
            recusa("arquivo danificado: " + verificacao);
    }
    // WAL: a change is one append to the -wal file whatever the size of the table, and a process killed
    // at any moment leaves every committed change readable. NORMAL syncs at checkpoints only: safe
    // against process crashes; a power cut may lose the last changes, never the file.
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("PRAGMA synchronous=NORMAL");
    db_->exec("PRAGMA busy_timeout=5000");
    if (novo)
        db_->exec("BEGIN IMMEDIATE; PRAGMA application_id=" + std::to_string(kAppId) + "; " + kCriacao +
                  "; COMMIT");
}

TDM::~TDM() = default;

std::string TDM::arquivoDigitais() {
    return pastaPrograma() + "Digitais.bin";
}

namespace {
std::mutex dmLock;
std::unique_ptr<TDM> dmInstancia; // guarded by dmLock
} // namespace

TDM& DM() {
    std::lock_guard lock(dmLock);
    if (!dmInstancia)
        dmInstancia = std::make_unique<TDM>(TDM::arquivoDigitais());
    return *dmInstancia;
}

void defineDM(std::unique_ptr<TDM> instancia) {
    std::lock_guard lock(dmLock);
    dmInstancia = std::move(instancia);
}

} // namespace velmar
