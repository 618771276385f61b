/*
 * Tests how pastaDados and pastaPrograma pick the data folder: an override set with
 * setPastaDadosOverride wins, else the documents folder named in user-dirs.dirs, else Documents
 * under HOME, with fixed subfolders appended and a closing slash. The fixture points HOME into a
 * temporary folder and restores it afterwards, clearing the override with an empty string.
 */
#include "config/DataFolder.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;
using namespace velmar;

namespace {

struct DataFolderTest : ::testing::Test {
    velmar::testing::TempFolder tmp{"datafolder"};
    fs::path root = tmp.path();
    // Taken when the fixture is built, before SetUp changes HOME; an unset HOME is restored as
    // empty.
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    void SetUp() override {
        fs::create_directories(root / "home/.config");
        setenv("HOME", (root / "home").c_str(), 1);
        // Cleared so the user-dirs.dirs written under home/.config is the one that counts.
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        setenv("HOME", oldHome.c_str(), 1);
        setPastaDadosOverride("");
    }
};

} // namespace

TEST_F(DataFolderTest, DocumentsFolderFromXdgElseDocuments) {
    EXPECT_EQ(pastaDados(), (root / "home/Documents/Korvenhall/").string());
    // $HOME inside the file expands to the test's HOME; pastaPrograma also creates the folder it
    // returns.
    std::ofstream(root / "home/.config/user-dirs.dirs") << "# x\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(pastaPrograma(), (root / "home/Dokumente/Korvenhall/VelmarSrv/").string());
    EXPECT_TRUE(fs::is_directory(root / "home/Dokumente/Korvenhall/VelmarSrv"));
}

TEST_F(DataFolderTest, OverrideWinsAndEndsInSlash) {
    setPastaDadosOverride((root / "data").string());
    EXPECT_EQ(pastaDados(), (root / "data/").string());
    EXPECT_EQ(pastaPrograma(), (root / "data/VelmarSrv/").string());
}

// A regular file as parent makes creation fail; the error is logged, yet the path is still
// returned.
TEST_F(DataFolderTest, FolderThatCannotBeCreatedIsReportedAndReturned) {
    std::ofstream(root / "file") << "x";
    setPastaDadosOverride((root / "file/sub").string());
    velmar::testing::LogRecorder log;
    EXPECT_EQ(pastaDados(), (root / "file/sub/").string());
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // The message's carriage return reaches the one-line log escaped.
    EXPECT_NE(
        lines[0].find("Erro ao criar o caminho: " + (root / "file/sub/").string() + "\\x0DNot a directory"),
        std::string::npos)
        << lines[0];
}
