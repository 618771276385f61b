// The operator log: numbering, dating and hand-over of lines.
#include "OperatorLog.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace velmar {

namespace {

std::mutex logLock;
// Starts at 0, and escreveLog increments it first, so the first line is numbered 1.
int contador = 0; // guarded by logLock
// The pointer is stored and read under logLock, so a sink replaced by setLogSink gets no line
// after that call returns.
std::atomic<LogSink*> currentSink{nullptr};

std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    // Two-digit day, month and year, for example 05/03/24 14:07:09.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace

// For example, number 7 and text "x" give "7 -05/03/24 14:07:09 - x".
std::string formataLinhaLog(int numero, std::string_view texto) {
    std::string line = std::to_string(numero);
    line += " -";
    line += localTimeText();
    line += " - ";
    line += texto;
    return line;
}

void escreveLog(std::string_view texto) {
    std::lock_guard lock(logLock);
    ++contador;
    // Numbering and hand-over happen under one lock, so the sink receives lines in number order.
    std::string line = formataLinhaLog(contador, texto);
    if (LogSink* sink = currentSink.load(std::memory_order_acquire))
        sink->add(std::move(line));
}

// Unnumbered: the counter is left alone and no date is added.
void escreveLogCru(std::string_view texto) {
    std::lock_guard lock(logLock);
    if (LogSink* sink = currentSink.load(std::memory_order_acquire))
        sink->add(std::string(texto));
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
