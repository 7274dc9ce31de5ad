// The metrics file on Linux against what a hostile or careless folder holds: links planted where a
// temporary might go, a stale temporary of another user, a restrictive umask, a full and a
// read-only file system; and readers that must only ever see a whole file.
#include "output/TextFile.h"

#include "output/ExitRemoval.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using cli::TextFile;

namespace {

constexpr uid_t kOwner = 65534;    // the watch's user in the tests that drop root
constexpr uid_t kStranger = 65533; // another user of the same machine

mode_t Mode(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool IsLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs `body` in a child process (a watchdog ends it after a minute) and returns what it found
// wrong, empty when nothing; for what must not touch the test process itself (its user, its
// mounts).
std::string InChild(const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe: " + std::string(std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::alarm(60);
        const std::string wrong = body();
        (void)!::write(pipeFds[1], wrong.data(), wrong.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string wrong;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        wrong.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        wrong += " (the child ended with status " + std::to_string(status) + ")";
    return wrong;
}

std::string Expect(bool ok, const std::string& what) { return ok ? "" : what + "; "; }

} // namespace

TEST(TextFilePosix, LinksPlantedWhereATemporaryMightGoAreNeverFollowed)
{
    ScratchFolder folder;
    const std::string path = folder / "plugcheck.prom";
    PutFile(folder / "victim", "untouched\n");
    // The old temporary name and names a writer might pick, each a link to the victim, and one
    // dangling link whose target would be made by a writer that follows it.
    const std::vector<std::string> planted = {"plugcheck.prom.tmp", "plugcheck.prom.new", "plugcheck.prom~",
                                              ".plugcheck.prom.tmp", "plugcheck.prom.tmp.XXXXXX", "plugcheck.tmp"};
    for (const std::string& name : planted)
        ASSERT_EQ(::symlink((folder / "victim").c_str(), (folder / name).c_str()), 0) << name;
    ASSERT_EQ(::symlink((folder / "made-through-a-link").c_str(), (folder / "plugcheck.prom.tmp.1").c_str()), 0);
    // The file itself a link: replacing it replaces the link, not what it points at.
    PutFile(folder / "victim-of-the-file", "untouched too\n");
    ASSERT_EQ(::symlink((folder / "victim-of-the-file").c_str(), path.c_str()), 0);

    TextFile file(path);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(file.Replace("plugcheck_link_up 1\n"), std::nullopt);
    EXPECT_EQ(FileText(folder / "victim"), "untouched\n");
    EXPECT_EQ(FileText(folder / "victim-of-the-file"), "untouched too\n");
    EXPECT_EQ(FileText(folder / "made-through-a-link"), "(none)");
    EXPECT_FALSE(IsLink(path));
    EXPECT_EQ(FileText(path), "plugcheck_link_up 1\n");
    for (const std::string& name : planted)
        EXPECT_TRUE(IsLink(folder / name)) << name << " is still the link it was";

    EXPECT_EQ(file.Remove(), std::nullopt);
    std::set<std::string> left(planted.begin(), planted.end());
    left.insert({"victim", "victim-of-the-file", "plugcheck.prom.tmp.1"});
    EXPECT_EQ(folder.Names(), left) << "nothing of ours left, nothing of theirs removed";
}

TEST(TextFilePosix, EachWriteMakesANewTemporaryThatNodeExporterSkips)
{
    ScratchFolder folder;
    const std::string path = folder / "plugcheck.prom";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.Path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    TextFile file(path);
    constexpr int kWrites = 5;
    for (int i = 0; i < kWrites; ++i)
        ASSERT_EQ(file.Replace("plugcheck_link_up 1\n"), std::nullopt);

    std::vector<std::string> created, movedTo;
    alignas(inotify_event) char buffer[16384];
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    ::close(watch);
    for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        (event->mask & IN_CREATE ? created : movedTo).push_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    EXPECT_EQ(movedTo, std::vector<std::string>(kWrites, "plugcheck.prom"));
    ASSERT_EQ(created.size(), static_cast<size_t>(kWrites)) << "one new file per write, nothing else made";
    for (const std::string& name : created) {
        EXPECT_NE(name.size() >= 5 ? name.substr(name.size() - 5) : name, ".prom") << name;
        EXPECT_EQ(name.rfind("plugcheck.prom.tmp.", 0), 0u) << name;
    }
    EXPECT_EQ(std::set<std::string>(created.begin(), created.end()).size(), created.size()) << "every name new";
}

TEST(TextFilePosix, TheFileIsReadableByOthersWhateverTheUmask)
{
    for (const mode_t umask : {mode_t{077}, mode_t{027}, mode_t{0}, mode_t{0777}}) {
        SCOPED_TRACE(umask);
        ScratchFolder folder;
        const std::string path = folder / "plugcheck.prom";
        const mode_t before = ::umask(umask);
        const std::optional<std::string> why = TextFile(path).Replace("plugcheck_link_up 1\n");
        ::umask(before);
        EXPECT_EQ(why, std::nullopt);
        EXPECT_EQ(Mode(path), 0644u);
    }
}

TEST(TextFilePosix, AStaleTemporaryOfAnotherUserDoesNotBlockTheWatchsUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    ScratchFolder folder;
    const std::string path = folder / "plugcheck.prom";
    ASSERT_EQ(::chown(folder.Path().c_str(), kOwner, kOwner), 0);
    PutFile(path + ".tmp", "someone else's\n");
    ASSERT_EQ(::chown((path + ".tmp").c_str(), kStranger, kStranger), 0);
    ASSERT_EQ(::chmod((path + ".tmp").c_str(), 0600), 0);

    EXPECT_EQ(InChild([&] {
                  if (::setgroups(0, nullptr) != 0 || ::setgid(kOwner) != 0 || ::setuid(kOwner) != 0)
                      return std::string("cannot become the watch's user");
                  TextFile file(path);
                  const std::optional<std::string> why = file.Replace("plugcheck_link_up 1\n");
                  std::string wrong = Expect(!why, "blocked: " + why.value_or(""));
                  wrong += Expect(FileText(path) == "plugcheck_link_up 1\n", "not written");
                  return wrong + Expect(!file.Remove(), "not removed");
              }),
              "");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"plugcheck.prom.tmp"});
}

