// Locks beside the waits, which take none: no lock of anyone's changes what a wait does, be it
// another user's, the terminal owner's, a switched user's, the tty group's or a pile of them.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CommandUnderTest.h"
#include "RowName.h"
#include "Subprocess.h"
#include "TerminalFixture.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Locks held beside the waits

// Who holds locks beside the waits, which take none: no lock of anyone's may change what a
// wait does. Both hold read locks over /dev/tty, which tests running beside this one can hold
// too (a write lock there would hold them up): over all of it but the bytes 0 to 7 and 9, so
// that byte 8 stands alone as a one-byte lock.
enum class Holder {
    // Another user (65534): read locks over every file of the command's that it can open, too.
    // Needs root, to become that user.
    OtherUser,
    // The terminal's own user: a write lock over the terminal's device, as a program of the
    // user's own might hold it, or a wait stopped by SIGSTOP in mid-change.
    SameUser,
};

// A child process that takes locks (take runs in it and returns how many it holds, -1 when it
// could not), reports that number and holds them for as long as the object lives.
class LockHoldingChild {
public:
    explicit LockHoldingChild(const std::function<int()>& take)
    {
        int report[2];
        if (pipe(report) != 0)
            throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            int held = take();
            if (write(report[1], &held, sizeof held) != sizeof held)
                _exit(1);
            pause();
            _exit(0);
        }
        close(report[1]);
        if (pid_ < 0 || read(report[0], &held_, sizeof held_) != sizeof held_)
            held_ = -1;
        close(report[0]);
    }
    ~LockHoldingChild()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    LockHoldingChild(const LockHoldingChild&) = delete;
    LockHoldingChild& operator=(const LockHoldingChild&) = delete;
    int held() const { return held_; }

private:
    pid_t pid_ = -1;
    int held_ = -1;
};

// A process in a terminal of its own that holds the locks for as long as the object lives.
class LockHolder {
public:
    LockHolder(Holder who, const std::vector<std::string>& files)
        : child_([&] {
            setsid();
            int terminal = open(own_.slavePath.c_str(), O_RDWR);
            bool other = who == Holder::OtherUser;
            short type = other ? F_RDLCK : F_WRLCK;
            int held = -1;
            if (terminal >= 0 && ioctl(terminal, TIOCSCTTY, 0) == 0 &&
                (!other || (setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                            setresuid(65534, 65534, 65534) == 0)) &&
                Hold("/dev/tty", F_RDLCK, 8, 1) && Hold("/dev/tty", F_RDLCK, 10, 0)) {
                held = 1;
                for (const std::string& file : files)
                    if (file != "/dev/tty")  // a lock over all of it would merge with those
                        held += Hold(file.c_str(), type) ? 1 : 0;
            }
            return held;
        })
    {
    }

    // Files locked, /dev/tty among them; -1 when it could not lock /dev/tty.
    int held() const { return child_.held(); }

private:
    PseudoTerminal own_;
    LockHoldingChild child_;

