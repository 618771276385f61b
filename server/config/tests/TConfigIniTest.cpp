/*
 * Exercises TConfigIni and IniFile against a real config.ini in a fresh temporary folder for each
 * test. The areas covered are first-start defaults, how values are read and range-checked, what
 * escrever answers and writes, password hashing, tolerance of malformed files, and how the file is
 * replaced on disk. Each test builds a TConfigIni on the fixture's path and then inspects the file
 * through a separate IniFile load, so memory and disk are checked apart. Some tests use POSIX
 * calls (stat, fork, waitpid) to look at inodes and to run a second writing process.
 */
#include "config/TConfigIni.h"
#include "config/IniFile.h"
#include "testing/LogRecorder.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace velmar;

namespace {

// Each test gets its own folder, so config.ini is absent until writeFile or a TConfigIni creates
// it; file() reloads the document from disk on every call, so it sees every write made since.
struct ConfigTest : ::testing::Test {
    velmar::testing::TempFolder pasta{"config"};
    // Members initialize in declaration order, so pasta exists before dir and path are taken from
    // it.
    fs::path dir = pasta.path();
    std::string path = (dir / "config.ini").string();
    // Binary mode keeps the text byte for byte with no newline translation, and the temporary
    // stream flushes and closes at the end of the statement, before the next line reads the file.
    void writeFile(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    IniDocument file() const { return IniFile(path).load(); }
};

} // namespace

// Constructing on an absent file is a first start: it must write the whole CONFIG section and an
// empty PROTECAO password, yet leave SERVIDOR_PXY out of the file while servidorPxy() still
// answers the built-in default.
TEST_F(ConfigTest, FirstStartWritesEveryKeyWithItsDefaultButServidorPxy) {
    TConfigIni cfg(path);
    const auto doc = file();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"COMANDO_TECLADO", kUrlProcessamentoPadrao},
        {"COMANDO_BMP", ""},
        {"PORTA_TCP", "8080"},
        {"USAR_PROXY", "1"},
        {"CACHE", "0"},
        {"USAR_METODO_POST", "1"},
        {"PADRAO_DATASNAP", "0"},
        {"FALA_SEMPRE_DIRETO", "1"},
        {"OFFLINE_SEM_PXY", "0"},
        {"CONEXAO_TIMEOUT", "4500"},
        {"LEITURA_TIMEOUT", "2000"},
        {"LEITOR_DIGITAL", "futronic"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(doc.get("CONFIG", key), value) << key;
    EXPECT_EQ(doc.get("PROTECAO", "SENHA_CONFIG"), "");
    EXPECT_FALSE(doc.hasKey("CONFIG", "SERVIDOR_PXY"));
    EXPECT_EQ(cfg.servidorPxy(), kServidorPxyPadrao);
    EXPECT_FALSE(cfg.temSenhaConfig());
}

// Only the exact text "0" reads as false; negative, non-numeric, empty and fractional values all
// read as true.
TEST_F(ConfigTest, ReadsValuesAndBooleanRule) {
    struct Case {
        const char* fileValue;
        bool expected;
    };
    for (const Case& c : {Case{"0", false}, Case{"1", true}, Case{"-3", true}, Case{"abc", true},
                          Case{"", true}, Case{"1.5", true}}) {
        // The section and key are written in lower case here, so the checks also show that reading
        // matches names without regard to case; CACHE and SERVIDOR_PXY confirm that the other keys
        // are read alongside.
        writeFile(std::string("[config]\nusar_proxy=") + c.fileValue +
                  "\nCACHE=2\nSERVIDOR_PXY=central.local\n");
        TConfigIni cfg(path);
        EXPECT_EQ(cfg.usarProxy(), c.expected) << "USAR_PROXY=" << c.fileValue;
        EXPECT_EQ(cfg.CacheTipo(), 2);
        EXPECT_EQ(cfg.servidorPxy(), "central.local");
    }
}

// The cases run in order against one instance, so each expected fileValue is what earlier
// successful writes left. For example, LEITURA_TIMEOUT becomes 3000, and the later "-5" and "0"
// refusals leave 3000 in place. The timeout bounds shown are 1..600000 inclusive, and the port
// bounds are 1..65535.
TEST_F(ConfigTest, EscreverResultsMemoryAndFile) {
    struct Case {
        const char* secao;
        const char* chave;
        const char* valor;
        const char* resultado;
        const char* fileValue; // what CONFIG/chave holds afterwards
    };
    // A refused value writes nothing: the file keeps what it held.
    const Case cases[] = {
        {"CONFIG", "CACHE", "x", "VALOR INTEIRO INVALIDO", "0"},
        {"CONFIG", "CACHE", "+-1", "VALOR INTEIRO INVALIDO", "0"},
        {"CONFIG", "CACHE", "2", "OK", "2"},
        {"config", "CACHE", "1", "OK", "1"}, // lower-case section: the file only
        {"CONFIG", "CONEXAO_TIMEOUT", "12a", "VALOR INTEIRO INVALIDO", "4500"},
        {"CONFIG", "LEITURA_TIMEOUT", "3000", "OK", "3000"},
        {"CONFIG", "LEITURA_TIMEOUT", "-5", "VALOR INTEIRO INVALIDO", "3000"},
        {"CONFIG", "LEITURA_TIMEOUT", "0", "VALOR INTEIRO INVALIDO", "3000"},
        {"CONFIG", "CONEXAO_TIMEOUT", "600001", "VALOR INTEIRO INVALIDO", "4500"},
        {"config", "conexao_timeout", "-1", "VALOR INTEIRO INVALIDO", "4500"}, // any spelling is checked
        {"CONFIG", "CONEXAO_TIMEOUT", "600000", "OK", "600000"},
        {"CONFIG", "USAR_METODO_POST", "0", "OK", "0"},
        {"CONFIG", "PORTA_TCP", "0", "VALOR INTEIRO INVALIDO", "8080"},
        {"CONFIG", "PORTA_TCP", "65536", "VALOR INTEIRO INVALIDO", "8080"},
        {"CONFIG", "PORTA_TCP", "9090", "OK", "9090"},
        {"CONFIG", "FALA_SEMPRE_DIRETO", "false", "OK", "false"},
        {"CONFIG", "OFFLINE_SEM_PXY", "1", "OK", "1"},
    };
    // The first start writes the defaults (CACHE 0, CONEXAO_TIMEOUT 4500, PORTA_TCP 8080), which
    // are the file values expected after the first refusals.
    TConfigIni cfg(path);
    for (const auto& c : cases) {
        EXPECT_EQ(cfg.escrever(c.secao, c.chave, c.valor), c.resultado) << c.secao << "/" << c.chave;
        EXPECT_EQ(file().get("CONFIG", c.chave), c.fileValue) << c.chave;
    }
    // A key missing from the defaults is still range-checked, and a refused value does not even
    // create it.
    EXPECT_EQ(cfg.escrever("CONFIG", "MAX_CONEXOES_CLIENTE", "0"), "VALOR INTEIRO INVALIDO");
    EXPECT_FALSE(file().hasKey("CONFIG", "MAX_CONEXOES_CLIENTE"));
    // Both values just outside 1..1000 and a non-number are refused, and none of them leaves the
    // key in the file.
    for (const char* fora : {"0", "1001", "x"})
        EXPECT_EQ(cfg.escrever("CONFIG", "MAX_CONSULTAS_LOG", fora), "VALOR INTEIRO INVALIDO") << fora;
    EXPECT_FALSE(file().hasKey("CONFIG", "MAX_CONSULTAS_LOG"));
    EXPECT_EQ(cfg.escrever("CONFIG", "MAX_CONSULTAS_LOG", "12"), "OK");
    EXPECT_EQ(file().get("CONFIG", "MAX_CONSULTAS_LOG"), "12");
    EXPECT_EQ(cfg.CacheTipo(), 2);           // "x" and the lower-case write left memory alone
    EXPECT_EQ(cfg.conexaoTimeOut(), 600000); // bad values: unchanged
    EXPECT_EQ(cfg.leituraTimeOut(), 3000);
    // USAR_METODO_POST=0 took effect in memory at once, unlike PORTA_TCP.
    EXPECT_FALSE(cfg.usarPost());
    EXPECT_EQ(cfg.PortaTCP(), "8080");   // takes effect at the next start
    EXPECT_TRUE(cfg.falaSempreDireto()); // any text but "0" is true
    EXPECT_TRUE(cfg.offlineSemPxy());
    // "no" is not "0", so under the boolean rule it reads as true.
    EXPECT_EQ(cfg.escrever("CONFIG", "USAR_METODO_POST", "no"), "OK");
    EXPECT_TRUE(cfg.usarPost());

    // A fresh instance reads only the file, so it shows every accepted write, including CACHE=1
    // written under the lower-case section.
    TConfigIni next(path);
    EXPECT_EQ(next.CacheTipo(), 1);
    EXPECT_TRUE(next.offlineSemPxy());
    EXPECT_EQ(next.PortaTCP(), "9090");
    EXPECT_EQ(next.conexaoTimeOut(), 600000);
}

// Values that are not whole numbers, or that fall out of range, read as the default. Only the
// out-of-range ones are logged: "12a" silently reads 4500, while "-5", "0", "600001" and a
// PORTA_PXY of 70000 are reported. The bounds are inclusive, so 1 and 600000 stand.
TEST_F(ConfigTest, ValuesInTheFileThatAreNoNumberOrOutOfRangeReadAsTheDefault) {
    struct Case {
        const char* linha;
        int conexao;
        int leitura;
        int portaPxy;
        bool avisado; // the operator hears of a value out of range
    };
    const Case cases[] = {
        {"CONEXAO_TIMEOUT=12a", 4500, 2000, 321, false}, {"LEITURA_TIMEOUT=-5", 4500, 2000, 321, true},
        {"LEITURA_TIMEOUT=0", 4500, 2000, 321, true},    {"CONEXAO_TIMEOUT=600001", 4500, 2000, 321, true},
        {"CONEXAO_TIMEOUT=1", 1, 2000, 321, false},      {"LEITURA_TIMEOUT=600000", 4500, 600000, 321, false},
        {"PORTA_PXY=70000", 4500, 2000, 321, true},      {"PORTA_PXY=4321", 4500, 2000, 4321, false},
    };
    for (const Case& c : cases) {
        writeFile(std::string("[CONFIG]\n") + c.linha + "\n");
        // The recorder starts before the constructor so it captures warnings logged while the file
        // loads.
        velmar::testing::LogRecorder log;
        TConfigIni cfg(path);
        EXPECT_EQ(cfg.conexaoTimeOut(), c.conexao) << c.linha;
        EXPECT_EQ(cfg.leituraTimeOut(), c.leitura) << c.linha;
        EXPECT_EQ(cfg.portaPxy(), c.portaPxy) << c.linha;
        // Written back as read: the next start has no bad value to meet.
        EXPECT_EQ(file().get("CONFIG", "CONEXAO_TIMEOUT"), std::to_string(c.conexao)) << c.linha;
        EXPECT_EQ(file().get("CONFIG", "LEITURA_TIMEOUT"), std::to_string(c.leitura)) << c.linha;
        EXPECT_EQ(log.contains("fora da faixa"), c.avisado) << c.linha;
    }
}

// A four-character password is refused with a lower-case word, while a five-character one is
// accepted under any spelling of section and key. The file then holds only an argon2id hash, which
// a fresh instance can verify.
TEST_F(ConfigTest, TheSettingsPasswordByNameIsHashedAndInForceAtOnce) {
    TConfigIni cfg(path);
    EXPECT_EQ(cfg.escrever("PROTECAO", "SENHA_CONFIG", "1234"), "valor invalido");
    EXPECT_FALSE(cfg.temSenhaConfig());
    EXPECT_EQ(file().get("PROTECAO", "SENHA_CONFIG"), "");
    EXPECT_EQ(cfg.escrever("Protecao", "senha_CONFIG", "12345"), "OK");
    EXPECT_TRUE(cfg.confereSenhaConfig("12345"));
    // rfind with position 0 can only match at the start, so this checks that the stored value
    // begins with the argon2id prefix.
    EXPECT_EQ(file().get("PROTECAO", "SENHA_CONFIG")->rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(TConfigIni(path).confereSenhaConfig("12345"));
}

// Sections and keys outside the known set can be created and read back; lookups ignore case, and a
// missing key reads as empty text.
TEST_F(ConfigTest, AnySectionAndKeyByName) {
    TConfigIni cfg(path);
    EXPECT_FALSE(cfg.secaoExiste("0000000000001234"));
    EXPECT_EQ(cfg.escrever("0000000000001234", "TEXTO_PADRAO", "BEM VINDO"), "OK");
    EXPECT_TRUE(cfg.secaoExiste("0000000000001234"));
    EXPECT_TRUE(cfg.identificadorExiste("0000000000001234", "texto_padrao"));
    EXPECT_EQ(cfg.ler("0000000000001234", "TEXTO_PADRAO"), "BEM VINDO");
    EXPECT_EQ(cfg.ler("0000000000001234", "NADA"), "");
    EXPECT_EQ(cfg.ler("config", "porta_tcp"), "8080");
}

// The inner block destroys the first instance before the raw file is scanned; the plain password
// must appear nowhere in the file, and the check is case-sensitive ("Yes-secreT" fails).
TEST_F(ConfigTest, PasswordIsStoredOnlyAsHash) {
    {
        TConfigIni cfg(path);
        cfg.setSenhaConfig("Yes-secret");
        EXPECT_TRUE(cfg.temSenhaConfig());
        EXPECT_TRUE(cfg.confereSenhaConfig("Yes-secret"));
        EXPECT_FALSE(cfg.confereSenhaConfig("Yes-secreT"));
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("Yes-secret"), std::string::npos);
    EXPECT_EQ(file().get("PROTECAO", "SENHA_CONFIG")->rfind("$argon2id$", 0), 0u);
    TConfigIni again(path);
    EXPECT_TRUE(again.confereSenhaConfig("Yes-secret"));
}

// A plain password typed into the file is still accepted on load and is then rewritten as
// something other than the plain text.
TEST_F(ConfigTest, PasswordTypedIntoTheFileIsReplacedByItsHash) {
    writeFile("[PROTECAO]\nSENHA_CONFIG=abc\n");
    TConfigIni cfg(path);
    EXPECT_TRUE(cfg.confereSenhaConfig("abc"));
    EXPECT_NE(file().get("PROTECAO", "SENHA_CONFIG"), "abc");
}

// Mixes several broken lines, a 70000-digit port and a second [CONFIG] section into one file;
// loading must not fail and must fall back to defaults where a value cannot be taken.
TEST_F(ConfigTest, GarbageFileLoadsWithDefaults) {
    std::string garbage = "\xEF\xBB\xBFnonsense\n[CONFIG\n[CONFIG]\nCACHE\nCACHE==\n";
    garbage += "PORTA_TCP=" + std::string(70000, '9') + "\n[CONFIG]\nCACHE=1\n" + std::string(3, '\0') +
               "\n\xC3\x28=1\n";
    writeFile(garbage);
    velmar::testing::LogRecorder log;
    TConfigIni cfg(path);
    EXPECT_EQ(cfg.CacheTipo(), 0); // "=" is not a whole number; the duplicate section is not consulted
    // The port is kept as text, and the full 70000 digits come back unchanged.
    EXPECT_EQ(cfg.PortaTCP().size(), 70000u);
    // USAR_METODO_POST never appears in the file, so its default of 1 stands.
    EXPECT_TRUE(cfg.usarPost());
    // The operator hears once which lines were ignored: the BOM line, "[CONFIG", "CACHE", the NULs.
    EXPECT_TRUE(log.contains("config.ini: 4 linha(s) nao entendida(s), ignorada(s): 1, 2, 4, 9"));
}

// Every start sets the same keys again: a file that already holds them is left as it is (no new
// file renamed over it), while a real change still replaces it.
TEST_F(ConfigTest, AWriteThatChangesNothingLeavesTheFileAlone) {
    { TConfigIni first(path); }
    // The inode separates an in-place rewrite from a replacement: a new file renamed over
    // config.ini carries a new inode.
    const auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_ino;
    };
    const auto before = inode();
    { TConfigIni again(path); }
    EXPECT_EQ(inode(), before) << "the second start rewrote an unchanged config.ini";
    IniFile ini(path);
    // write answers true even when it skips the disk because the value is already there.
    EXPECT_TRUE(ini.write("CONFIG", "CACHE", "0"));
    EXPECT_EQ(inode(), before) << "writing the value already there rewrote the file";
    EXPECT_TRUE(ini.write("CONFIG", "CACHE", "1"));
    EXPECT_NE(inode(), before) << "a real change must go through a new file";
    EXPECT_EQ(file().get("CONFIG", "CACHE"), "1");
}

// With a read-only file, escrever answers ERRO DESCONHECIDO, the bytes and permission bits stay as
// they were, a log line says why, and no temporary containing ".tmp." is left in the folder.
TEST_F(ConfigTest, AReadOnlyFileIsNotReplacedAndTheWriteFails) {
    writeFile("[CONFIG]\nCACHE=1\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    velmar::testing::LogRecorder log;
    TConfigIni cfg(path);
    EXPECT_EQ(cfg.escrever("CONFIG", "CACHE", "2"), "ERRO DESCONHECIDO");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[CONFIG]\nCACHE=1\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(log.contains("is read-only: not replaced"));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

// Only names of the form config.ini.tmp.<digits> are removed at start; a non-numeric suffix,
// another file's temporaries and a backup all stay.
TEST_F(ConfigTest, TemporariesOfKilledWritersAreRemovedAndNothingElse) {
    // A writer killed between creating its temporary and renaming it leaves "config.ini.tmp.<pid>".
    const std::vector<std::string> stale = {"config.ini.tmp.1", "config.ini.tmp.424242"};
    const std::vector<std::string> kept = {"config.ini.tmp.old", "other.ini.tmp.7", "config.ini.bak"};
    for (const auto& name : stale)
        std::ofstream(dir / name) << "[CONFIG]\n";
    for (const auto& name : kept)
        std::ofstream(dir / name) << "x";
    TConfigIni cfg(path);
    for (const auto& name : stale)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    // Writing still works after the cleanup.
    EXPECT_EQ(cfg.escrever("CONFIG", "CACHE", "1"), "OK");
}

// Four threads each write 25 keys to their own section through one instance, and the jthreads join
// when the inner block ends. Then a forked child writes through its own IniFile while the parent
// writes, so updates from other threads and from another process must all survive.
TEST_F(ConfigTest, ConcurrentWritersLoseNoKey) {
    TConfigIni cfg(path);
    constexpr int kThreads = 4, kKeys = 25;
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&, t] {
                for (int k = 0; k < kKeys; ++k)
                    cfg.escrever("T" + std::to_string(t), "K" + std::to_string(k),
                                 std::to_string(t * 100 + k));
            });
    }
    // A second process writing at the same time as this one.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IniFile other(path);
        for (int k = 0; k < kKeys; ++k)
            other.write("CHILD", "K" + std::to_string(k), "c");
        _exit(0);
    }
    for (int k = 0; k < kKeys; ++k)
        cfg.escrever("PARENT", "K" + std::to_string(k), "p");
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto doc = file();
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(doc.get("T" + std::to_string(t), "K" + std::to_string(k)), std::to_string(t * 100 + k));
    for (int k = 0; k < kKeys; ++k) {
        EXPECT_EQ(doc.get("CHILD", "K" + std::to_string(k)), "c");
        EXPECT_EQ(doc.get("PARENT", "K" + std::to_string(k)), "p");
    }
    // The first-start default must survive every rewrite above.
    EXPECT_EQ(doc.get("CONFIG", "PORTA_TCP"), "8080");
}

