#include "SharedTerminal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Set once another wait shares the terminal: this one found it, or it told this one. Only then
// does a wait look through /proc as it ends.
volatile sig_atomic_t joined = 0;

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

// What makes a process a wait of this terminal: its controlling terminal (a terminal controls
// one session at most) and its program file.
struct WaitIdentity {
    long controllingTerminal;
    dev_t programDevice;
    ino_t programInode;
};

bool operator==(const WaitIdentity& a, const WaitIdentity& b)
{
    return a.controllingTerminal == b.controllingTerminal && a.programDevice == b.programDevice &&
           a.programInode == b.programInode;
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
    identity = {fields[3], program.st_dev, program.st_ino};
    return true;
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

// The flags that the waits of this terminal publish, until all of wanted are found; when
// joining, each of them is told so, and all are looked at. Each process is looked at through its
// own folder, opened once, so that its number cannot pass to another process in between.
//
// A wait holds the terminal only in its foreground process group, and this one, setting its
// mode in the foreground or ending there, is in that group too: asking the system for each
// process's group first is cheap and passes over nearly all others. In a /proc of another PID
// namespace it may pass over a wait too, but never takes a process for one: what /proc itself
// says decides.
unsigned FlagsPublishedByWaits(unsigned wanted, bool joining)
{
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int self = proc < 0 ? -1 : openat(proc, "self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    WaitIdentity ours{}, theirs{};
    bool described = self >= 0 && ReadIdentity(self, ours);
    if (self >= 0)
        close(self);
    const pid_t group = getpgrp();  // as the system calls number it
    unsigned published = 0;
    alignas(DirectoryEntry) char entries[4096];
    long got = 0;
    while (described && (joining || (published & wanted) != wanted) &&
           (got = syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            unsigned short length = 0;
            memcpy(&length, entries + at + offsetof(DirectoryEntry, length), sizeof length);
            const char* name = entries + at + offsetof(DirectoryEntry, name);
            at += length;
            pid_t pid = PidNamed(name);
            int processDir = pid > 0 && pid != getpid() && getpgid(pid) == group
                                 ? openat(proc, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : -1;
            if (processDir >= 0 && ReadIdentity(processDir, theirs) && theirs == ours) {
                if (joining) {
                    syscall(SYS_pidfd_send_signal, processDir, kJoinedSignal, nullptr, 0);
                    joined = 1;
                }
                published |= PublishedFlags(processDir);
            }
            if (processDir >= 0)
                close(processDir);
        }
    }
    if (proc >= 0)
        close(proc);
    return published;
}

}  // namespace

void PublishSavedFlags(unsigned flags)
{
    umask(kPublishedMark | (flags & kClearedFlags));
}

unsigned JoinOtherWaits()
{
    return FlagsPublishedByWaits(kClearedFlags, true);
}

void NoteJoined(int, siginfo_t* sender, void*)
{
    if (sender->si_code == SI_USER)
        joined = 1;
}

unsigned FlagsPublishedByOtherWaits(unsigned wanted)
{
    return joined ? FlagsPublishedByWaits(wanted, false) : 0;
}