    // The bytes from start on, count of them (0: to the end of the file). Tried for a while: a
    // lock of someone else's (a wait of an older build on /dev/tty) may be in the way for a
    // moment. The descriptor stays open, holding the lock.
    static bool Hold(const char* file, short type, off_t start = 0, off_t count = 0)
    {
        int fd = open(file, (type == F_RDLCK ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK);
        struct flock bytes {};
        bytes.l_type = type;
        bytes.l_whence = SEEK_SET;
        bytes.l_start = start;
        bytes.l_len = count;
        for (int attempt = 0; fd >= 0 && attempt < 2000; ++attempt) {
            if (fcntl(fd, F_SETLK, &bytes) == 0)
                return true;
            if (errno != EAGAIN && errno != EACCES)
                break;
            Sleep(0.001);
        }
        return false;
    }
};

// Waits run by a script beside locks that are not theirs, and how they must end: as without
// the locks.
struct WaitsUnderLocks : NamedRow {
    const char* script;  // for sh -c, with the command as $0
    const char* key;     // typed once non-canonical mode is set; nullptr: none
    int exitCode;        // -1: ends by SIGINT instead
    double maxSeconds;   // from the start, or from the key; as without the locks
};

class TerminalBesideLocks : public TerminalTest {
protected:
    // Runs the row's script, types its key once non-canonical mode is set, and checks the end:
    // status, time, the mode as found, nothing shown.
    void ExpectEndAsWithoutLocks(const WaitsUnderLocks& row)
    {
        ChildOptions options = Options({});
        options.argv = {"/bin/sh", "-c", row.script, CommandUnderTest()};
        Child child(options);
        double from = MonotonicSeconds();
        if (row.key != nullptr) {
            AwaitNonCanonicalMode();
            from = MonotonicSeconds();
            pty.Type(row.key);
        }
        ChildResult result = child.Wait(10);
        double took = MonotonicSeconds() - from;
        std::printf("took %.3f s\n", took);

        if (row.exitCode >= 0) {
            EXPECT_TRUE(ExitedWith(result, row.exitCode));
        } else {
            EXPECT_FALSE(result.exited);
            EXPECT_EQ(result.signal, SIGINT);
        }
        EXPECT_LT(took, row.maxSeconds);
        ExpectModeAsBefore();
        ExpectNothingShown();
    }
};

void PrintTo(Holder who, std::ostream* out)
{
    *out << (who == Holder::OtherUser ? "another user" : "the same user");
}

const WaitsUnderLocks kUnderLocks[] = {
    {"Alone", "exec \"$0\" 1", nullptr, 0, 1.6},
    {"Pipeline", "\"$0\" 1 | \"$0\" 1", nullptr, 0, 1.6},
    {"EndedByAKey", "exec \"$0\" 5", "k", 1, 0.8},
    {"EndedByCtrlC", "exec \"$0\" 5", "\x03", -1, 0.5},
    // /dev/tty as a standard stream gives the terminal's number too, but is no lock of its own.
    {"StandardInputOnDevTty", "exec \"$0\" 1 <>/dev/tty", nullptr, 0, 1.6},
};

class TerminalUnderLocks : public TerminalBesideLocks,
                           public testing::WithParamInterface<std::tuple<WaitsUnderLocks, Holder>> {
};

TEST_P(TerminalUnderLocks, WaitsLeaveTheModeFoundAndTakeTheirUsualTime)
{
    const WaitsUnderLocks& row = std::get<0>(GetParam());
    Holder who = std::get<1>(GetParam());
    std::vector<std::string> files = {pty.slavePath};
    if (who == Holder::OtherUser) {
        if (geteuid() != 0)
            GTEST_SKIP() << "skipped: another user's locks need root, to run a helper as that"
                            " user (the CI runs the tests as root)";
        Child wait(Options({"5"}));
        AwaitNonCanonicalMode();
        files = FilesOf(wait.pid());
        pty.Type("k");
        ASSERT_TRUE(ExitedWith(wait.Wait(10), 1));
    }
    LockHolder locks(who, files);
    ASSERT_GT(locks.held(), 0) << "the helper could not lock /dev/tty";
    std::printf("the helper holds locks on %d of %zu files\n", locks.held(), files.size() + 1);
    ExpectEndAsWithoutLocks(row);
}

std::string UnderLocksName(const testing::TestParamInfo<std::tuple<WaitsUnderLocks, Holder>>& row)
{
    return std::string(std::get<0>(row.param).name) +
           (std::get<1>(row.param) == Holder::OtherUser ? "_OtherUser" : "_SameUser");
}

INSTANTIATE_TEST_SUITE_P(Waits, TerminalUnderLocks,
                         testing::Combine(testing::ValuesIn(kUnderLocks),
                                          testing::Values(Holder::OtherUser, Holder::SameUser)),
                         UnderLocksName);

// ---------------------------------------------------------------------------------------------
// Locks that no wait holds

// Who holds stray locks on the terminal's own device, and which: a lock over all of it, or a
// pile of one-byte locks (the system takes time in the square of their number to set one up,
// so a big pile is for a measurement by hand: SNOOZLET_STRAY_PILE).
struct Stray : NamedRow {
    bool otherUser;  // a throw-away user's process, not the terminal's owner
    bool ttyGroup;   // that user in the tty group, the terminal open to it (mesg y)
    short type;      // F_RDLCK or F_WRLCK
    int pile;        // one-byte locks on that many bytes from the start, one in two; 0: none
};

// A throw-away user for the length of a test; empty name when none can be made.
class ThrowAwayUser {
public:
    explicit ThrowAwayUser(bool ttyGroup)
    {
        name_ = "snoozlet-t" + std::to_string(getpid());
        std::string add = "useradd -M -N -s /bin/false " + std::string(ttyGroup ? "-G tty " : "") +
                          name_ + " 2> /dev/null";
        if (geteuid() != 0 || std::system(add.c_str()) != 0) {
            name_.clear();
            return;
        }
        std::string ids = "id -u " + name_;
        FILE* out = popen(ids.c_str(), "r");
        if (out == nullptr || std::fscanf(out, "%d", &uid_) != 1)
            uid_ = -1;
        if (out != nullptr)
            pclose(out);
    }
    ~ThrowAwayUser()
    {
        if (!name_.empty())
            std::system(("userdel " + name_ + " 2> /dev/null").c_str());
    }
    ThrowAwayUser(const ThrowAwayUser&) = delete;
    ThrowAwayUser& operator=(const ThrowAwayUser&) = delete;
    bool made() const { return !name_.empty() && uid_ > 0; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return static_cast<uid_t>(uid_); }

private:
    std::string name_;
    int uid_ = -1;
};

// A process that holds the stray locks for as long as the object lives.
class StrayLocks {
public:
    StrayLocks(const Stray& stray, const std::string& device, const ThrowAwayUser& user)
        : child_([&] { return Take(stray, device, user); })
    {
    }
    // Locks taken; -1 when the device could not be opened.
    int held() const { return child_.held(); }

private:
    LockHoldingChild child_;

