// Standard output as the journal reads it.
#include "JournalStream.h"

#include "base/TextRules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <string>

namespace velmar {

namespace {

// A case-insensitive substring search that slides a window of word's length along text. Example:
// "Falha ao abrir" contains "falha" at i = 0.
bool contains(std::string_view text, std::string_view word) {
    if (word.size() > text.size())
        return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (text::equalsNoCase(text.substr(i, word.size()), word))
            return true;
    return false;
}

// What the operator log's failures and warnings say (its texts are Portuguese, with and without accents).
constexpr std::array kErros = {std::string_view("erro"), std::string_view("falha"),
                               std::string_view("nao foi possivel"), std::string_view("não foi possível"),
                               std::string_view("danificad")};
// Warnings are checked only when no error word matched, so a line holding both kinds gets "<3>".
// Stems such as "recusad" match every ending.
constexpr std::array kAvisos = {
    std::string_view("recusad"),       std::string_view("limite"),      std::string_view("nao carregad"),
    std::string_view("não carregad"),  std::string_view("nao iniciad"), std::string_view("nao pode"),
    std::string_view("fora da faixa"), std::string_view("desconhecid"), std::string_view("ignorad"),
    std::string_view("ilegivel"),      std::string_view("ilegível"),    std::string_view("interrompid"),
    std::string_view("invalid"),       std::string_view("sem conexao"), std::string_view("removido")};

} // namespace

bool JournalStream::standardOutputIsJournal() {
    // The value must be "device:inode", both fields starting with decimal digits. An unset
    // variable, a missing colon or a field that does not parse means not the journal.
    const char* named = std::getenv("JOURNAL_STREAM");
    if (!named)
        return false;
    const std::string_view text(named);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    unsigned long long device = 0, inode = 0;
    if (std::from_chars(text.data(), text.data() + colon, device).ec != std::errc() ||
        std::from_chars(text.data() + colon + 1, text.data() + text.size(), inode).ec != std::errc())
        return false;
    // Comparing against fstat of standard output catches a process that inherited the variable but
    // had its output redirected.
    struct stat st {};
    return ::fstat(STDOUT_FILENO, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

// The first matching word decides the result, errors before warnings; "<3>", "<4>" and "<6>" are
// the syslog err, warning and info levels.
const char* JournalStream::priorityPrefix(std::string_view line) {
    for (auto word : kErros)
        if (contains(line, word))
            return "<3>";
    for (auto word : kAvisos)
        if (contains(line, word))
            return "<4>";
    return "<6>";
}

} // namespace velmar
