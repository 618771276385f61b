// The simulated scanner library: 128 interfaces with virtual readers, their diodes and the fingers placed
// on them, and the frame source of the simulated algorithm library. A shared library of its own, loaded
// through the same dlopen path as the maker's.
#include "FtrApi.h"
#include "ScannerApi.h"
#include "SimuladorAlgoritmo.h"
#include "SimuladorScanner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Default visibility keeps these symbols exported even when the library is built with hidden
// visibility, and extern "C" keeps their names unmangled, so a dlsym lookup by the plain function
// name finds them.
#define EXPORTA extern "C" __attribute__((visibility("default")))

namespace {

// The state of one interface. A slot with presente false is reset to these defaults, so every
// field of an unplugged slot reads as zero or empty.
struct Leitor {
    bool presente = false;
    std::int32_t marca = VELMAR_SIM_MARCA_FUTRONIC;
    std::array<std::uint8_t, 8> serial{};
    std::uint8_t verde = 0, vermelho = 0;
    bool dedoColocado = false;
    std::string dedo;
    std::uint32_t qualidade = 0;
    std::uint32_t capturas = 0;
    // esperas counts frames asked while a visible reader had no finger on it; esperasCadastro
    // counts the subset asked for enrolment. Tests poll these before placing a finger.
    std::uint32_t esperas = 0, esperasCadastro = 0;
    std::uint64_t geracao = 0;   // changes on every plug: a handle of an earlier reader is refused
    std::uint64_t colocacao = 0; // changes on every placed finger
    // Copy of the last frame drawn for this reader, kept so VelmarSimUltimoQuadro can return it
    // later; cleared when the slot is reset.
    std::vector<std::uint8_t> ultimoQuadro;
};

// The object behind an FTRSCAN_DEVICE handle. The generation it captured at open time lets
// leitorAberto refuse the handle once the reader has been unplugged, even if another reader has
// since taken the same interface.
struct Aberto {
    int nInterface;
    std::uint64_t geracao;
};

std::mutex trava; // guards everything below
std::array<Leitor, FTR_SCAN_INTERFACES> leitores;
// The interface whose reader VelmarSimLeQuadro serves; ftrSetBaseInterface changes it and only
// accepts valid numbers.
int baseInterface = 0;
// Starts at 1 because an empty slot has generation 0, so a live reader's generation never equals
// an empty slot's.
std::uint64_t proximaGeracao = 1;
// Advances on each frame drawn, so two captures of the same finger differ only in their noise.
std::uint32_t proximaSemente = 1;
// The change notice has a lock of its own, held while it runs: once VelmarSimDefineAvisoMudanca(NULL)
// returns, no notice runs or will run with the old context.
std::mutex travaAviso;
VelmarSimAvisoMudanca_t aviso = nullptr; // guarded by travaAviso
void* avisoContexto = nullptr;
// The frame handed out by the last VelmarSimLeQuadro; valid until the next call (one capture thread).
std::vector<std::uint8_t> quadroEntregue;
// Which placed finger the last frame showed.
struct Entregue {
    int nInterface = -1;
    std::uint64_t geracao = 0;
    std::uint64_t colocacao = 0;
};
Entregue entregue;
// Starts at 1 for the same reason: an empty Entregue carries 0 and can never match a placed
// finger.
std::uint64_t proximaColocacao = 1;

// Mixes each byte of the name into a 64-bit value, then folds the high bits into the low ones,
// because desenhaDedo reads its shape parameters from the low bit fields.
std::uint64_t hashNome(const std::string& nome) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (unsigned char c : nome)
        h = (h ^ c) * 0x100000001B3ULL;
    h ^= h >> 29;
    return h;
}

