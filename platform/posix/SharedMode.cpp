#include "SharedMode.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// "/proc/<pid>/<file>", written by hand: snprintf's formatter would weigh more than the rest
// of the static program.
const char* ProcPath(char (&path)[64], const char* pid, const char* file)
{
    char* end = path;
    const char* parts[] = {"/proc/", pid, "/", file};
    for (const char* part : parts)
        for (; *part != '\0' && end < path + sizeof path - 1; ++part)
            *end++ = *part;
    *end = '\0';
    return path;
}

// The start of the file, as a string; false when it cannot be read.
bool ReadProcFile(const char* pid, const char* file, char* text, size_t size)
{
    char path[64];
    int fd = open(ProcPath(path, pid, file), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got = read(fd, text, size - 1);
    close(fd);
    text[got > 0 ? got : 0] = '\0';
    return got > 0;
}

// The process's session, from /proc/<pid>/stat rather than getsid: a /proc of another PID
// namespace numbers processes otherwise than the system calls do. The fields follow the
// program's name, which may hold any byte, ")" too: they start after its last ") ", and the
// state letter. -1 when it cannot be read.
long SessionOf(const char* pid)
{
    char fieldsText[512];
    const char* at = ReadProcFile(pid, "stat", fieldsText, sizeof fieldsText)
                       ? strrchr(fieldsText, ')') : nullptr;
    if (at == nullptr || strlen(at) < 4)
        return -1;
    at += 4;
    long fields[3] = {};  // parent, process group, session
    for (long& field : fields) {
        for (; *at >= '0' && *at <= '9'; ++at)
            field = field * 10 + (*at - '0');
        if (*at++ != ' ')
            return -1;
    }
    return fields[2];
}

// Another user's process cannot be looked at this way (its program is closed to us).
bool RunsProgram(const char* pid, const struct stat& program)
{
    char path[64];
    struct stat theirs {};
    return stat(ProcPath(path, pid, "exe"), &theirs) == 0 && theirs.st_dev == program.st_dev
        && theirs.st_ino == program.st_ino;
}

// The flags in the process's file-creation mask, the second line of its status.
unsigned Announced(const char* pid)
{
    char status[256];
    const char* at = ReadProcFile(pid, "status", status, sizeof status)
                       ? strstr(status, "\nUmask:\t") : nullptr;
    if (at == nullptr)
        return 0;
    mode_t mask = 0;
    for (at += sizeof "\nUmask:\t" - 1; *at >= '0' && *at <= '7'; ++at)
        mask = mask * 8 + static_cast<mode_t>(*at - '0');
    return (mask & ~kAllWaitFlags) == kAnnouncing ? mask & kAllWaitFlags : 0;
}

// The system's layout of what getdents64 gives, declared here since the C libraries disagree
// on theirs. A directory read with opendir would allocate, which a signal handler must not.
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
// them, and the program file over the rest but the waits. In a /proc of another PID namespace
// the first may pass over a wait too, but never takes a process for one: what /proc itself
// says decides. This wait is found too, announcing what it holds already.
unsigned FlagsAnnouncedByOtherWaits(unsigned wanted)
{
    struct stat program {};
    const long sessionInProc = SessionOf("self");  // as this /proc numbers it
    int proc = -1;
    if (sessionInProc < 0 || stat("/proc/self/exe", &program) != 0
        || (proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0)
        return 0;
    const pid_t session = getsid(0);  // as the system calls number it
    unsigned announced = 0;
    alignas(DirectoryEntry) char entries[4096];
    long got = 0;
    while ((announced & wanted) != wanted
           && (got = syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
            at += entry->length;
            pid_t pid = PidNamed(entry->name);
            if (pid > 0 && getsid(pid) == session && RunsProgram(entry->name, program)
                && SessionOf(entry->name) == sessionInProc)
                announced |= Announced(entry->name);
        }
    }
    close(proc);
    return announced;
}