TEST(TextFilePosix, AFullOrReadOnlyFileSystemKeepsTheLastWholeFileAndLeavesNoTemporary)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system in a private mount namespace";
    ScratchFolder folder;
    const std::string path = folder / "plugcheck.prom";
    const std::string whole = "plugcheck_link_up 1\n";
    EXPECT_EQ(InChild([&] {
                  // The mounts are the child's alone, and go with it.
                  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                      ::mount("tmpfs", folder.Path().c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
                      return "cannot mount a small tmpfs: " + std::string(std::strerror(errno));
                  TextFile file(path);
                  std::string wrong = Expect(!file.Replace(whole), "the first write failed");
                  const std::optional<std::string> full = file.Replace(std::string(1 << 20, 'x'));
                  wrong += Expect(full == "cannot write " + path + ": No space left on device",
                                  "a full disk said: " + full.value_or("nothing"));
                  wrong += Expect(FileText(path) == whole, "the last whole file was lost");
                  wrong += Expect(folder.Names() == std::set<std::string>{"plugcheck.prom"}, "a temporary was left");

                  if (::mount(nullptr, folder.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                      return wrong + "cannot make it read-only: " + std::strerror(errno);
                  const std::optional<std::string> readOnly = file.Replace("plugcheck_link_up 0\n");
                  wrong += Expect(readOnly == "cannot create a temporary file beside " + path + ": Read-only file system",
                                  "a read-only folder said: " + readOnly.value_or("nothing"));
                  const std::optional<std::string> removed = file.Remove();
                  wrong += Expect(removed == "cannot remove " + path + ": Read-only file system",
                                  "removing from a read-only folder said: " + removed.value_or("nothing"));
                  wrong += Expect(FileText(path) == whole, "the last whole file was lost");
                  return wrong + Expect(folder.Names() == std::set<std::string>{"plugcheck.prom"}, "a temporary was left");
              }),
              "");
}

TEST(TextFilePosix, AReaderSeesOnlyWholeFiles)
{
    // Two contents of different lengths, each ending in a line of its own: a torn read would be
    // a mix, a prefix or empty.
    const std::string longer = std::string(100000, 'a') + "\n# end of a\n";
    const std::string shorter = std::string(3000, 'b') + "\n# end of b\n";
    ScratchFolder folder;
    const std::string path = folder / "plugcheck.prom";
    TextFile file(path);
    ASSERT_EQ(file.Replace(longer), std::nullopt);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        while (!done) {
            const std::string text = FileText(path);
            ++reads;
            if (text != longer && text != shorter)
                ++torn;
        }
    });
    // At least this many writes, and on until the reader has read this often beside them, however
    // the two threads are scheduled (the bound on writes is only a watchdog).
    constexpr int kWrites = 400, kReads = 400, kMostWrites = 200000;
    int writes = 0, failed = 0;
    for (; (writes < kWrites || reads < kReads) && writes < kMostWrites; ++writes)
        failed += file.Replace(writes % 2 ? longer : shorter) ? 1 : 0;
    done = true;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GE(reads, kReads);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads during " << writes << " writes";
}

// An interrupt that ends the watch at once (a second signal) leaves no metrics file for an
// exporter to serve; a file the watch removed itself, and made again by someone else, is theirs.
void WriteBothRemoveOneThenEnd(const std::string& kept, const std::string& removed)
{
    TextFile file(kept);
    TextFile gone(removed);
    if (file.Replace("plugcheck_link_up 1\n") || gone.Replace("plugcheck_link_up 1\n") || gone.Remove())
        std::_Exit(1);
    const int fd = ::open(removed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::close(fd) != 0 || ::access(kept.c_str(), F_OK) != 0)
        std::_Exit(1);
    cli::EndRemovingFiles(130);
}

TEST(TextFilePosix, AnEndAtOnceRemovesTheFilesThatExistAndNoOther)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child is a fork: it sees this test's folder
    ScratchFolder folder;
    const std::string kept = folder / "plugcheck.prom";
    const std::string removed = folder / "other.prom";
    EXPECT_EXIT(WriteBothRemoveOneThenEnd(kept, removed), ::testing::ExitedWithCode(130), "");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"other.prom"});
}