// A fingertip: an oval of ridges around a core whose place, spacing, angle and kind (whorl or loop)
// come from the finger's name, with contrast and noise from the quality. Deterministic per name,
// quality and seed.
void desenhaDedo(const std::string& nome, std::uint32_t qualidade, std::uint32_t semente,
                 std::vector<std::uint8_t>& px) {
    constexpr int W = VELMAR_SIM_SCANNER_LARGURA, H = VELMAR_SIM_SCANNER_ALTURA;
    px.assign(static_cast<std::size_t>(W) * H, 235);
    const std::uint64_t h = hashNome(nome);
    // The core's centre is offset by -32 to +31 pixels. For example, with h & 63 = 10, cx = 160 -
    // 22 = 138. cy works the same way around 216.
    const double cx = W / 2.0 + static_cast<double>(static_cast<int>(h & 63) - 32);
    const double cy = H * 0.45 + static_cast<double>(static_cast<int>((h >> 6) & 63) - 32);
    // Ridge period is 7 to 14 pixels; the angle runs from 0 to about pi.
    const double periodo = 7.0 + static_cast<double>((h >> 12) & 7);
    const double angulo = static_cast<double>((h >> 15) & 255) / 255.0 * 3.14159;
    const bool redemoinho = ((h >> 23) & 1) != 0;
    // Quality is capped at 100. Quality 50 gives contrast 85, and quality 100 gives 130, so a
    // poorer finger draws fainter ridges.
    const double contraste = 40.0 + 0.9 * static_cast<double>(qualidade > 100 ? 100 : qualidade);
    std::uint64_t ruido = semente * 0x9E3779B97F4A7C15ULL + 1;
    const double ca = std::cos(angulo), sa = std::sin(angulo);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // Pixels outside an ellipse centred on the frame, with semi-axes of 134.4 by 220.8
            // pixels, keep the background value 235.
            const double ex = (x - W / 2.0) / (W * 0.42), ey = (y - H / 2.0) / (H * 0.46);
            if (ex * ex + ey * ey > 1.0)
                continue;
            const double dx = x - cx, dy = y - cy;
            const double u = dx * ca - dy * sa, v = dx * sa + dy * ca;
            const double d =
                redemoinho ? std::sqrt(u * u + v * v) : std::sqrt(u * u * 0.35 + std::fabs(v) * 40.0);
            // The noise state only advances for pixels inside the oval, always in the same order,
            // so the noise depends on nothing but the seed.
            ruido = ruido * 6364136223846793005ULL + 1442695040888963407ULL;
            const double n = static_cast<double>((ruido >> 58) & 15) - 7.5;
            // Noise adds -15 to +15. With contrast 130, 128 + 130 + 15 = 273, so the value is
            // clamped to 0..255 before storing.
            const double valor = 128.0 + contraste * std::sin(2 * 3.14159265 * d / periodo) + n * 2.0;
            px[static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(valor < 0     ? 0
                                          : valor > 255 ? 255
                                                        : valor);
        }
    }
}

bool interfaceValida(int n) {
    return n >= 0 && n < FTR_SCAN_INTERFACES;
}

void avisaMudanca() {
    std::lock_guard lock(travaAviso);
    if (aviso)
        aviso(avisoContexto);
}

// Returns null for a null handle, an emptied slot, or a slot replugged since the open, which is
// told apart by its generation. Callers must hold trava.
Leitor* leitorAberto(FTRSCAN_DEVICE device) {
    const auto* aberto = static_cast<const Aberto*>(device);
    if (!aberto || !interfaceValida(aberto->nInterface))
        return nullptr;
    Leitor& l = leitores[static_cast<std::size_t>(aberto->nInterface)];
    return l.presente && l.geracao == aberto->geracao ? &l : nullptr;
}

// A reader the scanner library's functions see: present and of its make.
bool visivel(const Leitor& l) {
    // A reader of the other make still occupies its slot but reads as empty here.
    return l.presente && l.marca == VELMAR_SIM_MARCA_FUTRONIC;
}

} // namespace

// --- The maker's names.

EXPORTA int32_t ftrScanGetInterfaces(uint8_t* status) {
    // status must have room for FTR_SCAN_INTERFACES bytes; a null pointer yields 0 without
    // reporting anything.
    if (!status)
        return 0;
    std::lock_guard lock(trava);
    for (std::size_t i = 0; i < leitores.size(); ++i)
        status[i] = visivel(leitores[i]) ? FTR_SCAN_INTERFACE_PRESENTE : FTR_SCAN_INTERFACE_VAZIA;
    return 1;
}

