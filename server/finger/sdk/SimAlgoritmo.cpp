// The simulated algorithm library: the maker's function names over deterministic templates, built as a
// shared library of its own and loaded through the same dlopen path as the real one.
#include "FtrApi.h"
#include "SimuladorAlgoritmo.h"

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Gives the maker's entry points C names and default visibility, so dlsym finds them under the
// names the loader asks for.
#define EXPORTA extern "C" __attribute__((visibility("default")))

namespace {

// Template layout: the mark at 0 to 3, the version at 4, the purpose at 5, the quality at 6, the
// seed at 8 to 11, the identity at 12 to 43 and noise from 44 to the end; byte 7 stays zero.
constexpr std::uint8_t kMarca[4] = {'V', 'S', 'A', 'T'};
constexpr std::uint8_t kVersao = 1;
constexpr std::size_t kPosProposito = 5, kPosQualidade = 6, kPosSemente = 8, kPosIdentidade = 12;
constexpr std::size_t kTamanhoIdentidade = 32;
constexpr std::size_t kPosRuido = kPosIdentidade + kTamanhoIdentidade;
// Size of parametros; parameter numbers 0 to 15 are accepted, all others refused.
constexpr int kNumParametros = 16;

// The state of one open handle, kept in estados from MTInitialize until MTTerminate.
struct Estado {
    // Stored as int64 so a callback address set through FTR_PARAM_CALLBACK is kept whole.
    std::array<std::int64_t, kNumParametros> parametros{};
    std::vector<std::uint8_t> sonda; // the probe set with MTSetBaseTemplate
};

std::mutex trava;                    // guards everything below
std::map<FTRHANDLE, Estado> estados; // open handles
FTRHANDLE proximoHandle = 0x5100;    // handles are never 0
// The frame source and capture-done hook the simulator registers; all handles share them, and
// MTEnrollX reads them under the lock before each frame.
VelmarSimLeQuadro_t fonteLeQuadro = nullptr;
VelmarSimCapturaFeita_t fonteCapturaFeita = nullptr;
void* fonteContexto = nullptr;

// Scrambles a 64-bit value so nearby inputs give unrelated outputs; identities, noise and drawn
// frames are all built from it.
std::uint64_t mistura(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The finger's identity: four 64-bit lanes of FNV-1a over the name, each finished by the mixer. Not
// cryptographic; it only has to tell the simulator's fingers apart.
std::array<std::uint8_t, kTamanhoIdentidade> identidade(const char* dedo) {
    std::array<std::uint8_t, kTamanhoIdentidade> saida{};
    for (std::size_t faixa = 0; faixa < 4; ++faixa) {
        // Lane 0 starts from the plain FNV-1a basis, the others xor in faixa times the prime, so
        // each lane hashes the name from a different start.
        std::uint64_t h = 0xCBF29CE484222325ULL ^ (faixa * 0x100000001B3ULL);
        for (const char* p = dedo; *p; ++p)
            h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001B3ULL;
        h = mistura(h + faixa);
        // Each lane is written least significant byte first: lane 1 fills saida[8] to saida[15].
        for (std::size_t i = 0; i < 8; ++i)
            saida[faixa * 8 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    }
    return saida;
}

// Little-endian: 0x01020304 is written as 04 03 02 01.
void poe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads eight bytes as a little-endian number, the same order poe32 and identidade write.
std::uint64_t le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The same name, quality, seed and purpose always give the same bytes.
int32_t criaTemplate(const char* dedo, std::uint32_t qualidade, std::uint32_t semente, int32_t proposito,
                     FTR_DATA* saida) {
    if (!dedo || !saida || !saida->pData ||
        (proposito != FTR_PROPOSITO_IDENTIFICACAO && proposito != FTR_PROPOSITO_CADASTRO))
        return FTR_RC_ARGUMENTO_INVALIDO;
    // Room is checked before any byte is written, so a short buffer is left untouched.
    if (saida->dwSize < VELMAR_SIM_TAMANHO_TEMPLATE)
        return FTR_RC_SEM_MEMORIA;
    auto* t = static_cast<std::uint8_t*>(saida->pData);
    std::memset(t, 0, VELMAR_SIM_TAMANHO_TEMPLATE);
    std::memcpy(t, kMarca, sizeof kMarca);
    t[4] = kVersao;
    t[kPosProposito] = static_cast<std::uint8_t>(proposito);
    // Quality is clamped to 100, so the 2 x quality term in nivel stays at 200 or less.
    t[kPosQualidade] = static_cast<std::uint8_t>(qualidade > 100 ? 100 : qualidade);
    poe32(t + kPosSemente, semente);
    const auto id = identidade(dedo);
    std::memcpy(t + kPosIdentidade, id.data(), id.size());
    // The noise depends only on the seed and the first eight identity bytes, so two captures of
    // one finger with one seed carry equal noise.
    std::uint64_t ruido = mistura(semente ^ le64(id.data()));
    for (std::size_t i = kPosRuido; i < VELMAR_SIM_TAMANHO_TEMPLATE; ++i) {
        ruido = mistura(ruido);
        t[i] = static_cast<std::uint8_t>(ruido);
    }
    // dwSize comes back as the bytes written.
    saida->dwSize = VELMAR_SIM_TAMANHO_TEMPLATE;
    return FTR_RC_OK;
}

// Only the exact size, the mark and the version are checked; purpose and quality are taken as they
// are.
bool templateValido(const void* dados, std::uint32_t tamanho) {
    if (!dados || tamanho != VELMAR_SIM_TAMANHO_TEMPLATE)
        return false;
    const auto* t = static_cast<const std::uint8_t*>(dados);
    return std::memcmp(t, kMarca, sizeof kMarca) == 0 && t[4] == kVersao;
}

// The false-accept level attained by two templates of the same finger.
std::int32_t nivel(const std::uint8_t* a, const std::uint8_t* b) {
    // The lower quality sets the base: qualities 80 and 60 give 120 plus 0 to 49 from the mixed
    // noise, so at the default required level of 166 that pair matches only when the noise term
    // reaches 46.
    const int qualidade = a[kPosQualidade] < b[kPosQualidade] ? a[kPosQualidade] : b[kPosQualidade];
    return static_cast<std::int32_t>(2 * qualidade + mistura(le64(a + kPosRuido) ^ le64(b + kPosRuido)) % 50);
}

// Caller holds trava; the pointer is valid only until the handle is erased.
Estado* estadoDe(FTRHANDLE handle) {
    auto it = estados.find(handle);
    return it == estados.end() ? nullptr : &it->second;
}

// A grey frame drawn from the finger's identity and the capture's seed.
void desenhaQuadro(const VelmarSimQuadro& quadro, std::vector<std::uint8_t>& pixels) {
    // Pixel i is identity byte i mod 32 xored with the low byte of the mixer over seed plus i /
    // 97, so each run of 97 pixels shares one mixer value.
    const auto id = identidade(quadro.dedo);
    pixels.resize(VELMAR_SIM_LARGURA_QUADRO * VELMAR_SIM_ALTURA_QUADRO);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(id[i % id.size()] ^ mistura(quadro.semente + i / 97));
}

} // namespace

// Handles come from a counter that starts at 0x5100 and only grows, so a terminated handle's
// number is not handed out again.
EXPORTA int32_t MTInitialize(FTRHANDLE* pHandle) {
    if (!pHandle)
        return FTR_RC_ARGUMENTO_INVALIDO;
    std::lock_guard lock(trava);
    Estado estado;
    // Frame source starts at 0, so MTEnrollX answers FTR_RC_SEM_FONTE until it is set to
    // FTR_FONTE_USB.
    estado.parametros[FTR_PARAM_FAR_REQUERIDO] = 166;
    estado.parametros[FTR_PARAM_AMOSTRAS_CADASTRO] = 1;
    estado.parametros[FTR_PARAM_TAMANHO_MAXIMO] = VELMAR_SIM_TAMANHO_MAXIMO;
    *pHandle = proximoHandle++;
    estados.emplace(*pHandle, std::move(estado));
    return FTR_RC_OK;
}

EXPORTA int32_t MTTerminate(FTRHANDLE handle) {
    std::lock_guard lock(trava);
    // An unknown or already terminated handle erases nothing and gives FTR_RC_ARGUMENTO_INVALIDO.
    return estados.erase(handle) ? FTR_RC_OK : FTR_RC_ARGUMENTO_INVALIDO;
}

EXPORTA int32_t MTSetParam(FTRHANDLE handle, int32_t parametro, uintptr_t valor) {
    std::lock_guard lock(trava);
    Estado* estado = estadoDe(handle);
    // The maximum template size is read only, so setting it is refused.
    if (!estado || parametro < 0 || parametro >= kNumParametros || parametro == FTR_PARAM_TAMANHO_MAXIMO)
        return FTR_RC_ARGUMENTO_INVALIDO;
    estado->parametros[static_cast<std::size_t>(parametro)] = static_cast<std::int64_t>(valor);
    return FTR_RC_OK;
}

EXPORTA int32_t MTGetParam(FTRHANDLE handle, int32_t parametro, int32_t* pValor) {
    std::lock_guard lock(trava);
    Estado* estado = estadoDe(handle);
    // The callback address may not fit in int32, so it cannot be read back.
    if (!estado || !pValor || parametro < 0 || parametro >= kNumParametros || parametro == FTR_PARAM_CALLBACK)
        return FTR_RC_ARGUMENTO_INVALIDO;
    *pValor = static_cast<int32_t>(estado->parametros[static_cast<std::size_t>(parametro)]);
    return FTR_RC_OK;
}

EXPORTA int32_t MTSetBaseTemplate(FTRHANDLE handle, FTR_DATA* pBase) {
    std::lock_guard lock(trava);
    Estado* estado = estadoDe(handle);
    // The probe is copied, so pBase may be freed once this returns; an invalid template leaves any
    // earlier probe in place.
    if (!estado || !pBase || !templateValido(pBase->pData, pBase->dwSize))
        return FTR_RC_ARGUMENTO_INVALIDO;
    const auto* bytes = static_cast<const std::uint8_t*>(pBase->pData);
    estado->sonda.assign(bytes, bytes + pBase->dwSize);
    return FTR_RC_OK;
}

EXPORTA int32_t MTIdentifyN(FTRHANDLE handle, FTR_ARRANJO_IDENTIFICACAO* pArranjo, uint32_t* pCasados,
                            FTR_ARRANJO_CASADOS* pResultado) {
    std::lock_guard lock(trava);
    Estado* estado = estadoDe(handle);
    // A probe must be set first; arrays with count 0 may have null records and simply give zero
    // matches.
    if (!estado || !pArranjo || !pCasados || !pResultado || estado->sonda.empty() ||
        (pArranjo->quantidade && !pArranjo->pRegistros) ||
        (pResultado->quantidade && !pResultado->pRegistros))
        return FTR_RC_ARGUMENTO_INVALIDO;
    const std::int64_t requerido = estado->parametros[FTR_PARAM_FAR_REQUERIDO];
    std::uint32_t casados = 0;
    for (std::uint32_t i = 0; i < pArranjo->quantidade; ++i) {
        const FTR_REGISTRO_IDENTIFICACAO& registro = pArranjo->pRegistros[i];
        // One invalid stored template fails the whole call, and *pCasados is then left unwritten.
        if (!registro.pData || !templateValido(registro.pData->pData, registro.pData->dwSize))
            return FTR_RC_ARGUMENTO_INVALIDO;
        const auto* guardado = static_cast<const std::uint8_t*>(registro.pData->pData);
        // Templates of another finger are skipped before any level is computed.
        if (std::memcmp(guardado + kPosIdentidade, estado->sonda.data() + kPosIdentidade, kTamanhoIdentidade))
            continue;
        const std::int32_t atingido = nivel(estado->sonda.data(), guardado);
        // Matches beyond the room in pResultado are dropped, not counted, so casados never exceeds
        // pResultado->quantidade.
        if (atingido < requerido || casados >= pResultado->quantidade)
            continue;
        FTR_REGISTRO_CASADO& casado = pResultado->pRegistros[casados++];
        std::memcpy(casado.chave, registro.chave, FTR_TAMANHO_CHAVE);
        casado.nivelAtingido = atingido;
    }
    *pCasados = casados;
    return FTR_RC_OK;
}

// Polls the frame source until a finger is on the reader, telling the caller through its callback
// that it waits (signal) and that the reader is idle (neither bit), then makes the template.
EXPORTA int32_t MTEnrollX(FTRHANDLE handle, void* contexto, int32_t proposito, FTR_DATA* pSaida,
                          FTR_REGISTRO_CADASTRO* pCadastro) {
    // The callback is read once under the lock; an MTSetParam during a running capture does not
    // reach it.
    FTR_CALLBACK_ESTADO callback = nullptr;
    {
        std::lock_guard lock(trava);
        Estado* estado = estadoDe(handle);
        // Enrolment needs a record with dwSize 8; for identification pCadastro is not checked, but
        // a non-null one still receives the quality.
        if (!estado || !pSaida || !pSaida->pData ||
            (proposito != FTR_PROPOSITO_IDENTIFICACAO && proposito != FTR_PROPOSITO_CADASTRO) ||
            (proposito == FTR_PROPOSITO_CADASTRO && (!pCadastro || pCadastro->dwSize != 8)))
            return FTR_RC_ARGUMENTO_INVALIDO;
        if (estado->parametros[FTR_PARAM_FONTE_QUADROS] != FTR_FONTE_USB)
            return FTR_RC_SEM_FONTE;
        callback = reinterpret_cast<FTR_CALLBACK_ESTADO>(
            static_cast<uintptr_t>(estado->parametros[FTR_PARAM_CALLBACK]));
    }
    // The answer word, followed in enrolment by the number of the sample being taken.
    std::uint32_t resposta[2] = {0, 1};
    // The answer is preset to continue, so a callback that writes nothing lets the capture go on;
    // with no callback the capture is never cancelled.
    const auto chama = [&](std::uint32_t mascara, std::uint32_t sinal, FTR_BITMAP* quadro) {
        if (!callback)
            return true;
        resposta[0] = FTR_RESPOSTA_CONTINUAR;
        callback(contexto, mascara, resposta, sinal, quadro);
        return resposta[0] != FTR_RESPOSTA_CANCELAR;
    };
    std::vector<std::uint8_t> pixels;
    for (;;) {
        VelmarSimLeQuadro_t leQuadro;
        VelmarSimCapturaFeita_t capturaFeita;
        void* fonte;
        {
            std::lock_guard lock(trava);
            // Rechecked on every poll, so terminating the handle during a capture ends the wait
            // with FTR_RC_ARGUMENTO_INVALIDO.
            if (!estadoDe(handle))
                return FTR_RC_ARGUMENTO_INVALIDO;
            leQuadro = fonteLeQuadro;
            capturaFeita = fonteCapturaFeita;
            fonte = fonteContexto;
        }
        // With no frame source registered the reader counts as disconnected.
        if (!leQuadro)
            return FTR_RC_DESCONECTADO;
        VelmarSimQuadro quadro{};
        quadro.proposito = proposito;
        if (leQuadro(fonte, &quadro) != 0)
            return FTR_RC_FALHA_DISPOSITIVO;
        // Forces a terminator, so reading the finger name never runs past the array.
        quadro.dedo[sizeof quadro.dedo - 1] = '\0';
        if (quadro.estado == VELMAR_SIM_SEM_LEITOR)
            return FTR_RC_DESCONECTADO;
        if (quadro.estado != VELMAR_SIM_DEDO) {
            // Each empty poll sends the wait-for-finger signal and then an idle call, either of
            // which may cancel; polls are 10 ms apart.
            if (!chama(FTR_ESTADO_SINAL, FTR_SINAL_ESPERA_DEDO, nullptr) || !chama(0, 0, nullptr))
                return FTR_RC_CANCELADO;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        FTR_BITMAP bitmap{};
        // A frame the source supplies is passed on as is; otherwise one is drawn into pixels,
        // which outlives the callback.
        if (quadro.pixels && quadro.largura && quadro.altura) {
            bitmap = FTR_BITMAP{quadro.largura,
                                quadro.altura,
                                {quadro.largura * quadro.altura, const_cast<std::uint8_t*>(quadro.pixels)}};
        } else {
            desenhaQuadro(quadro, pixels);
            bitmap = FTR_BITMAP{VELMAR_SIM_LARGURA_QUADRO,
                                VELMAR_SIM_ALTURA_QUADRO,
                                {static_cast<std::uint32_t>(pixels.size()), pixels.data()}};
        }
        // The frame callback can still cancel before any template is made.
        if (!chama(FTR_ESTADO_QUADRO, 0, &bitmap))
            return FTR_RC_CANCELADO;
        const int32_t rc = criaTemplate(quadro.dedo, quadro.qualidade, quadro.semente, proposito, pSaida);
        // Enrolment quality is the clamped quality in tenths, rounded down: 73 gives 7, 150 gives
        // 10.
        if (rc == FTR_RC_OK && pCadastro)
            pCadastro->dwQualidade = (quadro.qualidade > 100 ? 100 : quadro.qualidade) / 10;
        // The source hears of the capture only when a template was made.
        if (rc == FTR_RC_OK && capturaFeita)
            capturaFeita(fonte);
        return rc;
    }
}

// Passing nullptr makes later captures report FTR_RC_DESCONECTADO.
EXPORTA void VelmarSimDefineFonteQuadros(VelmarSimLeQuadro_t leQuadro, void* contexto) {
    std::lock_guard lock(trava);
    fonteLeQuadro = leQuadro;
    fonteContexto = contexto;
}

EXPORTA void VelmarSimDefineCapturaFeita(VelmarSimCapturaFeita_t capturaFeita) {
    std::lock_guard lock(trava);
    fonteCapturaFeita = capturaFeita;
}

// Lets the simulator make, without a capture, the bytes a capture of that finger with that
// quality, seed and purpose would give.
EXPORTA int32_t VelmarSimCriaTemplate(const char* dedo, uint32_t qualidade, uint32_t semente,
                                      int32_t proposito, FTR_DATA* saida) {
    return criaTemplate(dedo, qualidade, semente, proposito, saida);
}