// 'S' pads with spaces on the right and 'N' pads with zeros on the left; both cut longer text down
// to its first characters ("123456" at width 3 gives "123"). "ção" padded to 4 shows that width
// counts characters rather than bytes, and width 0 gives empty text.
TEST(CompletaTexto, CutsOrPads) {
    struct Case {
        const char* texto;
        int largura;
        char tipo;
        const char* esperado;
    };
    for (const Case& c :
         {Case{"abc", 5, 'S', "abc  "}, Case{"42", 5, 'N', "00042"}, Case{"abcdef", 3, 'S', "abc"},
          Case{"123456", 3, 'N', "123"}, Case{"ção", 4, 'S', "ção "}, Case{"x", 0, 'S', ""}})
        EXPECT_EQ(TConfigIni::completaTexto(c.texto, c.largura, c.tipo), c.esperado) << c.texto;
}

// HTTPS settings are never written by a start and read as off by default; when present they are
// read as they stand, and a port outside 0..65535 reads as 0 with a log line.
TEST_F(ConfigTest, HttpsSettingsAreReadButNeverWrittenAndOffByDefault) {
    {
        TConfigIni cfg(path);
        const auto https = cfg.https();
        EXPECT_EQ(https.porta, 0);
        EXPECT_TRUE(https.certificado.empty());
        EXPECT_TRUE(https.chave.empty());
        EXPECT_FALSE(https.somente);
        for (const char* key : {"PORTA_HTTPS", "CERTIFICADO_HTTPS", "CHAVE_HTTPS", "SOMENTE_HTTPS"})
            EXPECT_FALSE(file().hasKey("CONFIG", key)) << key;
    }
    writeFile(
        "[CONFIG]\nPORTA_HTTPS=8443\nCERTIFICADO_HTTPS=/etc/velmar/a.crt\nCHAVE_HTTPS=/etc/velmar/a.key\n"
        "SOMENTE_HTTPS=1\n");
    {
        TConfigIni cfg(path);
        const auto https = cfg.https();
        EXPECT_EQ(https.porta, 8443);
        EXPECT_EQ(https.certificado, "/etc/velmar/a.crt");
        EXPECT_EQ(https.chave, "/etc/velmar/a.key");
        EXPECT_TRUE(https.somente);
    }
    // A port outside 0..65535 reads as off, and the operator hears why.
    velmar::testing::LogRecorder log;
    writeFile("[CONFIG]\nPORTA_HTTPS=70000\n");
    TConfigIni cfg(path);
    EXPECT_EQ(cfg.https().porta, 0);
    EXPECT_TRUE(log.contains("PORTA_HTTPS=70000 fora da faixa 0..65535"));
    // escrever refuses a negative HTTPS port as well.
    EXPECT_EQ(cfg.escrever("CONFIG", "PORTA_HTTPS", "-1"), "VALOR INTEIRO INVALIDO");
}