EXPORTA FTRSCAN_DEVICE ftrScanOpenDeviceOnInterface(int32_t nInterface) {
    std::lock_guard lock(trava);
    if (!interfaceValida(nInterface) || !visivel(leitores[static_cast<std::size_t>(nInterface)])) {
        errno = ENODEV;
        return nullptr;
    }
    // Each successful open allocates a new Aberto; ftrScanCloseDevice is what deletes it.
    return new Aberto{nInterface, leitores[static_cast<std::size_t>(nInterface)].geracao};
}

EXPORTA int32_t ftrScanGetSerialNumber(FTRSCAN_DEVICE device, uint8_t* serial) {
    std::lock_guard lock(trava);
    Leitor* l = leitorAberto(device);
    if (!l || !serial)
        return 0;
    std::memcpy(serial, l->serial.data(), l->serial.size());
    return 1;
}

EXPORTA void ftrScanCloseDevice(FTRSCAN_DEVICE device) {
    delete static_cast<Aberto*>(device);
}

EXPORTA int32_t ftrScanSetDiodesStatus(FTRSCAN_DEVICE device, uint8_t verde, uint8_t vermelho) {
    std::lock_guard lock(trava);
    Leitor* l = leitorAberto(device);
    if (!l)
        return 0;
    // The diode values are only stored; they are read back through VelmarSimEstadoLeitor.
    l->verde = verde;
    l->vermelho = vermelho;
    return 1;
}

EXPORTA void ftrSetBaseInterface(int32_t nInterface) {
    std::lock_guard lock(trava);
    if (interfaceValida(nInterface))
        baseInterface = nInterface;
}

// --- The frame source of the simulated algorithm library: the reader on the base interface.

EXPORTA int32_t VelmarSimLeQuadro(void*, VelmarSimQuadro* quadro) {
    if (!quadro)
        return 1;
    std::string dedo;
    std::uint32_t qualidade = 0, semente = 0;
    int n = 0;
    std::uint64_t geracao = 0, colocacao = 0;
    // Read before the memset below, which clears the whole struct, the purpose field included.
    const std::int32_t proposito = quadro->proposito;
    {
        std::lock_guard lock(trava);
        n = baseInterface;
        Leitor& l = leitores[static_cast<std::size_t>(n)];
        std::memset(quadro, 0, sizeof *quadro);
        if (!visivel(l)) {
            quadro->estado = VELMAR_SIM_SEM_LEITOR;
            return 0;
        }
        // A visible reader without a finger counts a wait, and the caller is told there is no
        // finger.
        if (!l.dedoColocado) {
            ++l.esperas;
            if (proposito == FTR_PROPOSITO_CADASTRO)
                ++l.esperasCadastro;
            quadro->estado = VELMAR_SIM_SEM_DEDO;
            return 0;
        }
        dedo = l.dedo;
        qualidade = l.qualidade;
        semente = proximaSemente++;
        geracao = l.geracao;
        colocacao = l.colocacao;
    }
    std::vector<std::uint8_t> px;
    desenhaDedo(dedo, qualidade, semente, px);
    std::lock_guard lock(trava);
    Leitor& l = leitores[static_cast<std::size_t>(n)];
    // The frame is only kept as the reader's last frame if the same reader generation is still
    // plugged. The caller gets the frame either way.
    if (l.presente && l.geracao == geracao)
        l.ultimoQuadro = px;
    quadroEntregue = std::move(px);
    // The finger stays until this capture makes a template (VelmarSimCapturaFeita) or it is lifted.
    entregue = Entregue{n, geracao, colocacao};
    quadro->estado = VELMAR_SIM_DEDO;
    // The memset above zeroed dedo, and the name holds at most 63 bytes, so the copy stays
    // zero-terminated.
    std::strncpy(quadro->dedo, dedo.c_str(), sizeof quadro->dedo - 1);
    quadro->qualidade = qualidade;
    quadro->semente = semente;
    // Points into quadroEntregue, which the next call replaces.
    quadro->pixels = quadroEntregue.data();
    quadro->largura = VELMAR_SIM_SCANNER_LARGURA;
    quadro->altura = VELMAR_SIM_SCANNER_ALTURA;
    return 0;
}

