/*
 * Tests two things in JournalStream: the journal priority prefix it gives each log line, and how
 * it decides whether standard output is the journal. Lines in the program's own format must map
 * errors to <3>, warnings to <4> and informational lines to <6>. For the second part, standard
 * output is pointed at a temporary file. JOURNAL_STREAM is then set to that file's exact
 * device:inode pair, to a neighbouring inode, to malformed text and to empty text, and is finally
 * unset. Only the exact pair may count as the journal.
 */
#include "app/JournalStream.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>

using namespace velmar;

TEST(JournalStream, EachLineGetsThePriorityOfWhatItSays) {
    struct Caso {
        const char* linha;
        const char* prefixo;
    };
    // Lines as the program writes them.
    const Caso casos[] = {
        {"12 -15/12/26 03:28:26 - Erro ao consultar o log de eventos: disk I/O error", "<3>"},
        {"3 -15/12/26 03:28:26 - HTTP: erro inesperado em POST /metodos/comando: x", "<3>"},
        {"4 -15/12/26 03:28:26 - HTTP: falha ao aceitar conexao: Too many open files", "<3>"},
        {"5 -15/12/26 03:28:26 - Arquivo de chaves ilegivel ou danificado", "<3>"},
        {"6 -15/12/26 03:28:26 - Consulta do log de eventos recusada: 4 consultas ja em andamento", "<4>"},
        {"7 -15/12/26 03:28:26 - HTTP: limite de 256 conexoes abertas de 10.0.0.5 atingido; conexao recusada",
         "<4>"},
        {"8 -15/12/26 03:28:26 - Biblioteca do leitor biométrico não carregada: (vazio)", "<4>"},
        {"9 -15/12/26 03:28:26 - config.ini: LEITURA_TIMEOUT=-5 fora da faixa 1..600000, usado 2000", "<4>"},
        {"10 -15/12/26 03:28:26 - Servidor HTTP ativo na porta 8080", "<6>"},
        {"11 -15/12/26 03:28:26 - Servidor central: conectado a central.example.com:321", "<6>"},
        {"1 -15/12/26 03:28:26 - Korvenhall - Velmar vr.:0.1.0 (BETA)", "<6>"},
    };
    for (const Caso& caso : casos)
        EXPECT_STREQ(JournalStream::priorityPrefix(caso.linha), caso.prefixo) << caso.linha;
}

TEST(JournalStream, OnlyTheStreamTheVariableNamesIsTheJournal) {
    velmar::testing::TempFolder dir{"journal"};
    const std::string arquivo = (dir / "saida").string();
    // Standard output pointed at a file of the test's own for the test, then put back.
    std::fflush(stdout);
    // The original standard output is kept in a duplicate so it can be put back after the cases;
    // without this, later tests would write into the temporary file.
    const int antiga = ::dup(STDOUT_FILENO);
    const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The device and inode of the file now behind standard output, in the form JOURNAL_STREAM
    // carries them, e.g. "2049:131077".
    const std::string nome = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    struct Caso {
        const char* valor; // nullptr: unset
        bool journal;
    };
    // Same device but inode plus one: a different file, which must not match.
    const std::string outro = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
    const Caso casos[] = {
        {nome.c_str(), true}, {outro.c_str(), false}, {"x:y", false}, {"", false}, {nullptr, false}};
    std::vector<bool> vistos;
    for (const Caso& caso : casos) {
        if (caso.valor)
            ::setenv("JOURNAL_STREAM", caso.valor, 1);
        else
            ::unsetenv("JOURNAL_STREAM");
        // Results are only collected here and compared after standard output is restored, so
        // failure messages do not end up in the file.
        vistos.push_back(JournalStream::standardOutputIsJournal());
    }
    ::unsetenv("JOURNAL_STREAM");
    ::dup2(antiga, STDOUT_FILENO);
    ::close(antiga);
    ::close(fd);
    for (std::size_t i = 0; i < vistos.size(); ++i)
        EXPECT_EQ(vistos[i], casos[i].journal) << (casos[i].valor ? casos[i].valor : "(unset)");
}
