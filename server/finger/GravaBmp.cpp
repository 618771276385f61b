// Bitmap files of frames.
#include "GravaBmp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmar {

namespace {

// Low byte first, the order every bitmap header field is stored in.
void poe16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

void poe32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

// A 54-byte header (14-byte file header, then 40-byte info header) followed by 4 bytes per pixel;
// a 2×3 frame gives 54 + 24 = 78 bytes.
std::string arquivoBmp(const TBitmap32& quadro) {
    const std::uint32_t largura = static_cast<std::uint32_t>(quadro.largura);
    const std::uint32_t altura = static_cast<std::uint32_t>(quadro.altura);
    const std::uint32_t dados = largura * altura * 4;
    std::string s;
    s.reserve(54 + dados);
    s += "BM";
    poe32(s, 54 + dados);
    poe32(s, 0);
    poe32(s, 54);
    poe32(s, 40); // BITMAPINFOHEADER
    poe32(s, largura);
    poe32(s, altura); // positive: rows from the bottom
    poe16(s, 1);
    poe16(s, 32);
    poe32(s, 0); // no compression
    poe32(s, dados);
    poe32(s, 2835); // 72 dpi
    poe32(s, 2835);
    poe32(s, 0);
    poe32(s, 0);
    // A positive height means the bottom row is stored first, so y runs from altura-1 down to 0.
    for (std::uint32_t y = altura; y-- > 0;)
        for (std::uint32_t x = 0; x < largura; ++x)
            poe32(s, quadro.pixels[static_cast<std::size_t>(y) * largura + x]);
    return s;
}

bool gravaBmp(const std::string& caminho, const TBitmap32& quadro, std::string* erro) {
    const std::string conteudo = arquivoBmp(quadro);
    // Writing under a temporary name with the process id, syncing, then renaming over caminho
    // makes the replacement all-or-nothing.
    const std::string temporario = caminho + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (std::size_t feito = 0; ok && feito < conteudo.size();) {
        const ssize_t n = ::write(fd, conteudo.data() + feito, conteudo.size() - feito);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            feito += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // Saved before close, so a failed open, write or sync reports its own reason.
    const int errnoEscrita = errno;
    if (fd >= 0)
        ::close(fd);
    if (ok && ::rename(temporario.c_str(), caminho.c_str()) == 0)
        return true;
    if (erro)
        *erro = std::strerror(ok ? errno : errnoEscrita);
    ::unlink(temporario.c_str());
    return false;
}

} // namespace velmar