    // A su'd user keeps the descriptor it inherited; the tty group opens the terminal itself,
    // for writing only, as write(1) would.
    static int Take(const Stray& stray, const std::string& device, const ThrowAwayUser& user)
    {
        int access = stray.type == F_RDLCK ? O_RDONLY : O_WRONLY;
        int fd = stray.ttyGroup ? -1 : open(device.c_str(), access | O_NOCTTY);
        if (stray.otherUser) {
            gid_t tty = 5;
            if ((stray.ttyGroup ? setgroups(1, &tty) : setgroups(0, nullptr)) != 0 ||
                setresgid(65534, 65534, 65534) != 0 ||
                setresuid(user.uid(), user.uid(), user.uid()) != 0)
                return -1;
        }
        if (stray.ttyGroup)
            fd = open(device.c_str(), access | O_NOCTTY);
        if (fd < 0)
            return -1;
        int held = 0;
        auto lock = [&](off_t start, off_t count) {
            struct flock bytes {};
            bytes.l_type = stray.type;
            bytes.l_whence = SEEK_SET;
            bytes.l_start = start;
            bytes.l_len = count;
            held += fcntl(fd, F_SETLK, &bytes) == 0 ? 1 : 0;
        };
        const char* pile = std::getenv("SNOOZLET_STRAY_PILE");
        int piled = stray.pile > 0 && pile != nullptr ? std::atoi(pile) : stray.pile;
        if (piled == 0)
            lock(0, 0);
        // The system keeps one owner's locks in order: from the last, each is taken at once.
        for (off_t byte = 2 * static_cast<off_t>(piled); byte > 0; byte -= 2)
            lock(byte - 2, 1);
        return held;
    }
};

// clang-format off
const WaitsUnderLocks kWaitsBesideStrays[] = {
    {"Alone", "exec \"$0\" 1", nullptr, 0, 1.6},
    {"Pipeline", "\"$0\" 1 | \"$0\" 1", nullptr, 0, 1.6},
    {"EndedByAKey", "exec \"$0\" 5", "k", 1, 0.8},
    {"EndedByCtrlC", "exec \"$0\" 5", "\x03", -1, 0.5},
    {"FirstOfTwoKilled",
     "\"$0\" 5 & first=$!; sleep 0.4; \"$0\" 1.2 & sleep 0.4; kill -KILL $first; wait", nullptr,
     0, 3},
};
// clang-format on

const Stray kStrays[] = {
    {"ReadLockOnAll", false, false, F_RDLCK, 0},
    {"WriteLockOnAll", false, false, F_WRLCK, 0},
    {"SwitchedUserReadLockOnAll", true, false, F_RDLCK, 0},
    {"TtyGroupWriteLockOnAll", true, true, F_WRLCK, 0},
    {"PileOfReadLocks", false, false, F_RDLCK, 2000},
};

class TerminalBesideStrayLocks
    : public TerminalBesideLocks,
      public testing::WithParamInterface<std::tuple<WaitsUnderLocks, Stray>> {};

TEST_P(TerminalBesideStrayLocks, LeaveTheModeFoundAndTakeTheirUsualTime)
{
    const WaitsUnderLocks& row = std::get<0>(GetParam());
    const Stray& stray = std::get<1>(GetParam());
    ThrowAwayUser user(stray.ttyGroup);
    if (stray.otherUser && !user.made())
        GTEST_SKIP() << "skipped: a throw-away user needs root and useradd (the CI runs the"
                        " tests as root)";
    if (stray.ttyGroup) {
        // Open to the tty group for writing, as mesg y leaves it.
        ASSERT_EQ(chown(pty.slavePath.c_str(), getuid(), 5), 0);
        ASSERT_EQ(chmod(pty.slavePath.c_str(), 0620), 0);
    }
    StrayLocks locks(stray, pty.slavePath, user);
    ASSERT_GT(locks.held(), 0) << "the stray locks could not be taken";
    std::printf("%d stray locks\n", locks.held());
    ExpectEndAsWithoutLocks(row);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Strays, TerminalBesideStrayLocks,
    testing::Combine(testing::ValuesIn(kWaitsBesideStrays), testing::ValuesIn(kStrays)),
    [](const testing::TestParamInfo<std::tuple<WaitsUnderLocks, Stray>>& row) {
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
    });
// clang-format on

}  // namespace
