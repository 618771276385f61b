// Reading input files (regular files only, bounded) and replacing files whole through symbolic links.
#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace skrivo;
using skrivo::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// The file is read in binary mode, so carriage returns survive. A file that cannot be opened gives
// an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only the permission, setuid, setgid and sticky bits are kept. If stat fails, the zeroed struct
// makes the result 0.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(InputFile, ReadsRegularFilesAndRefusesEverythingElseWithoutBlocking) {
    TempFolder dir("input");
    std::ofstream(dir / "plain.txt") << "text\r\nmore";
    fs::create_symlink(dir / "plain.txt", dir / "link.txt");
    // A FIFO with no writer would block an ordinary open for reading. The test finishes only if
    // read refuses it by type without waiting.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The link leads to an endless character device, so it must be refused for its type and not by
    // reading up to the cap.
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_directories(dir / "folder");

    const auto plain = InputFile::read((dir / "plain.txt").string(), 100);
    EXPECT_EQ(plain.status, InputFile::Status::Read);
    EXPECT_EQ(plain.text, "text\r\nmore");
    // A link to a regular file is followed and read like the file itself.
    EXPECT_EQ(InputFile::read((dir / "link.txt").string(), 100).text, "text\r\nmore");
    // The content is exactly 10 bytes (4 + 2 + 4), so a cap equal to the size is still accepted.
    EXPECT_EQ(InputFile::read((dir / "plain.txt").string(), 10).status, InputFile::Status::Read);

    struct Case {
        const char* name;
        fs::path path;
        size_t cap;
        InputFile::Status status;
        const char* reason;
    };
    // Each case must give no text and a reason that contains both the path and the cause.
    const Case cases[] = {
        {"missing", dir / "none", 100, InputFile::Status::Missing, "no such file"},
        {"dangling link", dir / "dangling", 100, InputFile::Status::Missing, "no such file"},
        {"over the cap", dir / "plain.txt", 9, InputFile::Status::Refused, "larger than 9 bytes"},
        {"FIFO", dir / "fifo", 100, InputFile::Status::Refused, "not a regular file"},
        {"link to a device", dir / "zero", 100, InputFile::Status::Refused, "not a regular file"},
        {"folder", dir / "folder", 100, InputFile::Status::Refused, "folder"},
    };
    // This link points to a name that is never created. It counts as missing, not refused.
    fs::create_symlink(dir / "gone", dir / "dangling");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = InputFile::read(c.path.string(), c.cap);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.text.empty());
        EXPECT_NE(r.reason.find(c.path.string()), std::string::npos);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
}

TEST(AtomicFile, ReplacesTheFileALinkResolvesToAndKeepsTheLink) {
    TempFolder dir("atomic");
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "stamps.lib") << "old";
    ::chmod((dir / "real" / "stamps.lib").c_str(), 0640);
    // A relative link, through a second link.
    fs::create_symlink("real/stamps.lib", dir / "first");
    // second leads to first, which leads to real/stamps.lib. Both links are relative to the
    // folder.
    fs::create_symlink("first", dir / "second");

    // The write resolves the whole chain and replaces the final file. The links themselves stay
    // links.
    ASSERT_TRUE(AtomicFile::write((dir / "second").string(), "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "second"));
    EXPECT_TRUE(fs::is_symlink(dir / "first"));
    EXPECT_EQ(readAll(dir / "real" / "stamps.lib"), "new");
    // The replacement keeps the old file's permissions, 0640.
    EXPECT_EQ(modeOf(dir / "real" / "stamps.lib"), mode_t(0640));
    // No temporary left beside the target or the links.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
    // The folder holds real, first and second, so any temporary left behind would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);

    // A dangling link creates its target; removing goes through the link and leaves it.
    fs::create_symlink("real/later.lib", dir / "later");
    // The link's target does not exist yet, so writing through it creates real/later.lib.
    ASSERT_TRUE(AtomicFile::write((dir / "later").string(), "made"));
    EXPECT_EQ(readAll(dir / "real" / "later.lib"), "made");
    EXPECT_TRUE(AtomicFile::remove((dir / "later").string()));
    EXPECT_FALSE(fs::exists(dir / "real" / "later.lib"));
    EXPECT_TRUE(fs::is_symlink(dir / "later"));

    // A loop of links is refused.
    fs::create_symlink("loopB", dir / "loopA");
    fs::create_symlink("loopA", dir / "loopB");
    // The two links point at each other and never resolve, so the write fails.
    EXPECT_FALSE(AtomicFile::write((dir / "loopA").string(), "x"));
}
