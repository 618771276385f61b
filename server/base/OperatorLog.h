// The operator log: escreveLog numbers and dates one line and hands it to the log sink.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmar {

// Where finished operator log lines go: the log thread in the program, a recorder in tests.
class LogSink {
public:
    virtual ~LogSink() = default;
    // Takes one finished line; callable from any thread, must not wait for the user interface.
    virtual void add(std::string line) = 0;
};

// Writes one operator log line: counter, " -", "dd/mm/yy hh:mm:ss", " - ", texto. Counter increment
// and hand-over happen under one lock, so numbers are neither lost nor repeated and the sink sees the
// lines in counter order. Callable from any thread. Without a sink the line is numbered and dropped.
void escreveLog(std::string_view texto);

// Writes one operator log line whose text names the counter's value before this line: monta gets that
// value and builds the text, under the same lock as the numbering, so no other thread's line can fall
// between the number read and the line written. monta must not write to the log itself.
void escreveLogNumerado(const std::function<std::string(int anterior)>& monta);

// Adds a bare line (no counter, no date): unexpected errors caught at the top of the program.
void escreveLogCru(std::string_view texto);

// The current value of the line counter (the number of the last line written).
int contadorLog();
// Sets the counter back to 0; the main window does it when it is created.
void zeraContadorLog();

// Installs the sink (nullptr removes it). The caller keeps it alive until it is removed.
void setLogSink(LogSink* sink);

// What one line carries of a text: registered secrets hidden, control bytes written as \xNN, and past
// kMaxTextoLog bytes the text is cut (on a character boundary) and ends with "… (<original length> bytes)". A
// service keeps its log for months, so one huge text (a 1 MiB display text, a page's error) must not cost
// memory for that long.
constexpr std::size_t kMaxTextoLog = 4096;
std::string textoParaLog(std::string_view texto);

// A text no log line may ever carry (the central server account's password): from now on every line has
// it replaced by "***", as it is and as it reads inside a JSON text, whoever put it there (a peer that
// echoes what it was sent in its error message). Empty texts are ignored; callable from any thread.
void registraSegredo(std::string_view segredo);

// The line as escreveLog builds it, for a given counter and local time (exposed for tests).
std::string formataLinhaLog(int contador, std::string_view texto);

} // namespace velmar
