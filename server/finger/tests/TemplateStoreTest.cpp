// The template store: field by field and byte for byte round trips, insertion order, duplicates, the
// existence rule, deletions, reopening, and refusing files that are not ours.
#include "FingerTestSupport.h"
#include "finger/TDM.h"
#include "finger/TTemplateFinger.h"
#include "finger/TTemplateFingerDB.h"
#include "records/SqliteDatabase.h"
#include "records/SqliteError.h"
#include "testing/DamagedDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace velmar;
using velmar::testing::fazTemplate;

namespace {

// Each test opens a TDM on a new file in its own temporary folder; reabre closes the store before
// opening a new one on the same file, so anything read after it was kept by the file.
struct TemplateStoreTest : ::testing::Test {
    velmar::testing::TempFolder pasta{"finger"};
    std::string arquivo = (pasta / "Digitais.bin").string();
    std::unique_ptr<TDM> dm = std::make_unique<TDM>(arquivo);

    void reabre() {
        dm.reset();
        dm = std::make_unique<TDM>(arquivo);
    }
    // Reduces rows to (user, finger) pairs in list order, so order and duplicates can be compared.
    std::vector<std::pair<std::string, int>> chaves(const std::vector<TTemplateFinger>& lista) {
        std::vector<std::pair<std::string, int>> saida;
        for (const auto& t : lista)
            saida.emplace_back(t.Usuario, t.IndiceDedo);
        return saida;
    }
};

// Every byte value 0 to 255 followed by two zero bytes, 258 in all; the trailing zeros must come
// back too.
std::vector<std::uint8_t> todosOsBytes() {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

} // namespace

TEST_F(TemplateStoreTest, EveryFieldAndEveryByteComesBackAfterReopening) {
    // Covers every byte value, an apostrophe, negative numbers, UTF-8 text, an empty user with no
    // bytes, and a 20-character user with a template at full capacity.
    const std::vector<TTemplateFinger> escritos = {
        fazTemplate("12", 1, todosOsBytes(), 45, 500),
        fazTemplate("O'Brien", -3, {0xFF, 0x00, 0x27, 0x5C}, -7, 0), // apostrophe, negative numbers
        fazTemplate("José Ñandú", 99, {'%', '_', 0}, 0, 1000),       // UTF-8 text
        fazTemplate("", 0, {}, 0, 0),                                // nobody, no bytes
        fazTemplate("12345678901234567890", 2, std::vector<std::uint8_t>(TTemplateFinger::kCapacidade, 0xA5)),
    };
    for (const auto& t : escritos)
        TTemplateFinger::Cadastrar(t, dm.get());
    // Compared twice: through the open store and again after reopening.
    EXPECT_EQ(TTemplateFinger::Lista(dm.get()), escritos);
    reabre();
    const auto lidos = TTemplateFinger::Lista(dm.get());
    EXPECT_EQ(lidos, escritos);
    EXPECT_EQ(lidos[3].tamanho(), 0);
}

TEST_F(TemplateStoreTest, RowsKeepInsertionOrderAndDuplicatesAreKept) {
    TTemplateFinger::Cadastrar(fazTemplate("7", 1, {1}), dm.get());
    TTemplateFinger::Cadastrar(fazTemplate("3", 2, {2}), dm.get());
    TTemplateFinger::Cadastrar(fazTemplate("7", 1, {3}), dm.get()); // same user and finger again
    TTemplateFinger::Cadastrar(fazTemplate("1", 1, {4}), dm.get());
    // Both rows for "7" come back in insertion order, told apart by their first bytes 1 and 3.
    const auto consulta = TTemplateFinger::Consultar("7", dm.get());
    ASSERT_EQ(consulta.size(), 2u);
    EXPECT_EQ(consulta[0].tpt()[0], 1);
    EXPECT_EQ(consulta[1].tpt()[0], 3);
    EXPECT_EQ(chaves(TTemplateFinger::Lista(dm.get())),
              (std::vector<std::pair<std::string, int>>{{"7", 1}, {"3", 2}, {"7", 1}, {"1", 1}}));
    // Deleting in the middle and adding again keeps the new row last.
    TTemplateFinger::ApagarUsuario("3", dm.get());
    TTemplateFinger::Cadastrar(fazTemplate("3", 5, {5}), dm.get());
    reabre();
    EXPECT_EQ(chaves(TTemplateFinger::Lista(dm.get())),
              (std::vector<std::pair<std::string, int>>{{"7", 1}, {"7", 1}, {"1", 1}, {"3", 5}}));
}

// Only the exact "12" matches, not "123", "1", "12 " or "A12"; "%" matches nothing, so it acts as
// no wildcard.
TEST_F(TemplateStoreTest, ConsultarComparesTheWholeUserIdExactly) {
    for (const char* u : {"12", "123", "1", "12 ", "A12"})
        TTemplateFinger::Cadastrar(fazTemplate(u, 1, {1}), dm.get());
    EXPECT_EQ(chaves(TTemplateFinger::Consultar("12", dm.get())),
              (std::vector<std::pair<std::string, int>>{{"12", 1}}));
    EXPECT_TRUE(TTemplateFinger::Consultar("99", dm.get()).empty());
    EXPECT_TRUE(TTemplateFinger::Consultar("%", dm.get()).empty());
}

TEST_F(TemplateStoreTest, FingerExiteFollowsTheStoredRowsAndCountsAnEmptyUserAsPresent) {
    TTemplateFinger::Cadastrar(fazTemplate("12", 2, {1}), dm.get());
    TTemplateFinger::Cadastrar(fazTemplate("O'Brien", 0, {1}), dm.get());
    struct Caso {
        const char* usuario;
        int dedo;
        bool existe;
    } casos[] = {
        {"12", 2, true}, {"12", 1, false},     {"1", 2, false},       {"", 0, true},
        {"", 5, true},   {"O'Brien", 0, true}, {"o'brien", 0, false},
    };
    // An empty user id counts as present for any finger (0 and 5 here) though no row has an empty
    // id; "o'brien" differs in case and counts as absent.
    for (const auto& c : casos)
        EXPECT_EQ(TTemplateFinger::FingerExite(c.usuario, c.dedo, dm.get()), c.existe)
            << "user '" << c.usuario << "' finger " << c.dedo;
}

// Finger 0 deletes every finger of that user and no other ("120" stays), a given finger deletes
// just that row, and an unknown user or finger deletes nothing yet still returns 0.
TEST_F(TemplateStoreTest, ApagarDeletesOneFingerOrEveryFingerOfOneUserOnly) {
    struct Caso {
        const char* usuario;
        int dedo;
        std::vector<std::pair<std::string, int>> restam;
    } casos[] = {
        {"12", 0, {{"13", 1}, {"120", 3}}},
        {"12", 3, {{"12", 1}, {"13", 1}, {"12", 2}, {"120", 3}}},
        {"99", 0, {{"12", 1}, {"13", 1}, {"12", 3}, {"12", 2}, {"120", 3}}},
        {"12", 7, {{"12", 1}, {"13", 1}, {"12", 3}, {"12", 2}, {"120", 3}}},
    };
    for (const auto& c : casos) {
        // The store is emptied and refilled with the same five rows before each case, so cases do
        // not see each other's deletions.
        TTemplateFinger::ApagaTodasAsDigitais(dm.get());
        for (auto [u, d] :
             std::vector<std::pair<std::string, int>>{{"12", 1}, {"13", 1}, {"12", 3}, {"12", 2}, {"120", 3}})
            TTemplateFinger::Cadastrar(fazTemplate(u, d, {1, 2}), dm.get());
        EXPECT_EQ(TTemplateFingerDB::Apagar(c.usuario, c.dedo, dm.get()), 0);
        reabre();
        EXPECT_EQ(chaves(TTemplateFinger::Lista(dm.get())), c.restam) << c.usuario << " " << c.dedo;
    }
}

TEST_F(TemplateStoreTest, ApagarReportsAFailedWriteAsMinusOneAndKeepsTheRows) {
    TTemplateFinger::Cadastrar(fazTemplate("12", 1, {1}), dm.get());
    // Another connection holds the write lock: the delete cannot commit.
    SqliteDatabase outro(arquivo);
    outro.exec("PRAGMA busy_timeout=0; BEGIN IMMEDIATE");
    // A busy timeout of 0 on both connections makes the lock conflict fail at once instead of
    // waiting.
    dm->comBanco([](SqliteDatabase& db) { db.exec("PRAGMA busy_timeout=0"); });
    // The delete cannot commit while the other connection holds the lock: Apagar reports -1 where
    // Cadastrar throws, and after the rollback only the first row remains.
    EXPECT_EQ(TTemplateFingerDB::Apagar("12", 1, dm.get()), -1);
    EXPECT_THROW(TTemplateFinger::Cadastrar(fazTemplate("13", 1, {1}), dm.get()), SqliteError);
    outro.exec("ROLLBACK");
    EXPECT_EQ(chaves(TTemplateFinger::Lista(dm.get())),
              (std::vector<std::pair<std::string, int>>{{"12", 1}}));
}

TEST_F(TemplateStoreTest, PrefixDeletionsTakeThePrefixLiterally) {
    for (const char* u : {"ab1", "ab2", "x%b", "x_c", "xyz", "c"})
        TTemplateFinger::Cadastrar(fazTemplate(u, 1, {1}), dm.get());
    TTemplateFinger::ApagarUsuariosqueComecemCom("x%", dm.get()); // '%' is no wildcard here
    EXPECT_EQ(
        chaves(TTemplateFinger::Lista(dm.get())),
        (std::vector<std::pair<std::string, int>>{{"ab1", 1}, {"ab2", 1}, {"x_c", 1}, {"xyz", 1}, {"c", 1}}));
    // Deletes every user whose id does not start with "ab"; "x_c" and "xyz" go, so '_' was taken
    // literally in the earlier delete too.
    TTemplateFinger::ApagarUsuariosEXCETOqueComecemCom("ab", dm.get());
    EXPECT_EQ(chaves(TTemplateFinger::Lista(dm.get())),
              (std::vector<std::pair<std::string, int>>{{"ab1", 1}, {"ab2", 1}}));
    TTemplateFinger::ApagaTodasAsDigitais(dm.get());
    reabre();
    EXPECT_TRUE(TTemplateFinger::Lista(dm.get()).empty());
}

TEST_F(TemplateStoreTest, PrefixDeletionFailureCarriesTheOperatorText) {
    SqliteDatabase outro(arquivo);
    outro.exec("PRAGMA busy_timeout=0; BEGIN IMMEDIATE");
    dm->comBanco([](SqliteDatabase& db) { db.exec("PRAGMA busy_timeout=0"); });
    try {
        TTemplateFinger::ApagarUsuariosqueComecemCom("ab", dm.get());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // rfind from position 0 returning 0 checks that the message starts with the operator text,
        // a carriage return and "Erro: ".
        EXPECT_EQ(std::string(e.what()).rfind("Erro ao excluir templates que começam com ab\rErro: ", 0), 0u)
            << e.what();
    }
    try {
        TTemplateFinger::ApagaTodasAsDigitais(dm.get());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Erro ao excluir todas as digitais\rErro: ", 0), 0u)
            << e.what();
    }
    outro.exec("ROLLBACK");
}

// The limit is 20 characters, not bytes: twenty 'ã' (40 bytes) are accepted, while a 21st
// character or 21 digits throw invalid_argument and store nothing.
TEST_F(TemplateStoreTest, UserIdLongerThanTheColumnIsRefusedNotCut) {
    std::string vinte;
    for (int i = 0; i < 20; ++i)
        vinte += "ã"; // 20 characters, 40 bytes
    TTemplateFinger::Cadastrar(fazTemplate(vinte, 1, {1}), dm.get());
    EXPECT_THROW(TTemplateFinger::Cadastrar(fazTemplate(vinte + "x", 1, {1}), dm.get()),
                 std::invalid_argument);
    EXPECT_THROW(TTemplateFinger::Cadastrar(fazTemplate("123456789012345678901", 1, {1}), dm.get()),
                 std::invalid_argument);
    EXPECT_EQ(chaves(TTemplateFinger::Lista(dm.get())),
              (std::vector<std::pair<std::string, int>>{{vinte, 1}}));
}

TEST_F(TemplateStoreTest, DamagedRowWithShortBlobReadsTheBytesItHas) {
    TTemplateFinger::Cadastrar(fazTemplate("12", 1, {1, 2, 3, 4}), dm.get());
    // The size column is not trusted over the blob: with size 9000 and 4 stored bytes, 4 bytes are
    // read.
    dm->comBanco([](SqliteDatabase& db) { db.exec("UPDATE Finger SET tamanho = 9000"); });
    auto lidos = TTemplateFinger::Lista(dm.get());
    ASSERT_EQ(lidos.size(), 1u);
    EXPECT_EQ(lidos[0].tamanho(), 4);
    // A size of 2 reads only the first two blob bytes, and a null blob with size -5 reads as
    // empty.
    dm->comBanco([](SqliteDatabase& db) { db.exec("UPDATE Finger SET tamanho = 2"); });
    lidos = TTemplateFinger::Lista(dm.get());
    EXPECT_EQ(std::vector<std::uint8_t>(lidos[0].tpt().begin(), lidos[0].tpt().end()),
              (std::vector<std::uint8_t>{1, 2}));
    dm->comBanco([](SqliteDatabase& db) { db.exec("UPDATE Finger SET image = NULL, tamanho = -5"); });
    EXPECT_EQ(TTemplateFinger::Lista(dm.get())[0].tamanho(), 0);
}

TEST_F(TemplateStoreTest, ATemplateAboveTheCapacityCannotBeHeld) {
    TTemplateFinger t;
    const std::vector<std::uint8_t> grande(TTemplateFinger::kCapacidade + 1, 1);
    // One byte over kCapacidade throws length_error and the template stays empty.
    EXPECT_THROW(t.defineTpt(grande.data(), grande.size()), std::length_error);
    EXPECT_EQ(t.tamanho(), 0);
}

// Files that are not a template file of ours are refused and left exactly as they were.
TEST_F(TemplateStoreTest, ForeignFilesAreRefusedAndLeftUntouched) {
    // The fixture's store is closed first; each case builds and opens its own file.
    dm.reset();
    struct Caso {
        const char* nome;
        std::function<void(const std::string&)> prepara;
    } casos[] = {
        {"text file",
         [](const std::string& f) { std::ofstream(f) << "not a database at all, just some text\n"; }},
        {"other program's database",
         [](const std::string& f) { SqliteDatabase(f).exec("CREATE TABLE Finger (x INTEGER)"); }},
        {"our mark, other columns",
         [](const std::string& f) {
             // Gives the file an application_id and a Finger table with other columns; it must
             // still be refused.
             SqliteDatabase(f).exec("PRAGMA application_id=1447315783; CREATE TABLE Finger (usuario TEXT)");
         }},
        {"event log file",
         [](const std::string& f) {
             // Another application_id with a tbLog table is refused as well.
             SqliteDatabase(f).exec("PRAGMA application_id=1447841607; CREATE TABLE tbLog (ID INTEGER)");
         }},
    };
    for (const auto& c : casos) {
        // Each file is named after its index in the case array.
        const std::string f = (pasta / (std::string("estranho-") + std::to_string(&c - casos))).string();
        c.prepara(f);
        std::ifstream antes(f, std::ios::binary);
        // The bytes read before the failed open must equal those read after it.
        const std::string conteudo((std::istreambuf_iterator<char>(antes)), {});
        EXPECT_THROW(TDM{f}, SqliteError) << c.nome;
        std::ifstream depois(f, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(depois)), {}), conteudo) << c.nome;
    }
}

