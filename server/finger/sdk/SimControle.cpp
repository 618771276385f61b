// The simulated reader control: the control library's function names over the readers of its make in the
// simulated scanner library's device world (the same readers the simulator plugs, the same fingers and
// frames). A shared library of its own, loaded through the same dlopen path as the maker's control.
//
// Templates are kTamanhoTemplate bytes: a mark, the image quality, the capture's seed, the identity of the
// finger (a digest of its name) and noise from the seed. Extraction knows an image by the digest of its
// pixels among the last images this control delivered; any other image, or one too faint, is refused.
// Two templates of one finger score 2 x the lower quality plus 0 to 49; others 0 to 29.
#include "ControleApi.h"
#include "ScannerApi.h"
#include "SimuladorScanner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Gives the control's entry points C names and default visibility, so dlsym finds them by name.
#define EXPORTA extern "C" __attribute__((visibility("default")))

// The device world, exported by the simulated scanner library this one is linked with.
extern "C" int32_t VelmarSimEstadoLeitor(int32_t nInterface, VelmarSimLeitor* leitor);
// Non-zero when a frame was taken from that interface; varre skips the reader otherwise.
extern "C" int32_t VelmarSimTiraQuadroControle(int32_t nInterface, VelmarSimQuadroControle* quadro);

namespace {

// Extraction accepts only images of exactly these dimensions, the size of every frame varre
// delivers.
constexpr int kLargura = VELMAR_SIM_SCANNER_LARGURA, kAltura = VELMAR_SIM_SCANNER_ALTURA;
constexpr int kResolucao = 500;
constexpr std::uint8_t kMarca[4] = {'V', 'S', 'G', 'X'};
// Template layout: the mark at 0 to 3, the quality byte at 4, the seed at 8 to 11, the identity at
// 12 to 43, noise from 44 to 399; bytes 5 to 7 stay zero.
constexpr std::size_t kPosQualidade = 4, kPosSemente = 8, kPosIdentidade = 12, kTamanhoIdentidade = 32;
constexpr std::size_t kTamanhoTemplate = 400;
constexpr std::uint32_t kQualidadeMinima = 20; // fainter fingers give no template
// At most 256 contexts live at once; at most 32 deliveries are remembered, the oldest forgotten
// first.
constexpr std::size_t kMaxContextos = 256;
constexpr std::size_t kImagensLembradas = 32;
constexpr int kLimiarPadrao = 80, kRotacaoPadrao = 180;
constexpr auto kIntervaloVarredura = std::chrono::milliseconds(20);

// A matching context: its threshold, its rotation tolerance and the probe GrxIdentifyPrepare
// copies in, empty until then.
struct Contexto {
    int limiar = kLimiarPadrao;
    int rotacao = kRotacaoPadrao;
    std::vector<std::uint8_t> sonda;
};

// One delivered image: the digest of its pixels, and the finger, quality and seed its template is
// built from.
struct Entregue {
    std::uint64_t resumo;
    std::string dedo;
    std::uint32_t qualidade;
    std::uint32_t semente;
};

std::mutex trava; // guards everything below
bool inicializado = false;
bool capIniciado = false;
std::map<std::int32_t, Contexto> contextos;
std::int32_t proximoContexto = 1;
std::map<std::string, int> sensores; // announced readers: id -> interface
// Always a subset of sensores: only announced ids are inserted, varre erases a departing reader
// from both, and GrxCapFinalize clears both.
std::set<std::string> capturando;
std::deque<Entregue> entregues;
GrxEventos eventos{};
void* eventosContexto = nullptr;
// Set under the lock to stop the worker; pararCv wakes it from its pause.
bool parar = false;
std::condition_variable pararCv;
std::thread tarefa;

// FNV-1a over n bytes; passing h continues an earlier digest.
std::uint64_t fnv(const void* dados, std::size_t n, std::uint64_t h = 0xCBF29CE484222325ULL) {
    const auto* p = static_cast<const std::uint8_t*>(dados);
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ULL;
    return h;
}

std::uint64_t mistura(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

void poe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Little-endian read, the inverse of poe32.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Checks only the size of 400 and the mark; quality, seed and identity are taken as they are.
bool templateValido(const std::uint8_t* t, std::int32_t n) {
    return t && n == static_cast<std::int32_t>(kTamanhoTemplate) &&
           std::memcmp(t, kMarca, sizeof kMarca) == 0;
}

// One Entregue always gives the same bytes: identity lanes are the mixer over the name's digest
// plus the lane number, and the noise is a chain of the mixer starting from the seed.
void escreveTemplate(const Entregue& e, std::uint8_t* t) {
    std::memset(t, 0, kTamanhoTemplate);
    std::memcpy(t, kMarca, sizeof kMarca);
    t[kPosQualidade] = static_cast<std::uint8_t>(e.qualidade);
    poe32(t + kPosSemente, e.semente);
    for (std::size_t faixa = 0; faixa < kTamanhoIdentidade / 8; ++faixa) {
        const std::uint64_t h = mistura(fnv(e.dedo.data(), e.dedo.size()) + faixa);
        for (std::size_t i = 0; i < 8; ++i)
            t[kPosIdentidade + faixa * 8 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    }
    std::uint64_t r = e.semente;
    for (std::size_t i = kPosIdentidade + kTamanhoIdentidade; i < kTamanhoTemplate; ++i) {
        r = mistura(r);
        t[i] = static_cast<std::uint8_t>(r);
    }
}

// The noise mixes both seeds, the first template's in the high half. Same finger with qualities 55
// and 70: 110 plus 0 to 49, always at or above the default threshold 80; other fingers score 0 to
// 29 and never reach it.
int pontuacao(const std::uint8_t* a, const std::uint8_t* b) {
    const std::uint64_t ruido =
        mistura(static_cast<std::uint64_t>(le32(a + kPosSemente)) << 32 | le32(b + kPosSemente));
    if (std::memcmp(a + kPosIdentidade, b + kPosIdentidade, kTamanhoIdentidade) != 0)
        return static_cast<int>(ruido % 30);
    return 2 * std::min(a[kPosQualidade], b[kPosQualidade]) + static_cast<int>(ruido % 50);
}

// A reader whose serial reads all 0xFF is named by its interface (interface 7 gives
// "SEM_SERIE_007"); any other uses its raw serial bytes as its id.
std::string idDoLeitor(const VelmarSimLeitor& l, int n) {
    bool ilegivel = true;
    for (std::uint8_t b : l.serial)
        ilegivel = ilegivel && b == 0xFF;
    if (ilegivel) {
        char id[32];
        std::snprintf(id, sizeof id, "SEM_SERIE_%03d", n);
        return id;
    }
    return std::string(reinterpret_cast<const char*>(l.serial), sizeof l.serial);
}

// One round of the control's own work: readers that came and went, images on capturing readers. Events
// are raised without the lock (a handler may call back into the control).
void varre() {
    // The interfaces are polled without the lock; only present readers of this control's make are
    // kept.
    std::map<std::string, int> agora;
    for (int n = 0; n < FTR_SCAN_INTERFACES; ++n) {
        VelmarSimLeitor l{};
        if (VelmarSimEstadoLeitor(n, &l) && l.presente && l.marca == VELMAR_SIM_MARCA_GRIAULE)
            agora.emplace(idDoLeitor(l, n), n);
    }
    std::vector<std::string> plugados, desplugados;
    std::vector<std::pair<std::string, int>> aCapturar;
    GrxEventos ev;
    void* ctx;
    {
        std::lock_guard lock(trava);
        // A reader gone since the last scan stops capturing here, so the sensores.at below finds
        // every id left in capturando.
        for (const auto& [id, n] : sensores)
            if (!agora.count(id)) {
                desplugados.push_back(id);
                capturando.erase(id);
            }
        for (const auto& [id, n] : agora)
            if (!sensores.count(id))
                plugados.push_back(id);
        // Readers whose id is unchanged raise no event; only ids that came or went are announced.
        sensores = agora;
        for (const std::string& id : capturando)
            aCapturar.emplace_back(id, sensores.at(id));
        // Handlers and context are copied so the events below run unlocked, with the values
        // current at this scan.
        ev = eventos;
        ctx = eventosContexto;
    }
    // Unplugs are raised before plugs.
    for (const std::string& id : desplugados)
        if (ev.sensorUnplug)
            ev.sensorUnplug(ctx, id.c_str());
    for (const std::string& id : plugados)
        if (ev.sensorPlug)
            ev.sensorPlug(ctx, id.c_str());
    for (const auto& [id, n] : aCapturar) {
        auto quadro = std::make_unique<VelmarSimQuadroControle>();
        // A reader with no frame ready is skipped this round.
        if (!VelmarSimTiraQuadroControle(n, quadro.get()))
            continue;
        {
            // The image is remembered before imageAcquired runs, so a handler that hands raw
            // straight to GrxExtract finds it.
            std::lock_guard lock(trava);
            entregues.push_back(Entregue{fnv(quadro->pixels, sizeof quadro->pixels), quadro->dedo,
                                         quadro->qualidade, quadro->semente});
            if (entregues.size() > kImagensLembradas)
                entregues.pop_front();
        }
        if (ev.imageAcquired)
            ev.imageAcquired(ctx, id.c_str(), kLargura, kAltura, quadro->pixels, kResolucao);
    }
}

// The worker thread: announces the image-file source once, then scans every 20 ms until parar is
// set.
void trabalha() {
    std::unique_lock lock(trava);
    const GrxEventos ev = eventos;
    void* ctx = eventosContexto;
    lock.unlock();
    // The image-file source announces itself first, as a reader called "FILE".
    if (ev.sensorPlug)
        ev.sensorPlug(ctx, "FILE");
    lock.lock();
    while (!parar) {
        lock.unlock();
        varre();
        lock.lock();
        // The predicate is checked under the lock, so a stop set before the wait begins ends it at
        // once instead of after the pause.
        pararCv.wait_for(lock, kIntervaloVarredura, [] { return parar; });
    }
}

// Caller holds trava.
Contexto* contexto(std::int32_t id) {
    auto it = contextos.find(id);
    return it == contextos.end() ? nullptr : &it->second;
}

// Repeats each grey byte into red, green and blue: 0x80 becomes 0x808080.
void pinta(const std::uint8_t* raw, std::int32_t w, std::int32_t h, std::uint32_t* figura) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * static_cast<std::size_t>(h); ++i)
        figura[i] = raw[i] * 0x010101u;
}

// Writes a 24-bit bitmap: rows padded to four bytes (width 3 gives 9 bytes padded to 12), bottom
// row first, as a positive height requires, each grey byte repeated as blue, green and red.
void gravaBmpCinza(std::FILE* f, const std::uint8_t* raw, std::int32_t w, std::int32_t h) {
    const std::uint32_t linha = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
    const std::uint32_t dados = linha * static_cast<std::uint32_t>(h);
    // Header: total size at 2, pixel offset 54 at 10, info size 40 at 14, width and height, one
    // plane, 24 bits, image size at 34; every other field zero.
    std::uint8_t cab[54] = {'B', 'M'};
    poe32(cab + 2, 54 + dados);
    poe32(cab + 10, 54);
    poe32(cab + 14, 40);
    poe32(cab + 18, static_cast<std::uint32_t>(w));
    poe32(cab + 22, static_cast<std::uint32_t>(h));
    cab[26] = 1;
    cab[28] = 24;
    poe32(cab + 34, dados);
    std::fwrite(cab, 1, sizeof cab, f);
    std::vector<std::uint8_t> l(linha, 0);
    for (std::int32_t y = h - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < w; ++x)
            std::memset(&l[static_cast<std::size_t>(x) * 3], raw[static_cast<std::size_t>(y) * w + x], 3);
        std::fwrite(l.data(), 1, l.size(), f);
    }
}

} // namespace

