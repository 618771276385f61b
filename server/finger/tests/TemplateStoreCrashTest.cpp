// Kills an enrolling child process at random moments and checks after each kill that the template file
// opens and holds every enrolment the child saw acknowledged, whole and in order.
#include "FingerTestSupport.h"
#include "finger/TDM.h"
#include "finger/TTemplateFinger.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>

using namespace velmar;
using namespace std::chrono_literals;

namespace {

// Runs the child until it has opened the file and then for a random while, and kills it. Returns what it
// wrote; fails the test when it does not start within 20 s.
std::string rodaEMata(const std::string& arquivo, std::mt19937& sorte) {
    int canal[2];
    if (pipe(canal) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(canal[1], STDOUT_FILENO);
        close(canal[0]);
        close(canal[1]);
        execl(FINGER_CRASH_CHILD, FINGER_CRASH_CHILD, arquivo.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(canal[1]);
    std::string saida;
    const auto limite = std::chrono::steady_clock::now() + 20s;
    std::optional<std::chrono::steady_clock::time_point> matarEm;
    std::uniform_int_distribution<int> espera(0, 40);
    for (bool fim = false; !fim;) {
        const auto agora = std::chrono::steady_clock::now();
        if (matarEm && agora >= *matarEm)
            break;
        if (agora >= limite) {
            ADD_FAILURE() << "the child wrote nothing in 20 s";
            break;
        }
        pollfd pfd{canal[0], POLLIN, 0};
        poll(&pfd, 1, 1);
        if (pfd.revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            const ssize_t n = read(canal[0], buf, sizeof buf);
            if (n <= 0)
                fim = true;
            else
                saida.append(buf, static_cast<std::size_t>(n));
        }
        if (!matarEm && saida.find("ABERTO") != std::string::npos)
            matarEm = std::chrono::steady_clock::now() + std::chrono::milliseconds(espera(sorte));
    }
    kill(pid, SIGKILL);
    char buf[4096];
    ssize_t n;
    while ((n = read(canal[0], buf, sizeof buf)) > 0)
        saida.append(buf, static_cast<std::size_t>(n));
    close(canal[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
    return saida;
}

} // namespace

TEST(TemplateStoreCrash, KilledEnrolmentLosesNoAcknowledgedTemplate) {
    velmar::testing::TempFolder pasta{"finger"};
    const std::string arquivo = (pasta / "Digitais.bin").string();
    std::mt19937 sorte(std::random_device{}());
    std::set<long> confirmados;
    int mortes = 0;
    const auto inicio = std::chrono::steady_clock::now();
    while (mortes < 60 && (mortes < 15 || std::chrono::steady_clock::now() - inicio < 4s)) {
        const std::string saida = rodaEMata(arquivo, sorte);
        ASSERT_NE(saida.find("ABERTO"), std::string::npos) << "the child could not open the file";
        std::istringstream linhas(saida);
        std::string linha;
        while (std::getline(linhas, linha)) {
            std::istringstream campos(linha);
            std::string tipo;
            long i = -1;
            if (campos >> tipo >> i && tipo == "C" && linhas.good())
                confirmados.insert(i);
        }
        ++mortes;

        TDM dm(arquivo); // the file opens after the kill
        const auto lista = TTemplateFinger::Lista(&dm);
        std::set<long> gravados;
        long anterior = -1;
        for (const auto& t : lista) {
            const long i = std::stol(t.Usuario.substr(1));
            EXPECT_GT(i, anterior) << "rows out of order after kill " << mortes;
            anterior = i;
            gravados.insert(i);
            ASSERT_EQ(t.tamanho(), 200 + i % 300) << "row " << i;
            EXPECT_EQ(t.Rigidez, i);
            EXPECT_EQ(t.IndiceDedo, i % 10);
            for (std::size_t b = 0; b < t.tpt().size(); ++b)
                ASSERT_EQ(t.tpt()[b], static_cast<std::uint8_t>(i * 31 + static_cast<long>(b)))
                    << "row " << i;
        }
        for (long i : confirmados)
            ASSERT_TRUE(gravados.count(i)) << "acknowledged template " << i << " lost after kill " << mortes;
    }
    EXPECT_GT(confirmados.size(), 0u);
    std::cout << "kills: " << mortes << ", acknowledged templates: " << confirmados.size() << "\n";
}
