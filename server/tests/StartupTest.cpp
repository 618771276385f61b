#include "ProgramProcess.h"
#include "config/IniFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmar::testing::ProgramProcess;

namespace {

struct StartupTest : ::testing::Test {
    fs::path dir =
        fs::temp_directory_path() / ("velmar-startup-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        fs::remove_all(dir);
        // Port 0 is no port: the listener reports it and the program goes on, whatever this
        // machine has on 8080.
        fs::create_directories(dir / "VelmarSrv");
        std::ofstream(dir / "VelmarSrv/config.ini") << "[CONFIG]\nPORTA_TCP=0\n";
    }
    void TearDown() override { fs::remove_all(dir); }
};

} // namespace

TEST_F(StartupTest, HeadlessStartWritesConfigLogsNumberedLinesAndStopsOnSignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        ProgramProcess program({"--headless", "--data-dir", dir.string()});
        ASSERT_TRUE(program.waitForOutput("Korvenhall - Velmar vr.:", 20s))
            << program.output() << program.errors();
        EXPECT_TRUE(std::regex_search(
            program.output(),
            std::regex(R"(^1 -\d\d/\d\d/\d\d \d\d:\d\d:\d\d - Korvenhall - Velmar vr\.:\d+\.\d+\.\d+)")))
            << program.output();
        program.signal(sig);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(program.waitForExit(10s), 0) << program.errors();
        // generous bound: the goal of 2 s is for an idle machine, and sanitizers slow the exit
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    }
    const auto ini = velmar::IniFile((dir / "VelmarSrv/config.ini").string()).load();
    EXPECT_EQ(ini.get("CONFIG", "PORTA_TCP"), "0");
    EXPECT_EQ(ini.get("CONFIG", "CONEXAO_TIMEOUT"), "4500");
    EXPECT_TRUE(ini.hasKey("PROTECAO", "SENHA_CONFIG"));
}

TEST_F(StartupTest, UnwritableDataFolderEndsWithMessageAndFailure) {
    fs::create_directories(dir);
    { std::ofstream blocker(dir / "file"); }
    ProgramProcess program({"--headless", "--data-dir", (dir / "file/data").string()});
    EXPECT_NE(program.waitForExit(20s), 0);
    EXPECT_NE(program.errors().find("Erro ao criar o caminho"), std::string::npos) << program.errors();
}

TEST_F(StartupTest, VersionAndBadOption) {
    ProgramProcess version({"--version"});
    EXPECT_EQ(version.waitForExit(20s), 0);
    EXPECT_NE(version.output().find("VelmarSrv 0"), std::string::npos) << version.output();
    ProgramProcess bad({"--no-such-option"});
    EXPECT_NE(bad.waitForExit(20s), 0);
}