// Contexts and extraction need only this; capture needs GrxCapInitialize too.
EXPORTA int32_t GrxInitialize(void) {
    std::lock_guard lock(trava);
    inicializado = true;
    return GRX_OK;
}

// The thread is taken out under the lock but joined after releasing it, since the worker takes the
// same lock between scans; clearing sensores afterwards makes every reader announce itself again
// after the next GrxCapInitialize.
EXPORTA int32_t GrxCapFinalize(void) {
    std::thread t;
    {
        std::lock_guard lock(trava);
        if (!capIniciado)
            return GRX_NAO_INICIALIZADO;
        capIniciado = false;
        parar = true;
        t = std::move(tarefa);
    }
    pararCv.notify_all();
    if (t.joinable())
        t.join();
    std::lock_guard lock(trava);
    sensores.clear();
    capturando.clear();
    eventos = GrxEventos{};
    eventosContexto = nullptr;
    return GRX_OK;
}

EXPORTA int32_t GrxFinalize(void) {
    // Capture is stopped first, its result ignored, so finalizing works whether or not capture was
    // started.
    GrxCapFinalize();
    std::lock_guard lock(trava);
    if (!inicializado)
        return GRX_NAO_INICIALIZADO;
    inicializado = false;
    // Contexts and remembered images do not survive finalizing.
    contextos.clear();
    entregues.clear();
    return GRX_OK;
}

