// Container files: CR LF on disk, small files, replacement by rename with the permissions kept.
#include "service/ContainerFile.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using skrivo::ContainerFile;
namespace fs = std::filesystem;

namespace {

class ContainerFileTest : public ::testing::Test {
protected:
    static std::string bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const fs::path& p, const std::string& data) {
        std::ofstream out(p, std::ios::binary);
        out << data;
    }

    const skrivo::testing::TempFolder tmp{"file"};
    const fs::path dir = tmp.path();
};

} // namespace

TEST_F(ContainerFileTest, LineFeedsAreStoredAsCrLfAndReadBackAsLf) {
    const fs::path p = dir / "a.ann";
    const std::string text = "        30         25\nabcdefghij\n"; // only the shape matters here
    ASSERT_TRUE(ContainerFile::write(p, text));
    EXPECT_EQ(bytes(p), "        30         25\r\nabcdefghij\r\n");
    EXPECT_EQ(ContainerFile::read(p), text);
}

TEST_F(ContainerFileTest, OnlyCrLfPairsBecomeLineFeeds) {
    const std::string head(22, 'h'); // long enough to hold pages
    struct Case {
        const char* name;
        std::string onDisk, read;
    };
    const Case cases[] = {
        {"pairs", "a\r\nb\r\n", "a\nb\n"},
        {"lone carriage returns stay", "a\rb\r\r\nc", "a\rb\r\nc"},
        {"a carriage return at the very end", "ab\r", "ab\r"},
        {"a line feed alone", "a\nb", "a\nb"},
        {"runs of pairs", "\r\n\r\n\r\nx", "\n\n\nx"},
    };
    for (const Case& c : cases) {
        put(dir / "crlf.ann", head + c.onDisk);
        EXPECT_EQ(ContainerFile::read(dir / "crlf.ann"), head + c.read) << c.name;
    }
}

TEST_F(ContainerFileTest, FilesOf21BytesOrLessHoldNoPages) {
    const fs::path p = dir / "small.ann";
    put(p, std::string(21, 'x'));
    EXPECT_EQ(ContainerFile::read(p), std::string());
    put(p, std::string(22, 'x'));
    EXPECT_EQ(ContainerFile::read(p), std::string(22, 'x'));
    EXPECT_EQ(ContainerFile::read(dir / "missing.ann"), std::nullopt);
}

TEST_F(ContainerFileTest, ReplacingKeepsPermissionsAndLeavesNoTemporaryFile) {
    const fs::path p = dir / "kept.ann";
    put(p, "old contents that are long enough\n");
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    ASSERT_TRUE(ContainerFile::write(p, "new\n"));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(bytes(p), "new\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ContainerFileTest, AFailedWriteLeavesNothingBehind) {
    EXPECT_FALSE(ContainerFile::write(dir / "no" / "such" / "folder.ann", "x\n"));
    const fs::path target = dir / "sub";
    fs::create_directories(target); // a folder cannot be replaced by a file
    EXPECT_FALSE(ContainerFile::write(target, "x\n"));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A link names the file it points to: that file is replaced, in its own folder and with its permissions,
// and the link stays a link.
TEST_F(ContainerFileTest, SymbolicLinksReplaceTheFileTheyResolveTo) {
    fs::create_directories(dir / "real");
    struct Case {
        const char* name;
        std::string linkTarget; // as written into the link
    };
    const Case cases[] = {
        {"absolute", (dir / "real" / "a.ann").string()},
        {"relative", "real/b.ann"},
    };
    for (const Case& c : cases) {
        const fs::path link = dir / (std::string(c.name) + ".lnk");
        const fs::path target = c.linkTarget.front() == '/' ? fs::path(c.linkTarget) : dir / c.linkTarget;
        put(target, "old contents that are long enough\n");
        ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
        fs::create_symlink(c.linkTarget, link);
        ASSERT_TRUE(ContainerFile::write(link, "new\n")) << c.name;
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(fs::read_symlink(link), c.linkTarget) << c.name;
        EXPECT_EQ(bytes(target), "new\r\n") << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u) << c.name;
    }
    // No temporary file is left in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST_F(ContainerFileTest, ChainsDanglingLinksAndLoops) {
    // link1 -> link2 -> file
    put(dir / "file.ann", "old contents that are long enough\n");
    fs::create_symlink("link2", dir / "link1");
    fs::create_symlink("file.ann", dir / "link2");
    ASSERT_TRUE(ContainerFile::write(dir / "link1", "chained\n"));
    EXPECT_TRUE(fs::is_symlink(dir / "link1"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2"));
    EXPECT_EQ(bytes(dir / "file.ann"), "chained\r\n");

    // A dangling link creates its target.
    fs::create_symlink("created.ann", dir / "dangling");
    EXPECT_FALSE(ContainerFile::exists(dir / "dangling"));
    ASSERT_TRUE(ContainerFile::write(dir / "dangling", "created\n"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(bytes(dir / "created.ann"), "created\r\n");
    // Removing deletes the file, not the link.
    EXPECT_TRUE(ContainerFile::remove(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "created.ann"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));

    // A loop is refused and left as it is.
    fs::create_symlink("loopB", dir / "loopA");
    fs::create_symlink("loopA", dir / "loopB");
    EXPECT_EQ(ContainerFile::resolve(dir / "loopA"), std::nullopt);
    EXPECT_FALSE(ContainerFile::write(dir / "loopA", "x\n"));
    EXPECT_TRUE(fs::is_symlink(dir / "loopA"));
}

// A rename cannot update every name of a hard-linked file at once: the saved name gets the new container,
// the other keeps the complete old one (rewriting in place would risk a truncated file for both names).
TEST_F(ContainerFileTest, AHardLinkedFileIsSplitWithBothNamesComplete) {
    const std::string old = "old contents that are long enough\n";
    put(dir / "one.ann", old);
    fs::create_hard_link(dir / "one.ann", dir / "two.ann");
    ASSERT_TRUE(ContainerFile::write(dir / "one.ann", "new\n"));
    EXPECT_EQ(bytes(dir / "one.ann"), "new\r\n");
    EXPECT_EQ(bytes(dir / "two.ann"), old);
}