// The capture of the last frame handed out made a template: that finger is taken off its reader.
EXPORTA void VelmarSimCapturaFeita(void*) {
    std::lock_guard lock(trava);
    if (!interfaceValida(entregue.nInterface))
        return;
    Leitor& l = leitores[static_cast<std::size_t>(entregue.nInterface)];
    // If the finger was lifted, re-placed (new colocacao) or the reader was replugged (new
    // generation) since the frame, nothing is taken and no capture is counted.
    if (l.presente && l.geracao == entregue.geracao && l.dedoColocado && l.colocacao == entregue.colocacao) {
        l.dedoColocado = false;
        ++l.capturas;
    }
    // Cleared so a second call for the same frame does nothing.
    entregue = Entregue{};
}

// --- The simulator's controls.

EXPORTA int32_t VelmarSimPlugaLeitorMarca(const uint8_t* serial, int32_t marca) {
    if (marca != VELMAR_SIM_MARCA_FUTRONIC && marca != VELMAR_SIM_MARCA_GRIAULE)
        return VELMAR_SIM_SERIAL_INVALIDO;
    int livre = -1;
    {
        std::lock_guard lock(trava);
        std::array<std::uint8_t, 8> s;
        s.fill(0xFF);
        // A null serial leaves s all 0xFF and skips the duplicate check, so several unreadable
        // readers may be plugged. An explicit all-0xFF serial is refused.
        if (serial) {
            std::memcpy(s.data(), serial, s.size());
            bool todosFF = true;
            for (auto b : s)
                todosFF = todosFF && b == 0xFF;
            if (todosFF)
                return VELMAR_SIM_SERIAL_INVALIDO;
            for (const Leitor& l : leitores)
                if (l.presente && l.serial == s)
                    return VELMAR_SIM_JA_PRESENTE;
        }
        // Takes the lowest slot that is not present, whatever its make.
        for (int i = 0; i < FTR_SCAN_INTERFACES && livre < 0; ++i)
            if (!leitores[static_cast<std::size_t>(i)].presente)
                livre = i;
        if (livre < 0)
            return VELMAR_SIM_SEM_INTERFACE;
        Leitor& l = leitores[static_cast<std::size_t>(livre)];
        // The reset clears the finger, the counters and the last frame of any earlier reader on
        // this slot.
        l = Leitor{};
        l.presente = true;
        l.marca = marca;
        l.serial = s;
        l.geracao = proximaGeracao++;
    }
    // Called after trava is released, so the notice may call this library's functions that take
    // trava.
    avisaMudanca();
    return livre;
}

EXPORTA int32_t VelmarSimPlugaLeitor(const uint8_t* serial) {
    return VelmarSimPlugaLeitorMarca(serial, VELMAR_SIM_MARCA_FUTRONIC);
}

EXPORTA int32_t VelmarSimDesplugaLeitor(int32_t nInterface) {
    {
        std::lock_guard lock(trava);
        if (!interfaceValida(nInterface) || !leitores[static_cast<std::size_t>(nInterface)].presente)
            return 0;
        // The reset sets generation 0, so open handles to this reader stop working.
        leitores[static_cast<std::size_t>(nInterface)] = Leitor{};
    }
    avisaMudanca();
    return 1;
}

EXPORTA int32_t VelmarSimColocaDedo(int32_t nInterface, const char* dedo, uint32_t qualidade) {
    std::lock_guard lock(trava);
    if (!dedo || !interfaceValida(nInterface) || !leitores[static_cast<std::size_t>(nInterface)].presente)
        return 0;
    Leitor& l = leitores[static_cast<std::size_t>(nInterface)];
    l.dedoColocado = true;
    // Placing a finger on a reader that already has one replaces it, and the new placement number
    // invalidates any frame already handed out for the old one.
    l.colocacao = proximaColocacao++;
    // The name is cut to 63 bytes so it fits the 64-byte name fields together with its terminator.
    l.dedo.assign(dedo, strnlen(dedo, 63));
    l.qualidade = qualidade > 100 ? 100 : qualidade;
    return 1;
}

EXPORTA int32_t VelmarSimRetiraDedo(int32_t nInterface) {
    std::lock_guard lock(trava);
    if (!interfaceValida(nInterface) || !leitores[static_cast<std::size_t>(nInterface)].presente)
        return 0;
    // colocacao is left unchanged; VelmarSimCapturaFeita also checks dedoColocado, so a lifted
    // finger is not counted.
    leitores[static_cast<std::size_t>(nInterface)].dedoColocado = false;
    return 1;
}