EXPORTA int32_t GrxCapInitialize(const GrxEventos* ev, void* ctx) {
    std::lock_guard lock(trava);
    if (!inicializado)
        return GRX_NAO_INICIALIZADO;
    if (!ev)
        return GRX_PARAMETRO_NULO;
    // A second start while running is refused, so only one worker ever scans.
    if (capIniciado)
        return GRX_CHAMADA_FORA_DE_HORA;
    eventos = *ev;
    eventosContexto = ctx;
    capIniciado = true;
    parar = false;
    // The worker's first step takes trava, held until this returns, so no event is raised before
    // GrxCapInitialize returns.
    tarefa = std::thread(trabalha);
    return GRX_OK;
}

EXPORTA int32_t GrxCreateContext(int32_t* contextId) {
    std::lock_guard lock(trava);
    if (!inicializado)
        return GRX_NAO_INICIALIZADO;
    if (!contextId)
        return GRX_PARAMETRO_NULO;
    // Ids start at 1 and only grow, so a destroyed context's id is not reused.
    if (contextos.size() >= kMaxContextos)
        return GRX_CONTEXTO_NAO_CRIADO;
    *contextId = proximoContexto++;
    contextos.emplace(*contextId, Contexto{});
    return GRX_OK;
}

EXPORTA int32_t GrxDestroyContext(int32_t contextId) {
    std::lock_guard lock(trava);
    if (!inicializado)
        return GRX_NAO_INICIALIZADO;
    return contextos.erase(contextId) ? GRX_OK : GRX_CONTEXTO_INEXISTENTE;
}

