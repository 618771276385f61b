// The operator log: numbering, dating and hand-over of lines.
#include "OperatorLog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace velmar {

namespace {

std::mutex logLock;
int contador = 0; // guarded by logLock
std::atomic<LogSink*> currentSink{nullptr};

std::string timeText(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// The date and time text of the current second, formatted once per second (localtime takes a
// process-wide lock of its own). Guarded by logLock.
std::time_t cachedSecond = -1;
std::string cachedText;

const std::string& currentTimeText() {
    const std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        cachedText = timeText(now);
        cachedSecond = now;
    }
    return cachedText;
}

// The registered secrets, each as it is and as a JSON text writes it, longest first (so that no
// shorter one hides part of a longer one and leaves the rest showing).
std::mutex segredosLock;
std::vector<std::string> segredos; // guarded by segredosLock

std::string comoJson(std::string_view texto) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : texto) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
    return out;
}

// texto with every registered secret replaced; false (and out untouched) when it holds none.
bool ocultaSegredos(std::string_view texto, std::string& out) {
    std::lock_guard lock(segredosLock);
    bool achou = false;
    for (const std::string& segredo : segredos) {
        std::string_view atual = achou ? std::string_view(out) : texto;
        std::size_t at = atual.find(segredo);
        if (at == std::string_view::npos)
            continue;
        std::string novo;
        std::size_t from = 0;
        for (; at != std::string_view::npos; at = atual.find(segredo, from)) {
            novo.append(atual.substr(from, at - from));
            novo += "***";
            from = at + segredo.size();
        }
        novo.append(atual.substr(from));
        out = std::move(novo);
        achou = true;
    }
    return achou;
}

// Appends texto with every control byte written as \xNN: a line stays one line, and a NUL inside an error
// text no longer cuts off what follows it wherever the line is later handled as a C string.
void appendEscaped(std::string& out, std::string_view texto) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : texto) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
}

// texto is already what a line may carry (textoParaLog).
std::string buildLine(int numero, const std::string& when, std::string_view texto) {
    std::string line = std::to_string(numero);
    line.reserve(line.size() + when.size() + texto.size() + 5);
    line += " -";
    line += when;
    line += " - ";
    line += texto;
    return line;
}

} // namespace

std::string textoParaLog(std::string_view texto) {
    // Before the cut, or a secret across the cut would leave its first part showing.
    std::string semSegredos;
    if (ocultaSegredos(texto, semSegredos))
        texto = semSegredos;
    std::string_view kept = texto;
    if (kept.size() > kMaxTextoLog) {
        // Never end inside a UTF-8 sequence: when the first dropped byte continues a character, drop
        // the start of that character as well (at most three bytes back).
        std::size_t end = kMaxTextoLog;
        for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(texto[end]) & 0xC0) == 0x80;
             ++back)
            --end;
        kept = texto.substr(0, end);
    }
    std::string out;
    out.reserve(kept.size() + 32);
    appendEscaped(out, kept);
    if (kept.size() < texto.size())
        out += "\u2026 (" + std::to_string(texto.size()) + " bytes)";
    return out;
}

void registraSegredo(std::string_view segredo) {
    if (segredo.empty())
        return;
    std::lock_guard lock(segredosLock);
    for (std::string forma : {std::string(segredo), comoJson(segredo)})
        if (std::find(segredos.begin(), segredos.end(), forma) == segredos.end())
            segredos.push_back(std::move(forma));
    std::stable_sort(segredos.begin(), segredos.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string formataLinhaLog(int numero, std::string_view texto) {
    return buildLine(numero, timeText(std::time(nullptr)), textoParaLog(texto));
}

void escreveLog(std::string_view texto) {
    const std::string seguro = textoParaLog(texto); // outside the lock: other writers never wait for it
    std::lock_guard lock(logLock);
    ++contador;
    std::string line = buildLine(contador, currentTimeText(), seguro);
    if (LogSink* sink = currentSink.load(std::memory_order_acquire))
        sink->add(std::move(line));
}

void escreveLogNumerado(const std::function<std::string(int anterior)>& monta) {
    std::lock_guard lock(logLock);
    // The text may carry what a client sent (a default message): it gets the same escaping and cap as
    // every other line, or a CR/LF in it would forge lines of its own.
    const std::string texto = textoParaLog(monta(contador));
    ++contador;
    std::string line = buildLine(contador, currentTimeText(), texto);
    if (LogSink* sink = currentSink.load(std::memory_order_acquire))
        sink->add(std::move(line));
}

void escreveLogCru(std::string_view texto) {
    std::string seguro = textoParaLog(texto);
    std::lock_guard lock(logLock);
    if (LogSink* sink = currentSink.load(std::memory_order_acquire))
        sink->add(std::move(seguro));
}

int contadorLog() {
    std::lock_guard lock(logLock);
    return contador;
}

void zeraContadorLog() {
    std::lock_guard lock(logLock);
    contador = 0;
}

void setLogSink(LogSink* sink) {
    std::lock_guard lock(logLock);
    currentSink.store(sink, std::memory_order_release);
}

} // namespace velmar
