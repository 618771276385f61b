// The central server restarted a hundred times at random moments while events flow: the link always
// comes back, no thread or descriptor is left behind, and every event ends in a logged outcome.
#include "CentralFixture.h"
#include "net/SharedNetworkCore.h"
#include "net/TlsStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

using namespace velmar;
using namespace velmar::testing;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

constexpr const char* kPLC = "0000000000004321";

std::size_t entradas(const char* pasta) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(pasta))
        ++n;
    return n;
}

std::string lista(const char* pasta) {
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(pasta)) {
        std::error_code ec;
        out += std::filesystem::read_symlink(e.path(), ec).string() + " ";
    }
    return out;
}

TEST(CentralReliability, HundredRestartsWhileEventsFlowLoseNothingAndLeakNothing) {
    const auto core = net::sharedNetworkCore(); // the program's core lives across the whole run
    CentralFixture f(false, 100ms);
    f.config->setLeituraTimeOut(1000);
    f.config->setConexaoTimeOut(1000);
    f.server->respondeComunicaCliente([](const json&) {
        return json(json{{"metodo", "comando"}, {"numeroSerie", kPLC}, {"nRele", 0}, {"texto", "OK"}}.dump());
    });
    f.plug(kPLC);
    // The record files open on first use: open them before counting.
    f.registros();
    f.cache->AddLogRastreado(kPLC, "aquecimento");
    f.cache->obtemComandoOffLine(kPLC, "aquecimento");
    // So does the network core's event machinery: one connection first.
    const int aceitasAntes = f.server->aceitas();
    {
        net::TlsStream s(*core, {}, net::LineTransport::PlainTcp);
        std::string erro;
        ASSERT_TRUE(s.connect("127.0.0.1", f.server->port(), 5s, erro)) << erro;
    }
    // The test server accepts on a thread of its own: a connection it has not yet taken from the queue
    // would arrive (socket and wake-up pipe) after the count below and leave before the last one.
    ASSERT_TRUE(waitUntil([&] { return f.server->aceitas() > aceitasAntes; }, 10s));
    f.server->derruba();
    const std::size_t fdsAntes = entradas("/proc/self/fd");
    const std::size_t threadsAntes = entradas("/proc/self/task");
    const std::string fdsAntesLista = lista("/proc/self/fd");

    f.criaLink();
    ASSERT_TRUE(f.conecta());

    std::atomic<bool> parar{false};
    std::atomic<int> enviados{0};
    std::thread eventos([&] {
        while (!parar) {
            f.ctrl->comunicaCliente("http://pagina", std::to_string(enviados.load()), kPLC, "teclado", true);
            ++enviados;
            std::this_thread::sleep_for(4ms);
        }
    });

    std::mt19937 aleatorio(std::random_device{}());
    std::uniform_int_distribution<int> espera(0, 60);
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(espera(aleatorio)));
        const std::size_t registros = f.server->conta("DSAdmin.RegisterCallback");
        f.server->para();
        std::this_thread::sleep_for(std::chrono::milliseconds(espera(aleatorio)));
        f.server->inicia();
        // Every return is awaited, not timed: how fast the link comes back is no matter for a test on a
        // shared machine.
        ASSERT_TRUE(waitUntil(
            [&] { return f.server->conta("DSAdmin.RegisterCallback") > registros && f.link->conectado(); },
            60s))
            << "the link did not come back after restart " << i;
    }
    parar = true;
    eventos.join();

    // Every event ends one way or the other, and says so in the log.
    const int n = enviados.load();
    auto desfechos = [&] {
        return f.log.count("obteve resposta em: ") + f.log.count(std::string(kPLC) + "> SEM CONEXAO PXY");
    };
    EXPECT_TRUE(waitUntil([&] { return desfechos() == static_cast<std::size_t>(n); }, 60s))
        << desfechos() << " outcomes for " << n << " events";
    EXPECT_GT(f.log.count("obteve resposta em: "), 0u);

    f.desligaLink();
    f.server->derruba();
    EXPECT_TRUE(waitUntil([&] { return entradas("/proc/self/task") == threadsAntes; }))
        << entradas("/proc/self/task") << " threads, " << threadsAntes << " before";
    // At most as many as before: the count before may still hold a connection and pipes the stopped
    // test server closes a moment later, while a leak grows with each of the hundred restarts.
    EXPECT_TRUE(waitUntil([&] { return entradas("/proc/self/fd") <= fdsAntes; }))
        << entradas("/proc/self/fd") << " descriptors, " << fdsAntes << " before: " << lista("/proc/self/fd")
        << "\nbefore: " << fdsAntesLista;
}

} // namespace
