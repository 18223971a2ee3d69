#include "SharedTerminal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The waits this one knows, by process id, as kJoinedSignal's handler and main-line code (with
// that signal blocked) note them. A count past kMostKnown keeps no more: the end walks /proc.
struct KnownWaits {
    volatile sig_atomic_t count = 0;
    volatile sig_atomic_t pids[kMostKnown] = {};
} known;

void Remember(pid_t pid)
{
    for (int i = 0; i < known.count && i < kMostKnown; ++i)
        if (known.pids[i] == pid)
            return;
    if (known.count < kMostKnown)
        known.pids[known.count] = pid;
    if (known.count <= kMostKnown)
        known.count = known.count + 1;
}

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

// What makes a process a wait of this terminal: its process group, its controlling terminal
// and its program file.
struct WaitIdentity {
    long processGroup;
    long controllingTerminal;
    dev_t programDevice;
    ino_t programInode;
};

bool operator==(const WaitIdentity& a, const WaitIdentity& b)
{
    return a.processGroup == b.processGroup && a.controllingTerminal == b.controllingTerminal &&
           a.programDevice == b.programDevice && a.programInode == b.programInode;
}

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
    identity = {fields[1], fields[3], program.st_dev, program.st_ino};
    return true;
}

bool ReadOwnIdentity(WaitIdentity& ours)
{
    int self = open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool read = self >= 0 && ReadIdentity(self, ours);
    if (self >= 0)
        close(self);
    return read;
}

// The flags in the process's file-creation mask, the second line of its status.
unsigned PublishedFlags(int processDir)
{
    char status[256];
    const char* at = ReadProcFile(processDir, "status", status, sizeof status)
                         ? strstr(status, "\nUmask:\t")
                         : nullptr;
    if (at == nullptr)
        return 0;
    mode_t mask = 0;
    for (at += sizeof "\nUmask:\t" - 1; *at >= '0' && *at <= '7'; ++at)
        mask = mask * 8 + static_cast<mode_t>(*at - '0');
    return (mask & ~kClearedFlags) == kPublishedMark ? mask & kClearedFlags : 0;
}

// A process's /proc folder, opened once, so that its number cannot pass to another process
// while it is looked at; closed when it goes out of scope. -1 when it could not be opened.
class ProcessDir {
public:
    explicit ProcessDir(int fd)
        : fd_(fd)
    {
    }
    ~ProcessDir()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    ProcessDir(const ProcessDir&) = delete;
    ProcessDir& operator=(const ProcessDir&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool IsWait(const ProcessDir& process, const WaitIdentity& ours)
{
    WaitIdentity theirs{};
    return process.fd() >= 0 && ReadIdentity(process.fd(), theirs) && theirs == ours;
}

// The flags a process publishes if it is a wait of this terminal.
unsigned FlagsOfWait(const ProcessDir& process, const WaitIdentity& ours)
{
    return IsWait(process, ours) ? PublishedFlags(process.fd()) : 0;
}

// Joins the process if it is a wait of this terminal: tells it so, knows it from then on, and
// takes the flags it publishes.
unsigned JoinWait(const ProcessDir& process, pid_t pid, const WaitIdentity& ours)
{
    if (!IsWait(process, ours))
        return 0;
    syscall(SYS_pidfd_send_signal, process.fd(), kJoinedSignal, nullptr, 0);
    Remember(pid);
    return PublishedFlags(process.fd());
}

// A known wait's /proc folder, by a path made here: snprintf is not async-signal-safe.
int OpenProcessDir(pid_t pid)
{
    char path[32];
    char* at = path + sizeof path;
    *--at = '\0';
    for (; pid > 0 || at == path + sizeof path - 1; pid /= 10)
        *--at = static_cast<char>('0' + pid % 10);
    at -= sizeof "/proc/" - 1;
    memcpy(at, "/proc/", sizeof "/proc/" - 1);
    return open(at, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// Walks /proc, calling look(process, pid) for each process of our process group but this one,
// until look returns false. Asking the system for each process's group first is cheap and
// passes over nearly all others. In a /proc of another PID namespace it may pass over a wait
// too, but never takes a process for one: what /proc itself says decides.
template <typename Look>
void WalkProc(Look look)
{
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const pid_t group = getpgrp();  // as the system calls number it
    const pid_t self = getpid();
    alignas(DirectoryEntry) char entries[4096];
    long got = 0;
    bool more = true;
    while (proc >= 0 && more &&
           (got = syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
        for (long at = 0; more && at < got;) {
            unsigned short length = 0;
            memcpy(&length, entries + at + offsetof(DirectoryEntry, length), sizeof length);
            const char* name = entries + at + offsetof(DirectoryEntry, name);
            at += length;
            pid_t pid = PidNamed(name);
            if (pid > 0 && pid != self && getpgid(pid) == group)
                more = look(ProcessDir(openat(proc, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                            pid);
        }
    }
    if (proc >= 0)
        close(proc);
}

}  // namespace

void PublishSavedFlags(unsigned flags)
{
    umask(kPublishedMark | (flags & kClearedFlags));
}

unsigned JoinOtherWaits()
{
    WaitIdentity ours{};
    unsigned published = 0;
    if (ReadOwnIdentity(ours))
        WalkProc([&](const ProcessDir& process, pid_t pid) {
            published |= JoinWait(process, pid, ours);
            return true;  // every wait is told
        });
    return published;
}

void NoteJoined(int, siginfo_t* sender, void*)
{
    if (sender->si_code == SI_USER)
        Remember(sender->si_pid);
}

unsigned FlagsPublishedByOtherWaits(unsigned wanted)
{
    WaitIdentity ours{};
    if (known.count == 0 || !ReadOwnIdentity(ours))
        return 0;
    unsigned published = 0;
    if (known.count > kMostKnown) {
        WalkProc([&](const ProcessDir& process, pid_t) {
            published |= FlagsOfWait(process, ours);
            return (published & wanted) != wanted;
        });
        return published;
    }
    for (int i = 0; i < known.count && (published & wanted) != wanted; ++i)
        published |= FlagsOfWait(ProcessDir(OpenProcessDir(known.pids[i])), ours);
    return published;
}
