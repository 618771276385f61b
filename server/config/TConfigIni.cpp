// All settings of VelmarSrv.
#include "TConfigIni.h"

#include "DataFolder.h"
#include "SettingsPassword.h"
#include "base/OperatorLog.h"
#include "base/ResultWords.h"
#include "base/TextEncoding.h"
#include "base/TextRules.h"

#include <cstdio>
#include <limits>

namespace velmar {

namespace {

// kProtecao names the section that holds only the settings password; kConfig holds every other
// setting here.
const std::string kProtecao = "PROTECAO";
const std::string kConfig = "CONFIG";

// Booleans are written as "1" or "0", which leBool reads back.
std::string boolText(bool v) {
    return v ? "1" : "0";
}

// Booleans are stored as integers: 0 false, any other whole number true, anything else the default.
bool leBool(const IniDocument& doc, const std::string& key, bool padrao) {
    // Example: "2" reads true, "0" reads false, and "yes" reads as padrao.
    int n;
    const auto text = doc.get(kConfig, key);
    return (text && leInteiro(*text, n)) ? n != 0 : padrao;
}

// The whole-number keys of section CONFIG and the values each may take. A time-out of 0 or less fails
// every call at once, one of hours holds a forwarding thread for that long; a port outside 1..65535 is
// none. CACHE takes any whole number: the window limits it to its choices.
struct ChaveInteira {
    const char* chave;
    int minimo;
    int maximo;
};
// 600000 ms, that is ten minutes.
constexpr int kMaxTimeOutMs = 10 * 60 * 1000;
// The limits are inclusive. PORTA_HTTPS alone allows 0, the value that keeps HTTPS off by default.
constexpr ChaveInteira kChavesInteiras[] = {
    {"PORTA_TCP", 1, 65535},
    {"PORTA_PXY", 1, 65535},
    {"CONEXAO_TIMEOUT", 1, kMaxTimeOutMs},
    {"LEITURA_TIMEOUT", 1, kMaxTimeOutMs},
    {"CACHE", std::numeric_limits<int>::min(), std::numeric_limits<int>::max()},
    {"MAX_CONEXOES_CLIENTE", 1, std::numeric_limits<int>::max()},
    {"DIAS_AUDITORIA", 1, 36500},
    // Each query in progress holds a page of its answer and a socket's buffers, however slow its reader.
    {"MAX_CONSULTAS_LOG", 1, 1000},
    {"PORTA_HTTPS", 0, 65535},
};

// Only the CONFIG section has ranges, matched without regard to case; any other section or key
// gets nullptr and is stored unchecked.
const ChaveInteira* chaveInteira(const std::string& secao, const std::string& chave) {
    if (!text::equalsNoCase(secao, kConfig))
        return nullptr;
    for (const ChaveInteira& c : kChavesInteiras)
        if (text::equalsNoCase(chave, c.chave))
            return &c;
    return nullptr;
}

// On success n holds the parsed number, which escrever reuses to update memory.
bool dentroDaFaixa(const ChaveInteira& c, const std::string& valor, int& n) {
    return leInteiro(valor, n) && n >= c.minimo && n <= c.maximo;
}

// A value outside its key's range reads as the default, like one that is no number at all, and the
// operator hears which (the default is then written back by the first-start write).
int leInt(const IniDocument& doc, const std::string& key, int padrao) {
    // Example: LEITURA_TIMEOUT=0 parses but is below 1, so it is logged and 2000 is used.
    int n;
    const auto text = doc.get(kConfig, key);
    if (!text || !leInteiro(*text, n))
        return padrao;
    const ChaveInteira* faixa = chaveInteira(kConfig, key);
    // A key with no table entry takes any parsed number.
    if (faixa && (n < faixa->minimo || n > faixa->maximo)) {
        escreveLog("config.ini: " + key + "=" + *text + " fora da faixa " + std::to_string(faixa->minimo) +
                   ".." + std::to_string(faixa->maximo) + ", usado " + std::to_string(padrao));
        return padrao;
    }
    return n;
}

std::string leTexto(const IniDocument& doc, const std::string& secao, const std::string& key,
                    const std::string& padrao) {
    // A value that is present but empty stays empty; only a missing section or key yields padrao.
    return doc.get(secao, key).value_or(padrao);
}

// Tells the operator once, at start, which lines of the file were not understood (a damaged or foreign
// file otherwise just reads as defaults with no word why).
void avisaLinhasNaoEntendidas(const IniDocument& doc) {
    const auto linhas = doc.unrecognisedLines();
    if (linhas.empty())
        return;
    // Example: with 12 bad lines the first ten numbers are listed, then ", ...", while the count
    // still says 12.
    constexpr std::size_t kMostradas = 10;
    std::string lista;
    for (std::size_t i = 0; i < linhas.size() && i < kMostradas; ++i)
        lista += (i ? ", " : "") + std::to_string(linhas[i]);
    if (linhas.size() > kMostradas)
        lista += ", ...";
    escreveLog("config.ini: " + std::to_string(linhas.size()) +
               " linha(s) nao entendida(s), ignorada(s): " + lista);
}

} // namespace

// The one parser for every integer setting here, shared by reading at start and by escrever's
// range check.
bool leInteiro(const std::string& text, int& value) {
    return text::parseWholeNumber(text, value);
}

// Reads the file once, fills every in-memory value, then writes the first-start set back.
TConfigIni::TConfigIni(std::string caminho) : ini_(std::move(caminho)) {
    const IniDocument doc = ini_.load();
    avisaLinhasNaoEntendidas(doc);
    {
        // All values are filled while valores_ is locked, so no reader sees only part of them.
        auto v = valores_.lock();

        std::string senha = leTexto(doc, kProtecao, "SENHA_CONFIG", "");
        // A value that is not one of our hashes was typed into the file by hand: take it as the
        // password and keep only its hash from now on.
        v->FSenhaConfig = settingsPassword::isHash(senha) ? senha : settingsPassword::hash(senha);

        v->FurlProcessamento = leTexto(doc, kConfig, "COMANDO_TECLADO", kUrlProcessamentoPadrao);
        v->FurlBMP = leTexto(doc, kConfig, "COMANDO_BMP", "");
        v->FPortaTCP = leTexto(doc, kConfig, "PORTA_TCP", "8080");
        v->FLeitorDigital = leTexto(doc, kConfig, "LEITOR_DIGITAL", kLeitorDigitalPadrao);
        v->FusarProxy = leBool(doc, "USAR_PROXY", true);
        v->FCacheTipo = leInt(doc, "CACHE", 0);
        v->FusarPost = leBool(doc, "USAR_METODO_POST", true);
        v->FpadraoDataSnap = leBool(doc, "PADRAO_DATASNAP", false);
        v->FfalaSempreDireto = leBool(doc, "FALA_SEMPRE_DIRETO", true);
        v->FofflineSemPxy = leBool(doc, "OFFLINE_SEM_PXY", false);
        v->FconexaoTimeOut = leInt(doc, "CONEXAO_TIMEOUT", 4500);
        v->FleituraTimeOut = leInt(doc, "LEITURA_TIMEOUT", 2000);
        v->fServidorPxy = leTexto(doc, kConfig, "SERVIDOR_PXY", kServidorPxyPadrao);
        v->fPortaPxy = leInt(doc, "PORTA_PXY", 321);
        v->fPxyTls = leBool(doc, "PXY_TLS", true);
        v->fPxyCa = leTexto(doc, kConfig, "PXY_CA", "");
        v->fUsuarioPxy = leTexto(doc, kConfig, "USUARIO_PXY", "adm");
        v->fMaxConexoesCliente = leInt(doc, "MAX_CONEXOES_CLIENTE", kMaxConexoesClientePadrao);
        // Not written by the first start: a config.ini without it keeps looking as it did.
        v->fDiasAuditoria = leInt(doc, "DIAS_AUDITORIA", kDiasAuditoriaPadrao);
        v->fMaxConsultasLog = leInt(doc, "MAX_CONSULTAS_LOG", kMaxConsultasLogPadrao);
        // Not written by the first start either: HTTPS stays off until configured.
        v->fHttps.porta = leInt(doc, "PORTA_HTTPS", 0);
        v->fHttps.certificado = leTexto(doc, kConfig, "CERTIFICADO_HTTPS", "");
        v->fHttps.chave = leTexto(doc, kConfig, "CHAVE_HTTPS", "");
        v->fHttps.somente = leBool(doc, "SOMENTE_HTTPS", false);
    }

    // One write for the whole first-start set: the same file as key-by-key writes, one rename.
    persisteINI();
}

// Calling this creates the data and program folders when they are missing.
std::string TConfigIni::caminhoIni() {
    return pastaPrograma() + "config.ini";
}

// A failure is logged and printed to standard error; every caller shown has already changed the
// in-memory value by then.
bool TConfigIni::gravaChave(const std::string& secao, const std::string& chave, const std::string& valor) {
    std::string error;
    if (ini_.write(secao, chave, valor, &error))
        return true;
    escreveLog("Erro ao gravar " + secao + "/" + chave + " em config.ini: " + error);
    std::fprintf(stderr, "config.ini: %s\n", error.c_str());
    return false;
}

void TConfigIni::persisteINI() {
    std::vector<IniFile::Entry> entries;
    {
        // The entries are copied under the lock and the file is written after it is released, so
        // readers do not wait on the disk.
        auto v = valores_.lock();
        // These thirteen keys leave out the proxy, audit, query-limit and HTTPS values, so a file
        // without those keys keeps lacking them.
        entries = {
            {kProtecao, "SENHA_CONFIG", v->FSenhaConfig},
            {kConfig, "COMANDO_TECLADO", v->FurlProcessamento},
            {kConfig, "COMANDO_BMP", v->FurlBMP},
            {kConfig, "PORTA_TCP", v->FPortaTCP},
            {kConfig, "USAR_PROXY", boolText(v->FusarProxy)},
            {kConfig, "CACHE", std::to_string(v->FCacheTipo)},
            {kConfig, "USAR_METODO_POST", boolText(v->FusarPost)},
            {kConfig, "PADRAO_DATASNAP", boolText(v->FpadraoDataSnap)},
            {kConfig, "FALA_SEMPRE_DIRETO", boolText(v->FfalaSempreDireto)},
            {kConfig, "OFFLINE_SEM_PXY", boolText(v->FofflineSemPxy)},
            {kConfig, "CONEXAO_TIMEOUT", std::to_string(v->FconexaoTimeOut)},
            {kConfig, "LEITURA_TIMEOUT", std::to_string(v->FleituraTimeOut)},
            {kConfig, "LEITOR_DIGITAL", v->FLeitorDigital},
        };
    }
    std::string error;
    // A failed write is only reported; the object keeps the values it read.
    if (!ini_.writeAll(entries, &error)) {
        escreveLog("Erro ao gravar config.ini: " + error);
        std::fprintf(stderr, "config.ini: %s\n", error.c_str());
    }
}

// The generated setter changes memory first and then writes the key; it returns nothing, so a
// failed write is only reported by gravaChave and the new value stays in memory.
#define VELMAR_PROPERTY(Type, getter, setter, field, key, toText)                                            \
    Type TConfigIni::getter() const {                                                                        \
        auto v = valores_.lock();                                                                            \
        return v->field;                                                                                     \
    }                                                                                                        \
    void TConfigIni::setter(Type valor) {                                                                    \
        {                                                                                                    \
            auto v = valores_.lock();                                                                        \
            v->field = valor;                                                                                \
        }                                                                                                    \
        gravaChave(kConfig, key, toText(valor));                                                             \
    }

namespace {
// asIs and intText let both macros pass their values through a single text conversion.
std::string asIs(const std::string& v) {
    return v;
}
std::string intText(int v) {
    return std::to_string(v);
}
} // namespace

VELMAR_PROPERTY(bool, usarPost, setUsarPost, FusarPost, "USAR_METODO_POST", boolText)
VELMAR_PROPERTY(int, CacheTipo, setCacheTipo, FCacheTipo, "CACHE", intText)
VELMAR_PROPERTY(bool, usarProxy, setUsarProxy, FusarProxy, "USAR_PROXY", boolText)
VELMAR_PROPERTY(bool, falaSempreDireto, setFalaSempreDireto, FfalaSempreDireto, "FALA_SEMPRE_DIRETO",
                boolText)
VELMAR_PROPERTY(bool, offlineSemPxy, setOfflineSemPxy, FofflineSemPxy, "OFFLINE_SEM_PXY", boolText)
VELMAR_PROPERTY(int, conexaoTimeOut, setConexaoTimeOut, FconexaoTimeOut, "CONEXAO_TIMEOUT", intText)
VELMAR_PROPERTY(int, leituraTimeOut, setLeituraTimeOut, FleituraTimeOut, "LEITURA_TIMEOUT", intText)
VELMAR_PROPERTY(bool, padraoDataSnap, setPadraoDataSnap, FpadraoDataSnap, "PADRAO_DATASNAP", boolText)
#undef VELMAR_PROPERTY

#define VELMAR_TEXT_PROPERTY(getter, setter, field, key)                                                     \
    std::string TConfigIni::getter() const {                                                                 \
        auto v = valores_.lock();                                                                            \
        return v->field;                                                                                     \
    }                                                                                                        \
    void TConfigIni::setter(const std::string& valor) {                                                      \
        {                                                                                                    \
            auto v = valores_.lock();                                                                        \
            v->field = valor;                                                                                \
        }                                                                                                    \
        gravaChave(kConfig, key, asIs(valor));                                                               \
    }

VELMAR_TEXT_PROPERTY(urlProcessamento, setUrlProcessamento, FurlProcessamento, "COMANDO_TECLADO")
VELMAR_TEXT_PROPERTY(PortaTCP, setPortaTCP, FPortaTCP, "PORTA_TCP")
VELMAR_TEXT_PROPERTY(urlBMP, setUrlBMP, FurlBMP, "COMANDO_BMP")
VELMAR_TEXT_PROPERTY(LeitorDigital, setLeitorDigital, FLeitorDigital, "LEITOR_DIGITAL")
#undef VELMAR_TEXT_PROPERTY

std::string TConfigIni::servidorPxy() const {
    auto v = valores_.lock();
    return v->fServidorPxy;
}

// Changes memory only; SERVIDOR_PXY in the file is left as it is.
void TConfigIni::setServidorPxy(const std::string& valor) {
    auto v = valores_.lock();
    v->fServidorPxy = valor;
}

// Setters made by this macro change memory only and never write the file; the file's value is read
// again only by a new TConfigIni.
#define VELMAR_MEMORY_PROPERTY(Type, getter, setter, field)                                                  \
    Type TConfigIni::getter() const {                                                                        \
        auto v = valores_.lock();                                                                            \
        return v->field;                                                                                     \
    }                                                                                                        \
    void TConfigIni::setter(const Type& valor) {                                                             \
        auto v = valores_.lock();                                                                            \
        v->field = valor;                                                                                    \
    }
VELMAR_MEMORY_PROPERTY(int, portaPxy, setPortaPxy, fPortaPxy)
VELMAR_MEMORY_PROPERTY(bool, pxyTls, setPxyTls, fPxyTls)
VELMAR_MEMORY_PROPERTY(std::string, pxyCa, setPxyCa, fPxyCa)
VELMAR_MEMORY_PROPERTY(std::string, usuarioPxy, setUsuarioPxy, fUsuarioPxy)
VELMAR_MEMORY_PROPERTY(int, maxConexoesCliente, setMaxConexoesCliente, fMaxConexoesCliente)
VELMAR_MEMORY_PROPERTY(int, maxConsultasLog, setMaxConsultasLog, fMaxConsultasLog)
#undef VELMAR_MEMORY_PROPERTY

bool TConfigIni::setSenhaConfig(const std::string& senhaEmClaro) {
    // The hash is computed before the lock is taken and may throw; an empty password stores as
    // empty, which removes the password.
    const std::string stored = settingsPassword::hash(senhaEmClaro);
    {
        auto v = valores_.lock();
        v->FSenhaConfig = stored;
    }
    return gravaChave(kProtecao, "SENHA_CONFIG", stored);
}

// True for any non-empty stored value, whether it is a hash or not.
bool TConfigIni::temSenhaConfig() const {
    auto v = valores_.lock();
    return !v->FSenhaConfig.empty();
}

// The stored value is copied under the lock and checked after the lock is released.
bool TConfigIni::confereSenhaConfig(const std::string& digitada) const {
    return settingsPassword::matches(senhaConfigArmazenada(), digitada);
}

std::string TConfigIni::senhaConfigArmazenada() const {
    auto v = valores_.lock();
    return v->FSenhaConfig;
}

// Reads the file afresh on every call; a missing file, section or key gives "".
std::string TConfigIni::ler(const std::string& secao, const std::string& identificador) const {
    return ini_.read(secao, identificador).value_or("");
}

// Each call parses the whole file again, and so does identificadorExiste.
bool TConfigIni::secaoExiste(const std::string& secao) const {
    return ini_.load().hasSection(secao);
}

bool TConfigIni::identificadorExiste(const std::string& secao, const std::string& identificador) const {
    return ini_.load().hasKey(secao, identificador);
}

bool TConfigIni::chaveSenhaConfig(const std::string& secao, const std::string& identificador) {
    // The file's names match without regard to case, so every spelling is the same key.
    return text::equalsNoCase(secao, kProtecao) && text::equalsNoCase(identificador, "SENHA_CONFIG");
}

std::string TConfigIni::escrever(const std::string& secao, const std::string& identificador,
                                 const std::string& valor) {
    // The password key is matched in any spelling; its value is length-checked, hashed and stored,
    // never written as typed.
    if (chaveSenhaConfig(secao, identificador)) {
        // The same rule and the same hash as the window: never the text itself in the file.
        if (valor.size() < kMinSenhaConfig)
            return resultado::kValorInvalido;
        // hash throws when libsodium cannot start or memory runs short, and both cases become
        // kErroDesconhecido.
        try {
            return setSenhaConfig(valor) ? resultado::kOk : resultado::kErroDesconhecido;
        } catch (const std::exception&) {
            return resultado::kErroDesconhecido;
        }
    }
    // Checked before anything is written: a refused value leaves the file as it was.
    int n = 0;
    // For a ranged key n receives the parsed value, so CONEXAO_TIMEOUT "5000" gives n = 5000,
    // while "0" or "abc" is refused with kValorInteiroInvalido.
    if (const ChaveInteira* faixa = chaveInteira(secao, identificador);
        faixa && !dentroDaFaixa(*faixa, valor, n))
        return resultado::kValorInteiroInvalido;
    std::string error;
    if (!ini_.write(secao, identificador, valor, &error)) {
        escreveLog("Erro ao gravar " + secao + "/" + identificador + " em config.ini: " + error);
        return resultado::kErroDesconhecido;
    }
    // Only the exact spelling "CONFIG" reaches the in-memory updates below; other sections change
    // just the file.
    if (secao != kConfig)
        return resultado::kOk;

    // Listed keys are copied into memory under the lock, and the three integer keys take n:
    // LEITURA_TIMEOUT "3000" sets FleituraTimeOut to 3000. Other keys, such as PORTA_TCP, change
    // only the file.
    auto v = valores_.lock();
    // For the boolean keys only the exact text "0" gives false in memory.
    if (identificador == "FALA_SEMPRE_DIRETO") {
        v->FfalaSempreDireto = valor != "0";
    } else if (identificador == "OFFLINE_SEM_PXY") {
        v->FofflineSemPxy = valor != "0";
    } else if (identificador == "CONEXAO_TIMEOUT" || identificador == "LEITURA_TIMEOUT" ||
               identificador == "CACHE") {
        (identificador == "CACHE"             ? v->FCacheTipo
         : identificador == "CONEXAO_TIMEOUT" ? v->FconexaoTimeOut
                                              : v->FleituraTimeOut) = n;
    } else if (identificador == "COMANDO_TECLADO") {
        v->FurlProcessamento = valor;
    } else if (identificador == "COMANDO_BMP") {
        v->FurlBMP = valor;
    } else if (identificador == "PADRAO_DATASNAP") {
        v->FpadraoDataSnap = valor != "0";
    } else if (identificador == "USAR_METODO_POST") {
        v->FusarPost = valor != "0";
    }
    return resultado::kOk;
}

std::string TConfigIni::completaTexto(const std::string& texto, int largura, char tipo) {
    // A negative width acts as 0, which returns "".
    if (largura < 0)
        largura = 0;
    const auto width = static_cast<std::size_t>(largura);
    // Length counts UTF-8 characters, not bytes; text at least as long as the width is cut to that
    // many characters, so ("abcdef", 3) gives "abc".
    const std::size_t length = text::utf8Length(texto);
    if (length >= width)
        return text::utf8Left(texto, width);
    // Type 'S' pads with spaces on the right and any other type with zeros on the left: ("42", 5,
    // 'N') gives "00042".
    const std::string padding(width - length, tipo == 'S' ? ' ' : '0');
    return tipo == 'S' ? texto + padding : padding + texto;
}

} // namespace velmar