// A template file of ours with damaged pages (valid header) used to open and then fail the matcher that
// loads every row, which ended the program at every start. It is refused at opening like a foreign file
// and left as it was; damage met later by an open store fails only the statement that meets it.
TEST_F(TemplateStoreTest, DamagedPagesAreRefusedAtOpeningAndFailOnlyTheStatementMetLater) {
    for (int i = 0; i < 20; ++i)
        TTemplateFinger::Cadastrar(fazTemplate(std::to_string(100 + i), 1, std::vector<std::uint8_t>(320, 7)),
                                   dm.get());
    dm.reset();
    // A clean copy is kept so the second half can start again from a sound file.
    const std::string copia = (pasta / "Digitais-bom.bin").string();
    std::filesystem::copy_file(arquivo, copia);
    const auto leTudo = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };

    // At opening: 200 bytes overwritten past offset 4096, as a disk fault would.
    velmar::testing::damageDatabasePage(arquivo, 2);
    // Snapshot of the damaged bytes, to prove the refused open changes nothing.
    const std::string danificado = leTudo(arquivo);
    try {
        TDM aberto(arquivo);
        ADD_FAILURE() << "a damaged file was opened";
    } catch (const SqliteError& e) {
        // The message must name the file and say it is damaged.
        EXPECT_NE(std::string(e.what()).find("Arquivo de digitais invalido: " + arquivo), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("arquivo danificado"), std::string::npos) << e.what();
    }
    EXPECT_EQ(leTudo(arquivo), danificado) << "kept as it was, for recovery";

    // Met later: the store opened sound, then its table's first page went bad under it.
    std::filesystem::remove(arquivo);
    std::filesystem::copy_file(copia, arquivo);
    // Opened sound first, then the Finger table's root page is damaged and cached pages are
    // dropped, so the next statements read the bad page.
    dm = std::make_unique<TDM>(arquivo);
    velmar::testing::damageDatabasePage(arquivo, velmar::testing::tableRootPage(arquivo, "Finger"));
    velmar::testing::dropPageCaches(arquivo);
    // Every read and insert throws SqliteError, while ApagarUsuario reports the failure as -1.
    EXPECT_THROW(TTemplateFinger::Lista(dm.get()), SqliteError);
    EXPECT_THROW(TTemplateFinger::Consultar("105", dm.get()), SqliteError);
    EXPECT_THROW(TTemplateFinger::FingerExite("105", 1, dm.get()), SqliteError);
    EXPECT_THROW(TTemplateFinger::Cadastrar(fazTemplate("200", 1, {1, 2, 3}), dm.get()), SqliteError);
    EXPECT_EQ(TTemplateFinger::ApagarUsuario("105", dm.get()), -1);
}

// A zero-length file opens as a new empty store that can be written and reopened.
TEST_F(TemplateStoreTest, AnEmptyFileStartsAnEmptyStore) {
    dm.reset();
    std::ofstream(arquivo, std::ios::trunc).close();
    dm = std::make_unique<TDM>(arquivo);
    EXPECT_TRUE(TTemplateFinger::Lista(dm.get()).empty());
    TTemplateFinger::Cadastrar(fazTemplate("1", 1, {1}), dm.get());
    reabre();
    EXPECT_EQ(TTemplateFinger::Lista(dm.get()).size(), 1u);
}
