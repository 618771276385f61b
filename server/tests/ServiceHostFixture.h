// The program started headless in simulation mode with its own data folder and ports, for the tests
// of the web side: the DataSnap endpoint, the page, the browser and the documented routes.
#pragma once

#include "ProgramProcess.h"
#include "testing/TempFolder.h"
#include "testing/TestClient.h"
#include "testing/TestPage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace velmar::testing {

struct ServiceHostFixture : ::testing::Test {
    using json = nlohmann::json;

    const TempFolder tmp{"svc"};
    const std::filesystem::path dir = tmp.path();
    int port = -1; // the ports the program reports it took
    int simPort = -1;
    std::unique_ptr<ProgramProcess> program;

    // Set before start: lstClientes.txt is a folder, a list that exists and cannot be read.
    bool listaIlegivel = false;
    // Set before start: more of config.ini after its [CONFIG] lines (whole sections).
    std::string iniExtra;

    // Extra lines for config.ini and the allowed-client list (none: no file).
    void start(const std::vector<std::string>& clientes = {}) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "VelmarSrv");
        std::ofstream(dir / "VelmarSrv/config.ini")
            << "[CONFIG]\nUSAR_PROXY=0\nCONEXAO_TIMEOUT=1000\nLEITURA_TIMEOUT=1000\n"
            << iniExtra;
        if (listaIlegivel)
            std::filesystem::create_directory(dir / "lstClientes.txt");
        if (!clientes.empty()) {
            std::ofstream list(dir / "lstClientes.txt");
            for (const auto& c : clientes)
                list << c << "\r\n";
        }
        program = std::make_unique<ProgramProcess>(std::vector<std::string>{
            "--headless", "--simulate", "--http-port", "0", "--sim-port", "0", "--data-dir", dir.string()});
        ASSERT_TRUE(program->waitForOutput("Simulador em", std::chrono::seconds(30)))
            << program->output() << program->errors();
        port = program->httpPort();
        simPort = program->simulatorPort();
        ASSERT_GT(port, 0) << program->output() << program->errors();
        ASSERT_GT(simPort, 0) << program->output() << program->errors();
    }
    void TearDown() override {
        if (program) {
            program->signal(SIGTERM);
            EXPECT_EQ(program->waitForExit(std::chrono::seconds(20)), 0) << program->errors();
            program.reset();
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    json sim(const std::string& method, const std::string& path, const json& body = nullptr) {
        TestClient c("127.0.0.1", simPort);
        TestResult res = method == "GET" ? c.Get(path) : c.Post(path, body.dump(), "application/json");
        if (!res)
            return json{{"error", "no answer"}};
        return res->body.empty() ? json() : json::parse(res->body, nullptr, false);
    }
    // The controller's four display lines joined by '|'.
    std::string display(const std::string& serial) {
        const json c = sim("GET", "/sim/controllers/" + serial);
        std::string text;
        if (c.is_object() && c.contains("display"))
            for (const auto& line : c["display"])
                text += line.get<std::string>() + "|";
        return text;
    }
    bool waitForDisplay(const std::string& serial, const std::string& text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (display(serial).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void plug(const std::string& serial) {
        const json r = sim("POST", "/sim/controllers", {{"serial", serial}});
        ASSERT_EQ(r.value("serial", ""), serial) << r.dump();
        ASSERT_TRUE(waitForDisplay(serial, "DIGITE SUA SENHA")) << display(serial) << program->output();
    }
};

} // namespace velmar::testing