EXPORTA int32_t VelmarSimEstadoLeitor(int32_t nInterface, VelmarSimLeitor* leitor) {
    if (!leitor || !interfaceValida(nInterface))
        return 0;
    std::lock_guard lock(trava);
    const Leitor& l = leitores[static_cast<std::size_t>(nInterface)];
    // Zeroing first keeps the copied name terminated and reports an empty slot as all zeros.
    std::memset(leitor, 0, sizeof *leitor);
    leitor->presente = l.presente;
    std::memcpy(leitor->serial, l.serial.data(), l.serial.size());
    leitor->verde = l.verde;
    leitor->vermelho = l.vermelho;
    leitor->dedoColocado = l.dedoColocado;
    std::strncpy(leitor->dedo, l.dedo.c_str(), sizeof leitor->dedo - 1);
    leitor->qualidade = l.qualidade;
    leitor->capturas = l.capturas;
    leitor->marca = l.marca;
    leitor->esperas = l.esperas;
    leitor->esperasCadastro = l.esperasCadastro;
    return 1;
}

EXPORTA uint32_t VelmarSimUltimoQuadro(int32_t nInterface, uint8_t* pixels, uint32_t tamanho,
                                       uint32_t* largura, uint32_t* altura) {
    if (!interfaceValida(nInterface))
        return 0;
    std::lock_guard lock(trava);
    const Leitor& l = leitores[static_cast<std::size_t>(nInterface)];
    if (l.ultimoQuadro.empty())
        return 0;
    if (largura)
        *largura = VELMAR_SIM_SCANNER_LARGURA;
    if (altura)
        *altura = VELMAR_SIM_SCANNER_ALTURA;
    // A smaller buffer gets the first tamanho bytes, meaning the top rows. With pixels null
    // nothing is copied and 0 is returned, while the size is still written.
    const std::size_t n = std::min<std::size_t>(tamanho, l.ultimoQuadro.size());
    if (pixels && n)
        std::memcpy(pixels, l.ultimoQuadro.data(), n);
    return static_cast<uint32_t>(pixels ? n : 0);
}

EXPORTA int32_t VelmarSimTiraQuadroControle(int32_t nInterface, VelmarSimQuadroControle* quadro) {
    if (!quadro || !interfaceValida(nInterface))
        return 0;
    std::string dedo;
    std::uint32_t qualidade = 0, semente = 0;
    std::uint64_t geracao = 0;
    {
        std::lock_guard lock(trava);
        Leitor& l = leitores[static_cast<std::size_t>(nInterface)];
        // Unlike VelmarSimLeQuadro, this serves only the other make's readers and takes the finger
        // immediately, under the same lock that read it.
        if (!l.presente || l.marca != VELMAR_SIM_MARCA_GRIAULE || !l.dedoColocado)
            return 0;
        // The control takes the finger with its frame: one placed finger, one image.
        l.dedoColocado = false;
        ++l.capturas;
        dedo = l.dedo;
        qualidade = l.qualidade;
        semente = proximaSemente++;
        geracao = l.geracao;
    }
    std::vector<std::uint8_t> px;
    desenhaDedo(dedo, qualidade, semente, px);
    std::memset(quadro, 0, sizeof *quadro);
    std::strncpy(quadro->dedo, dedo.c_str(), sizeof quadro->dedo - 1);
    quadro->qualidade = qualidade;
    quadro->semente = semente;
    // The pixels array is exactly width x height bytes, so the whole frame fits.
    std::memcpy(quadro->pixels, px.data(), std::min(px.size(), sizeof quadro->pixels));
    std::lock_guard lock(trava);
    Leitor& l = leitores[static_cast<std::size_t>(nInterface)];
    // As in VelmarSimLeQuadro, the frame is kept only for the reader generation that drew it.
    if (l.presente && l.geracao == geracao)
        l.ultimoQuadro = std::move(px);
    return 1;
}

EXPORTA void VelmarSimDefineAvisoMudanca(VelmarSimAvisoMudanca_t a, void* contexto) {
    // Swapping under travaAviso waits for a running notice to finish, so the old context is not
    // used once this returns.
    std::lock_guard lock(travaAviso);
    aviso = a;
    avisoContexto = contexto;
}