EXPORTA int32_t GrxSetIdentifyParameters(int32_t limiar, int32_t rotacao, int32_t contextId) {
    std::lock_guard lock(trava);
    if (!inicializado)
        return GRX_NAO_INICIALIZADO;
    Contexto* c = contexto(contextId);
    if (!c)
        return GRX_CONTEXTO_INEXISTENTE;
    // The threshold may be any non-negative number, the rotation 0 to 180; a refused pair leaves
    // the context unchanged.
    if (limiar < 0 || rotacao < 0 || rotacao > 180)
        return GRX_PARAMETROS_INCORRETOS;
    c->limiar = limiar;
    c->rotacao = rotacao;
    return GRX_OK;
}

EXPORTA int32_t GrxGetIdentifyParameters(int32_t* limiar, int32_t* rotacao, int32_t contextId) {
    std::lock_guard lock(trava);
    if (!inicializado)
        return GRX_NAO_INICIALIZADO;
    if (!limiar || !rotacao)
        return GRX_PARAMETRO_NULO;
    const Contexto* c = contexto(contextId);
    if (!c)
        return GRX_CONTEXTO_INEXISTENTE;
    *limiar = c->limiar;
    *rotacao = c->rotacao;
    return GRX_OK;
}

EXPORTA int32_t GrxCapStartCapture(const char* idSensor) {
    std::lock_guard lock(trava);
    if (!capIniciado)
        return GRX_NAO_INICIALIZADO;
    if (!idSensor)
        return GRX_PARAMETRO_NULO;
    // Only readers varre has announced are accepted.
    if (!sensores.count(idSensor))
        return GRX_SENSOR_INVALIDO;
    capturando.insert(idSensor);
    return GRX_OK;
}

