// Local files of transfers: a download lands on its target only when committed, keeps what
// it resumes from, replaces a file through a link, keeps the file's mode; upload sources
// honour the share mode's lock.
#include "term/ftp/FtpLocalFile.h"
#include "tests/term/ftp/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qorm::ftp;
using namespace qorm::ftp::test;

namespace {

TEST(DownloadFile, CommitReplacesTheTargetAndNothingElseRemains)
{
    TempDir dir;
    WriteFile(dir.File("t"), "old");
    auto f = TFtpDownloadFile::Create(dir.File("t"), 0);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Write("new ", 4));
    ASSERT_TRUE(f->Write("bytes", 5));
    EXPECT_EQ(ReadFile(dir.File("t")), "old"); // untouched while the transfer runs
    EXPECT_EQ(dir.Names().size(), 2u);
    ASSERT_TRUE(f->Commit());
    f.reset();
    EXPECT_EQ(ReadFile(dir.File("t")), "new bytes");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"t"});
}

TEST(DownloadFile, DroppedUncommittedLeavesTheTargetAsItWas)
{
    TempDir dir;
    for (bool existed : {true, false}) {
        if (existed)
            WriteFile(dir.File("t"), "old");
        {
            auto f = TFtpDownloadFile::Create(dir.File("t"), 0);
            ASSERT_TRUE(f);
            f->Write("partial", 7);
            ASSERT_TRUE(f->Finish());
        }
        EXPECT_EQ(FileExists(dir.File("t")), existed);
        if (existed)
            EXPECT_EQ(ReadFile(dir.File("t")), "old");
        EXPECT_EQ(dir.Names().size(), existed ? 1u : 0u);
        std::filesystem::remove(dir.File("t"));
    }
}

TEST(DownloadFile, ResumeKeepsThePrefixOnly)
{
    TempDir dir;
    // A longer local file (the caller chose where to resume): the old tail must not survive.
    WriteFile(dir.File("t"), "0123456789OLDTAIL");
    auto f = TFtpDownloadFile::Create(dir.File("t"), 10);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Write("abc", 3));
    ASSERT_TRUE(f->Commit());
    EXPECT_EQ(ReadFile(dir.File("t")), "0123456789abc");
    // Resuming needs the file to resume from.
    EXPECT_FALSE(TFtpDownloadFile::Create(dir.File("missing"), 10));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"t"});
}

TEST(DownloadFile, ReplacesTheFileALinkNamesAndKeepsItsMode)
{
    TempDir dir;
    WriteFile(dir.File("real"), "old");
    ::chmod(dir.File("real").c_str(), 0640);
    std::filesystem::create_symlink("real", dir.File("link"));
    auto f = TFtpDownloadFile::Create(dir.File("link"), 0);
    ASSERT_TRUE(f);
    f->Write("new", 3);
    ASSERT_TRUE(f->Commit());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
    EXPECT_EQ(ReadFile(dir.File("real")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("real").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(DownloadFile, RefusesWhatIsNotAFile)
{
    TempDir dir;
    EXPECT_FALSE(TFtpDownloadFile::Create(dir.Path(), 0));
    EXPECT_FALSE(TFtpDownloadFile::Create("", 0));
    EXPECT_FALSE(TFtpDownloadFile::Create(dir.File("no/such/folder/x"), 0));
}

TEST(FileReader, ShareModeLocksAgainstOtherHolders)
{
    TempDir dir;
    WriteFile(dir.File("src"), "data");
    const int holder = ::open(dir.File("src").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0); // another program writes it now
    EXPECT_FALSE(TFtpFileReader::Open(dir.File("src"), fmShareExclusive));
    EXPECT_FALSE(TFtpFileReader::Open(dir.File("src"), fmShareDenyWrite));
    auto free = TFtpFileReader::Open(dir.File("src"), fmShareDenyNone);
    ASSERT_TRUE(free);
    char buf[8];
    EXPECT_EQ(free->Read(buf, sizeof buf), 4);
    EXPECT_EQ(free->Read(buf, sizeof buf), 0);
    ::close(holder);
    EXPECT_TRUE(TFtpFileReader::Open(dir.File("src"), fmShareExclusive));
    // Only regular files are sent: a folder or a FIFO would not behave like one.
    EXPECT_FALSE(TFtpFileReader::Open(dir.Path(), fmShareDenyNone));
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(TFtpFileReader::Open(dir.File("fifo"), fmShareDenyNone));
}

} // namespace
