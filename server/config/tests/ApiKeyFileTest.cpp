/*
 * Tests ApiKeyFile, which keeps named keys in a text file as hashes and answers whether a
 * presented key matches one. Each test gets a fresh temporary folder and an ApiKeyFile on
 * chaves.txt inside it, then drives it through add, check, list and revoke. A Check carries
 * keysActive (whether keys are being enforced at all) and the matching key's name. The expected
 * rules: no file means nothing is enforced; a damaged or unreadable file enforces but matches
 * nothing; changes made through another object count at the next check unless a recheck interval
 * is given.
 */
#include "config/ApiKeyFile.h"
#include "testing/LogRecorder.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace velmar;

namespace {

// tmp, then path, then keys: members are built in declaration order, so keys must stay after path.
struct ApiKeyFileTest : ::testing::Test {
    velmar::testing::TempFolder tmp{"apikeys"};
    std::string path = (tmp / "chaves.txt").string();
    ApiKeyFile keys{path};

    // A failed add still returns, with an empty key, so the test goes on; the expectation prints
    // the error text.
    std::string add(const std::string& name) {
        std::string error;
        const auto key = keys.add(name, error);
        EXPECT_TRUE(key) << error;
        return key.value_or("");
    }
    // Reads the bytes on disk, so tests can see what was stored rather than what the object
    // answers.
    std::string fileText() {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace

// A missing file is not an error: list succeeds with an empty list.
TEST_F(ApiKeyFileTest, NoFileMeansNoKeysAndNothingChecked) {
    const ApiKeyFile::Check check = keys.check("anything");
    EXPECT_FALSE(check.keysActive);
    EXPECT_FALSE(check.name);
    std::string error;
    ASSERT_TRUE(keys.list(error));
    EXPECT_TRUE(keys.list(error)->empty());
}

TEST_F(ApiKeyFileTest, AddedKeyIsRandomUrlSafeShownOnceAndOnlyItsHashStored) {
    // With the mask at zero, the 0600 checked below can only come from ApiKeyFile setting the mode
    // itself.
    const ::mode_t old = ::umask(0);
    const std::string portao = add("portao");
    const std::string catraca = add("catraca");
    ::umask(old);
    // 256 random bits in URL-safe base64 without padding.
    EXPECT_EQ(portao.size(), 43u);
    // 43 is 256 bits in 6-bit characters rounded up (42.67 → 43); every character must be from the
    // URL-safe alphabet.
    EXPECT_EQ(portao.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(portao, catraca);

    const std::string text = fileText();
    // The plain key must not appear anywhere in the file, only its hash.
    EXPECT_EQ(text.find(portao), std::string::npos);
    EXPECT_NE(text.find(ApiKeyFile::hashOf(portao)), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    EXPECT_EQ(keys.check(portao).name, "portao");
    EXPECT_EQ(keys.check(catraca).name, "catraca");
    // An empty key, an extra character, a missing first character, or two valid keys joined all
    // fail while keys stay active, so matching is exact.
    for (const std::string& wrong : {std::string(), portao + "x", portao.substr(1), catraca + portao}) {
        const ApiKeyFile::Check check = keys.check(wrong);
        EXPECT_TRUE(check.keysActive);
        EXPECT_FALSE(check.name) << wrong;
    }

    std::string error;
    const auto listed = keys.list(error);
    ASSERT_TRUE(listed) << error;
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].name, "portao");
    // Only the length of the creation time is compared, because its value depends on the clock.
    EXPECT_EQ((*listed)[0].created.size(), std::string("2026-01-01 00:00:00").size());
}

// An empty, spaced, tabbed, slashed, 65-character or already-taken name is refused with an error
// text, and so is revoking an unknown name; the file stays byte for byte the same.
TEST_F(ApiKeyFileTest, BadOrTakenNamesAndUnknownRevocationsAreRefusedAndChangeNothing) {
    add("portao");
    const std::string before = fileText();
    std::string error;
    for (const std::string& name : {std::string(), std::string("com espaco"), std::string("tab\tname"),
                                    std::string("a/b"), std::string(65, 'x'), std::string("portao")}) {
        error.clear();
        EXPECT_FALSE(keys.add(name, error)) << name;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(keys.revoke("outro", error));
    EXPECT_NE(error.find("outro"), std::string::npos);
    EXPECT_EQ(fileText(), before);
}

// Without an interval, each check sees another object's add and revoke at once. Revoking the last
// key turns enforcement off again.
TEST_F(ApiKeyFileTest, ChangesByAnotherWriterCountAtOnceAndRevokingTheLastKeyOpensAgain) {
    const std::string portao = add("portao");
    ASSERT_EQ(keys.check(portao).name, "portao");

    // The command line of another process: its own object on the same file.
    ApiKeyFile other(path);
    std::string error;
    const auto catraca = other.add("catraca", error);
    ASSERT_TRUE(catraca) << error;
    EXPECT_EQ(keys.check(*catraca).name, "catraca");
    ASSERT_TRUE(other.revoke("portao", error)) << error;
    EXPECT_FALSE(keys.check(portao).name);
    EXPECT_TRUE(keys.check(portao).keysActive);
    ASSERT_TRUE(other.revoke("catraca", error)) << error;
    EXPECT_FALSE(keys.check(*catraca).keysActive);
}

// One appended line that is not a key makes the whole file damaged. Checks then match nothing but
// stay enforced, add and list fail, and the bad line is not overwritten.
TEST_F(ApiKeyFileTest, DamagedOrUnreadableFileKeepsEveryCallOutAndIsNotOverwritten) {
    const std::string portao = add("portao");
    velmar::testing::LogRecorder log;
    {
        std::ofstream out(path, std::ios::app);
        out << "not a key line\n";
    }
    const ApiKeyFile::Check check = keys.check(portao);
    EXPECT_TRUE(check.keysActive);
    EXPECT_FALSE(check.name);
    EXPECT_TRUE(log.has("Arquivo de chaves ilegivel ou danificado"));

    std::string error;
    EXPECT_FALSE(keys.add("catraca", error));
    EXPECT_NE(error.find("damaged"), std::string::npos);
    EXPECT_NE(fileText().find("not a key line"), std::string::npos);
    EXPECT_FALSE(keys.list(error));

    // A file the program cannot read at all: no key works, nothing is open.
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_TRUE(keys.check(portao).keysActive);
    EXPECT_FALSE(keys.check(portao).name);
}

// With a one-hour interval, the first read is trusted after a revoke made elsewhere, while a fresh
// object still reads the file on its first check.
TEST_F(ApiKeyFileTest, ARecheckIntervalTrustsWhatWasReadUntilItPasses) {
    const std::string portao = add("portao");
    // An hour: within this test the file is never looked at again once read.
    ApiKeyFile cached(path, std::chrono::hours(1));
    ASSERT_EQ(cached.check(portao).name, "portao");
    std::string error;
    ASSERT_TRUE(keys.revoke("portao", error)) << error;
    EXPECT_EQ(cached.check(portao).name, "portao");
    EXPECT_FALSE(keys.check(portao).keysActive);
    EXPECT_FALSE(ApiKeyFile(path, std::chrono::hours(1)).check(portao).keysActive)
        << "a first check reads the file";
}