EXPORTA int32_t GrxCapStopCapture(const char* idSensor) {
    std::lock_guard lock(trava);
    if (!capIniciado)
        return GRX_NAO_INICIALIZADO;
    if (!idSensor)
        return GRX_PARAMETRO_NULO;
    if (!sensores.count(idSensor))
        return GRX_SENSOR_INVALIDO;
    return capturando.erase(idSensor) ? GRX_OK : GRX_SENSOR_NAO_CAPTURANDO;
}

EXPORTA int32_t GrxExtract(const uint8_t* raw, int32_t w, int32_t h, int32_t res, uint8_t* tpt,
                           int32_t* tptSize, int32_t contextId) {
    // Arguments are checked before the lock, and the digest of the w x h pixels is taken before it
    // too, so hashing never holds up the worker.
    if (!raw || !tpt || !tptSize)
        return GRX_PARAMETRO_NULO;
    if (w != kLargura || h != kAltura)
        return GRX_TAMANHO_INVALIDO;
    if (res <= 0)
        return GRX_RESOLUCAO_INVALIDA;
    const std::uint64_t resumo = fnv(raw, static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::lock_guard lock(trava);
    if (!inicializado)
        return GRX_NAO_INICIALIZADO;
    if (!contexto(contextId))
        return GRX_CONTEXTO_INEXISTENTE;
    // tptSize must give room for all 400 bytes.
    if (*tptSize < static_cast<std::int32_t>(kTamanhoTemplate))
        return GRX_PARAMETROS_INCORRETOS;
    // Searched newest first, so the latest delivery of identical pixels wins; an image not among
    // the last 32 deliveries is unknown and refused.
    const auto it = std::find_if(entregues.rbegin(), entregues.rend(),
                                 [&](const Entregue& e) { return e.resumo == resumo; });
    // A finger below quality 20 gives no template: quality 19 is refused even when its image is
    // known.
    if (it == entregues.rend() || it->qualidade < kQualidadeMinima)
        return GRX_ERRO_EXTRAIR;
    escreveTemplate(*it, tpt);
    *tptSize = static_cast<std::int32_t>(kTamanhoTemplate);
    // The result is the image quality, 20 or more.
    return static_cast<std::int32_t>(it->qualidade);
}

EXPORTA int32_t GrxIdentifyPrepare(const uint8_t* tpt, int32_t tptSize, int32_t contextId) {
    std::lock_guard lock(trava);
    if (!inicializado)
        return GRX_NAO_INICIALIZADO;
    if (!tpt)
        return GRX_PARAMETRO_NULO;
    Contexto* c = contexto(contextId);
    if (!c)
        return GRX_CONTEXTO_INEXISTENTE;
    if (!templateValido(tpt, tptSize))
        return GRX_PARAMETROS_INCORRETOS;
    // The probe is copied; a later GrxIdentifyPrepare replaces it.
    c->sonda.assign(tpt, tpt + tptSize);
    return GRX_OK;
}

EXPORTA int32_t GrxIdentify(const uint8_t* tpt, int32_t tptSize, int32_t* score, int32_t contextId) {
    std::lock_guard lock(trava);
    if (!inicializado)
        return GRX_NAO_INICIALIZADO;
    if (!tpt || !score)
        return GRX_PARAMETRO_NULO;
    const Contexto* c = contexto(contextId);
    if (!c)
        return GRX_CONTEXTO_INEXISTENTE;
    // GrxIdentifyPrepare must have set a probe in this context first.
    if (c->sonda.empty())
        return GRX_CHAMADA_FORA_DE_HORA;
    if (!templateValido(tpt, tptSize))
        return GRX_PARAMETROS_INCORRETOS;
    *score = pontuacao(c->sonda.data(), tpt);
    return *score >= c->limiar ? GRX_CASOU : 0;
}

EXPORTA int32_t GrxVerify(const uint8_t* consulta, int32_t tamanhoConsulta, const uint8_t* referencia,
                          int32_t tamanhoReferencia, int32_t* score, int32_t contextId) {
    std::lock_guard lock(trava);
    if (!inicializado)
        return GRX_NAO_INICIALIZADO;
    if (!consulta || !referencia || !score)
        return GRX_PARAMETRO_NULO;
    const Contexto* c = contexto(contextId);
    if (!c)
        return GRX_CONTEXTO_INEXISTENTE;
    if (!templateValido(consulta, tamanhoConsulta) || !templateValido(referencia, tamanhoReferencia))
        return GRX_PARAMETROS_INCORRETOS;
    *score = pontuacao(consulta, referencia);
    // The context serves only for its threshold; its probe is neither used nor changed.
    return *score >= c->limiar ? GRX_CASOU : 0;
}

EXPORTA int32_t GrxBiometricDisplay(const uint8_t* tpt, int32_t tptSize, const uint8_t* raw, int32_t w,
                                    int32_t h, int32_t, uint32_t* figura, int32_t) {
    if (!raw || !figura)
        return GRX_PARAMETRO_NULO;
    if (w <= 0 || h <= 0)
        return GRX_TAMANHO_INVALIDO;
    pinta(raw, w, h, figura);
    // Without a valid template the plain picture is returned, still with GRX_OK.
    if (!templateValido(tpt, tptSize))
        return GRX_OK;
    // The details: a red cross at each of twelve places the finger's identity gives.
    for (std::size_t i = 0; i + 2 < kTamanhoIdentidade && i < 24; i += 2) {
        // Twelve crosses, i = 0, 2, ..., 22, each placed by two identity bytes: width 256 and byte
        // 128 give cx = 4 + 128 x 248 / 256 = 128.
        const int cx = 4 + tpt[kPosIdentidade + i] * (w - 8) / 256;
        const int cy = 4 + tpt[kPosIdentidade + i + 1] * (h - 8) / 256;
        // Each arm spans seven pixels centred on the place.
        for (int d = -3; d <= 3; ++d) {
            figura[static_cast<std::size_t>(cy) * w + cx + d] = 0xFF0000u;
            figura[static_cast<std::size_t>(cy + d) * w + cx] = 0xFF0000u;
        }
    }
    return GRX_OK;
}

EXPORTA int32_t GrxCapRawImageToHandle(const uint8_t* raw, int32_t w, int32_t h, uint32_t* figura) {
    if (!raw || !figura)
        return GRX_PARAMETRO_NULO;
    if (w <= 0 || h <= 0)
        return GRX_TAMANHO_INVALIDO;
    pinta(raw, w, h, figura);
    return GRX_OK;
}

EXPORTA int32_t GrxCapSaveRawImageToFile(const uint8_t* raw, int32_t w, int32_t h, const char* arquivo,
                                         int32_t formato) {
    if (!raw || !arquivo)
        return GRX_PARAMETRO_NULO;
    if (!*arquivo)
        return GRX_ARQUIVO_INVALIDO;
    if (formato != GRX_FORMATO_BMP)
        return GRX_TIPO_ARQUIVO_INVALIDO;
    if (w <= 0 || h <= 0)
        return GRX_TAMANHO_INVALIDO;
    // Written beside and renamed over: a crash leaves the old file or the new one.
    const std::string temporario = std::string(arquivo) + ".tmp";
    std::FILE* f = std::fopen(temporario.c_str(), "wb");
    if (!f)
        return GRX_ARQUIVO_INVALIDO;
    gravaBmpCinza(f, raw, w, h);
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    std::fclose(f);
    // On any failure the temporary file is removed and an existing file at arquivo is left as it
    // was.
    if (!ok || std::rename(temporario.c_str(), arquivo) != 0) {
        std::remove(temporario.c_str());
        return GRX_ARQUIVO_INVALIDO;
    }
    return GRX_OK;
}

// Both outputs are required; the numbers written are fixed.
EXPORTA int32_t GrxGetGrFingerVersion(uint8_t* major, uint8_t* minor) {
    if (!major || !minor)
        return GRX_PARAMETRO_NULO;
    *major = 4;
    *minor = 2;
    return GRX_OK;
}
