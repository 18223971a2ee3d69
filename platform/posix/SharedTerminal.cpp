#include "SharedTerminal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The other waits known to share this terminal: those this wait's walk of /proc found, and those
// that joined it. Any beyond these give their flags back as if alone, and the others then take
// their mode again at their next poll.
constexpr int kMaxKnownWaits = 8;
volatile sig_atomic_t knownWaits[kMaxKnownWaits];
volatile sig_atomic_t knownWaitCount = 0;

// The start of a file of a process's /proc folder, as a string; false when it cannot be read.
bool ReadProcFile(int processDir, const char* file, char* text, size_t size)
{
    int fd = openat(processDir, file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got = read(fd, text, size - 1);
    close(fd);
    text[got > 0 ? got : 0] = '\0';
    return got > 0;
}

// What makes a process a wait of this terminal. The session as /proc numbers it: a /proc of
// another PID namespace numbers processes otherwise than the system calls do (and in a PID
// namespace whose session leader is outside, every session is 0: the terminal tells them apart).
struct WaitIdentity {
    long session = 0;
    long controllingTerminal = 0;
    dev_t programDevice = 0;
    ino_t programInode = 0;

    bool operator==(const WaitIdentity& other) const
    {
        return session == other.session && controllingTerminal == other.controllingTerminal
            && programDevice == other.programDevice && programInode == other.programInode;
    }
};

// The fields of stat follow the program's name, which may hold any byte, ")" too: they start
// after its last ") ", and the state letter. Another user's process cannot be looked at this
// way (its program is closed to us).
bool ReadIdentity(int processDir, WaitIdentity& identity)
{
    struct stat program {};
    char stat[512];
    if (fstatat(processDir, "exe", &program, 0) != 0)
        return false;
    const char* at = ReadProcFile(processDir, "stat", stat, sizeof stat) ? strrchr(stat, ')')
                                                                          : nullptr;
    if (at == nullptr || strlen(at) < 4)
        return false;
    at += 4;
    long fields[4] = {};  // parent, process group, session, controlling terminal
    for (long& field : fields) {
        for (; *at >= '0' && *at <= '9'; ++at)
            field = field * 10 + (*at - '0');
        if (*at++ != ' ')
            return false;
    }
    identity = {fields[2], fields[3], program.st_dev, program.st_ino};
    return true;
}

// The flags in the process's file-creation mask, the second line of its status.
unsigned PublishedFlags(int processDir)
{
    char status[256];
    const char* at = ReadProcFile(processDir, "status", status, sizeof status)
                       ? strstr(status, "\nUmask:\t") : nullptr;
    if (at == nullptr)
        return 0;
    mode_t mask = 0;
    for (at += sizeof "\nUmask:\t" - 1; *at >= '0' && *at <= '7'; ++at)
        mask = mask * 8 + static_cast<mode_t>(*at - '0');
    return (mask & ~kClearedFlags) == kPublishedMark ? mask & kClearedFlags : 0;
}

// The flags that the process of that name in /proc publishes when it is a wait of this
// terminal, telling it first that this wait joins it when joining; -1 when it is no such wait.
// Its folder is opened once, so that its number cannot pass to another process in between.
int FlagsPublishedByWait(int proc, const char* name, const WaitIdentity& ours, bool joining)
{
    int processDir = openat(proc, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    WaitIdentity theirs;
    bool wait = processDir >= 0 && ReadIdentity(processDir, theirs) && theirs == ours;
    if (wait && joining)
        syscall(SYS_pidfd_send_signal, processDir, kJoinedSignal, nullptr, 0);
    int published = wait ? static_cast<int>(PublishedFlags(processDir)) : -1;
    if (processDir >= 0)
        close(processDir);
    return published;
}

// /proc, and this process's identity as it gives it; -1 without them.
int OpenProc(WaitIdentity& ours)
{
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int self = proc < 0 ? -1 : openat(proc, "self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool known = self >= 0 && ReadIdentity(self, ours);
    if (self >= 0)
        close(self);
    if (!known && proc >= 0)
        close(proc);
    return known ? proc : -1;
}

// The system's layout of what getdents64 gives, declared here since the C libraries disagree
// on theirs; read with memcpy, the buffer being bytes. A directory read with opendir would
// allocate, which a signal handler must not.
struct DirectoryEntry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// 0 for a name that is no process id.
pid_t PidNamed(const char* name)
{
    pid_t pid = 0;
    for (; *name >= '0' && *name <= '9' && pid < 100000000; ++name)
        pid = pid * 10 + (*name - '0');
    return *name == '\0' ? pid : 0;
}

}  // namespace

void PublishSavedFlags(unsigned flags)
{
    umask(kPublishedMark | (flags & kClearedFlags));
}

// A wait holds the terminal only in its foreground process group, and this one, setting its
// mode in the foreground, is in that group too: asking the system for each process's group
// first is cheap and passes over nearly all others. In a /proc of another PID namespace it may
// pass over a wait too, but never takes a process for one: what /proc itself says decides.
unsigned JoinOtherWaits()
{
    WaitIdentity ours;
    int proc = OpenProc(ours);
    const pid_t group = getpgrp();  // as the system calls number it
    unsigned published = 0;
    alignas(DirectoryEntry) char entries[4096];
    long got = 0;
    while (proc >= 0 && (got = syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            unsigned short length = 0;
            memcpy(&length, entries + at + offsetof(DirectoryEntry, length), sizeof length);
            const char* name = entries + at + offsetof(DirectoryEntry, name);
            at += length;
            pid_t pid = PidNamed(name);
            int flags = pid > 0 && pid != getpid() && getpgid(pid) == group
                          ? FlagsPublishedByWait(proc, name, ours, true) : -1;
            if (flags >= 0)
                RememberJoiningWait(pid);
            published |= flags > 0 ? static_cast<unsigned>(flags) : 0;
        }
    }
    if (proc >= 0)
        close(proc);
    return published;
}

void RememberJoiningWait(pid_t pid)
{
    int count = knownWaitCount;
    for (int known = 0; known < count; ++known)
        if (knownWaits[known] == pid)
            return;
    if (count < kMaxKnownWaits) {
        knownWaits[count] = pid;
        knownWaitCount = count + 1;
    }
}

unsigned FlagsPublishedByKnownWaits(unsigned wanted)
{
    WaitIdentity ours;
    int count = knownWaitCount;
    int proc = count == 0 ? -1 : OpenProc(ours);
    unsigned published = 0;
    for (int known = 0; proc >= 0 && known < count && (published & wanted) != wanted; ++known) {
        char name[16];
        char* at = name + sizeof name - 1;
        *at = '\0';
        for (pid_t pid = knownWaits[known]; pid > 0; pid /= 10)
            *--at = static_cast<char>('0' + pid % 10);
        int flags = FlagsPublishedByWait(proc, at, ours, false);
        published |= flags > 0 ? static_cast<unsigned>(flags) : 0;
    }
    if (proc >= 0)
        close(proc);
    return published;
}
