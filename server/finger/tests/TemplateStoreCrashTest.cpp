// Kills an enrolling child process at random moments and checks after each kill that the template file
// opens and holds every enrolment the child saw acknowledged, whole and in order.
#include "FingerTestSupport.h"
#include "finger/TDM.h"
#include "finger/TTemplateFinger.h"
#include "testing/CrashChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

using namespace velmar;
using namespace std::chrono_literals;

TEST(TemplateStoreCrash, KilledEnrolmentLosesNoAcknowledgedTemplate) {
    velmar::testing::TempFolder pasta{"finger"};
    const std::string arquivo = (pasta / "Digitais.bin").string();
    std::mt19937 sorte(std::random_device{}());
    std::set<long> confirmados;
    int mortes = 0;
    const auto inicio = std::chrono::steady_clock::now();
    // Runs at least 15 kills and at most 60; past 15 it keeps going only while less than 4 seconds
    // have passed.
    while (mortes < 60 && (mortes < 15 || std::chrono::steady_clock::now() - inicio < 4s)) {
        // Output is what the child printed before being killed; it must at least have opened the
        // file.
        const std::string saida = velmar::testing::runUntilKilled(FINGER_CRASH_CHILD, arquivo, sorte);
        ASSERT_NE(saida.find("ABERTO"), std::string::npos) << "the child could not open the file";
        std::istringstream linhas(saida);
        std::string linha;
        while (std::getline(linhas, linha)) {
            std::istringstream campos(linha);
            std::string tipo;
            long i = -1;
            // A "C n" line counts as acknowledged only if the stream is still good after it,
            // meaning the line ended in a newline; a last line cut off by the kill sets eof and is
            // not trusted.
            if (campos >> tipo >> i && tipo == "C" && linhas.good())
                confirmados.insert(i);
        }
        ++mortes;

        // Opening a TDM on the file right after each kill must succeed.
        TDM dm(arquivo); // the file opens after the kill
        const auto lista = TTemplateFinger::Lista(&dm);
        std::set<long> gravados;
        long anterior = -1;
        for (const auto& t : lista) {
            // User ids are one character then the row number; row i holds 200 + i % 300 bytes with
            // byte b equal to (i*31 + b) mod 256, e.g. row 5 has 205 bytes starting 155, 156, with
            // Rigidez 5 and finger 5.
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
        // Every acknowledged row must survive; rows written but never acknowledged may be present
        // or not.
        for (long i : confirmados)
            ASSERT_TRUE(gravados.count(i)) << "acknowledged template " << i << " lost after kill " << mortes;
    }
    EXPECT_GT(confirmados.size(), 0u);
    std::cout << "kills: " << mortes << ", acknowledged templates: " << confirmados.size() << "\n";
}
