// Container files: CR LF on disk, small files, replacement by rename with the permissions kept.
#include "service/ContainerFile.h"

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
    ContainerFileTest() {
        dir = fs::temp_directory_path() / ("skrivo_file_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    ~ContainerFileTest() override { fs::remove_all(dir); }

    static std::string bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const fs::path& p, const std::string& data) {
        std::ofstream out(p, std::ios::binary);
        out << data;
    }

    fs::path dir;
};

} // namespace

TEST_F(ContainerFileTest, LineFeedsAreStoredAsCrLfAndReadBackAsLf) {
    const fs::path p = dir / "a.ann";
    const std::string text = "        30         25\nabcdefghij\n"; // only the shape matters here
    ASSERT_TRUE(ContainerFile::write(p, text));
    EXPECT_EQ(bytes(p), "        30         25\r\nabcdefghij\r\n");
    EXPECT_EQ(ContainerFile::read(p), text);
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
