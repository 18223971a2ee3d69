#include "SharedMode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The start of a file of the process's /proc folder, as a string; false when it cannot be read.
bool ReadProcFile(int process, const char* file, char* text, size_t size)
{
    int fd = openat(process, file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got = read(fd, text, size - 1);
    close(fd);
    text[got > 0 ? got : 0] = '\0';
    return got > 0;
}

// What makes a process a wait of this terminal: its session and controlling terminal, from
// its stat, and its program file's device and inode. The session as /proc numbers it: a /proc
// of another PID namespace numbers processes otherwise than the system calls do (and in a PID
// namespace whose session leader is outside, every session is 0: the terminal tells them apart).
struct Process {
    long long ids[4] = {};
};

// The fields of stat follow the program's name, which may hold any byte, ")" too: they start
// after its last ") ", and the state letter. Another user's process cannot be looked at this
// way (its program is closed to us).
bool Describe(int process, Process& described)
{
    struct stat program {};
    char fieldsText[512];
    if (fstatat(process, "exe", &program, 0) != 0)
        return false;
    const char* at = ReadProcFile(process, "stat", fieldsText, sizeof fieldsText)
                       ? strrchr(fieldsText, ')') : nullptr;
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
    described = {{fields[2], fields[3], static_cast<long long>(program.st_dev),
                  static_cast<long long>(program.st_ino)}};
    return true;
}

// The flags in the process's file-creation mask, the second line of its status.
unsigned Announced(int process)
{
    char status[256];
    const char* at = ReadProcFile(process, "status", status, sizeof status)
                       ? strstr(status, "\nUmask:\t") : nullptr;
    if (at == nullptr)
        return 0;
    mode_t mask = 0;
    for (at += sizeof "\nUmask:\t" - 1; *at >= '0' && *at <= '7'; ++at)
        mask = mask * 8 + static_cast<mode_t>(*at - '0');
    return (mask & ~kAllWaitFlags) == kAnnouncing ? mask & kAllWaitFlags : 0;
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

void AnnounceWaitFlags(unsigned flags)
{
    umask(kAnnouncing | (flags & kAllWaitFlags));
}

// Asking the system for each process's session first is cheap and passes over nearly all of
// them. In a /proc of another PID namespace it may pass over a wait too, but never takes a
// process for one: what /proc itself says decides. Each process is looked at through its own
// folder, opened once, so that its number cannot pass to another process in between. This
// wait is found too, announcing what it holds already.
unsigned FlagsAnnouncedByOtherWaits(unsigned wanted)
{
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int self = proc < 0 ? -1 : openat(proc, "self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Process us;
    bool described = self >= 0 && Describe(self, us);
    if (self >= 0)
        close(self);
    const pid_t session = getsid(0);  // as the system calls number it
    unsigned announced = 0;
    alignas(DirectoryEntry) char entries[4096];
    long got = 0;
    while (described && (announced & wanted) != wanted
           && (got = syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            unsigned short length = 0;
            memcpy(&length, entries + at + offsetof(DirectoryEntry, length), sizeof length);
            const char* name = entries + at + offsetof(DirectoryEntry, name);
            at += length;
            pid_t pid = PidNamed(name);
            int process = pid > 0 && getsid(pid) == session
                            ? openat(proc, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            Process other;
            if (process >= 0 && Describe(process, other)
                && memcmp(other.ids, us.ids, sizeof us.ids) == 0)
                announced |= Announced(process);
            if (process >= 0)
                close(process);
        }
    }
    if (proc >= 0)
        close(proc);
    return announced;
}
