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

// The fields of a process's stat that tell where it stands.
struct StatFields {
    long parent;
    long processGroup;
    long session;
    long controllingTerminal;
};

// A process's stat, as a file of its folder or by a whole path (directory AT_FDCWD). The fields
// follow the program's name, which may hold any byte, ")" too: they start after its last ") ",
// and the state letter.
bool ReadStat(int directory, const char* path, StatFields& fields)
{
    char stat[512];
    const char* at = ReadProcFile(directory, path, stat, sizeof stat) ? strrchr(stat, ')')
                                                                      : nullptr;
    if (at == nullptr || strlen(at) < 4)
        return false;
    at += 4;
    long read[4] = {};
    for (long& field : read) {
        for (; *at >= '0' && *at <= '9'; ++at)
            field = field * 10 + (*at - '0');
        if (*at++ != ' ')
            return false;
    }
    fields = {read[0], read[1], read[2], read[3]};
    return true;
}

// Another user's process cannot be looked at this way (its program is closed to us).
bool ReadIdentity(int processDir, WaitIdentity& identity)
{
    struct stat program {};
    StatFields fields{};
    if (fstatat(processDir, "exe", &program, 0) != 0 || !ReadStat(processDir, "stat", fields))
        return false;
    identity = {fields.processGroup, fields.controllingTerminal, program.st_dev, program.st_ino};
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

// Joins the process if it is a wait of this terminal: tells it so, knows it from then on, and
// adds the flags it publishes to published. False for a process that is no wait.
bool JoinWait(const ProcessDir& process, pid_t pid, const WaitIdentity& ours, unsigned& published)
{
    if (!IsWait(process, ours))
        return false;
    syscall(SYS_pidfd_send_signal, process.fd(), kJoinedSignal, nullptr, 0);
    Remember(pid);
    published |= PublishedFlags(process.fd());
    return true;
}

// What a look for the waits of this terminal has found: the flags they publish. Our own identity
// is read at the first process of our group it comes to, so that a look that comes to none opens
// nothing of /proc.
struct Finding {
    WaitIdentity ours{};
    enum { kUnread, kRead, kUnreadable } own = kUnread;
    unsigned published = 0;
    unsigned wanted = kClearedFlags;  // a look that only reads stops once all are found
};

bool AllWantedFound(const Finding& finding)
{
    return (finding.published & finding.wanted) == finding.wanted;
}

bool OwnIdentityRead(Finding& finding)
{
    if (finding.own == Finding::kUnread)
        finding.own = ReadOwnIdentity(finding.ours) ? Finding::kRead : Finding::kUnreadable;
    return finding.own == Finding::kRead;
}

// What a look does at each process of our process group it comes to: true for a wait of this
// terminal. One function each, rather than a template, keeps one copy of each look in the program.
using LookAt = bool (*)(const ProcessDir& process, pid_t pid, Finding& finding);

bool Join(const ProcessDir& process, pid_t pid, Finding& finding)
{
    return OwnIdentityRead(finding) && JoinWait(process, pid, finding.ours, finding.published);
}

bool ReadWithoutJoining(const ProcessDir& process, pid_t, Finding& finding)
{
    if (!OwnIdentityRead(finding) || !IsWait(process, finding.ours))
        return false;
    finding.published |= PublishedFlags(process.fd());
    return true;
}

// A process id in decimal, written at the end of digits; paths are made here, since snprintf
// is not async-signal-safe.
const char* Decimal(pid_t pid, char (&digits)[16])
{
    char* at = digits + sizeof digits;
    *--at = '\0';
    for (; pid > 0 || at == digits + sizeof digits - 1; pid /= 10)
        *--at = static_cast<char>('0' + pid % 10);
    return at;
}

// The process id written at at, which is moved past its digits; 0 where none is written. An id
// stops growing at nine digits, more than any system gives, so it cannot overflow.
pid_t ReadPid(const char*& at)
{
    pid_t pid = 0;
    for (; *at >= '0' && *at <= '9' && pid < 100000000; ++at)
        pid = pid * 10 + (*at - '0');
    return pid;
}

// The path of a process's /proc folder, or of a file in it.
const char* ProcPath(pid_t pid, const char* file, char (&path)[64])
{
    char digits[16];
    strcpy(path, "/proc/");
    strcat(path, Decimal(pid, digits));
    return file != nullptr ? strcat(strcat(path, "/"), file) : path;
}

int OpenProcessDir(pid_t pid)
{
    char path[64];
    return open(ProcPath(pid, nullptr, path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// How much a joining wait looks at before it walks /proc instead: the processes whose children
// it lists, the bytes of each list (the system rereads a list from its start at each read, so
// a long one costs the square of its length), and the most recently started processes.
constexpr int kMostListed = 32;
constexpr size_t kListBytes = 2048;
constexpr pid_t kRecentProcesses = 128;

// The children of a process, those of its main thread (a shell or a script starts its programs
// from no other); all is false when some were not listed: the list is longer than kListBytes,
// or the system keeps none (Linux without CONFIG_PROC_CHILDREN).
struct Children {
    pid_t pids[kListBytes / 2];
    int count = 0;
    bool all = false;
};

void ListChildren(pid_t pid, Children& children)
{
    char digits[16];
    char task[32] = "task/";
    strcat(strcat(strcat(task, Decimal(pid, digits)), "/"), "children");
    char path[64];
    int fd = open(ProcPath(pid, task, path), O_RDONLY | O_CLOEXEC);
    char text[kListBytes + 1];
    const ssize_t got = fd >= 0 ? read(fd, text, kListBytes) : -1;
    char more = 0;
    children.all = got >= 0 && static_cast<size_t>(got) < kListBytes && read(fd, &more, 1) == 0;
    if (fd >= 0)
        close(fd);
    text[got > 0 ? got : 0] = '\0';
    // Each id is followed by a space: one that the list cut short is not taken.
    for (const char* at = text; *at != '\0'; ++at) {
        const pid_t child = ReadPid(at);
        if (*at == '\0')
            break;
        if (child > 0)
            children.pids[children.count++] = child;
    }
}

// The process id the system gave last, 0 when it cannot be read.
pid_t LastProcessStarted()
{
    char text[32];
    const char* at = text;
    return ReadProcFile(AT_FDCWD, "/proc/sys/kernel/ns_last_pid", text, sizeof text) ? ReadPid(at)
                                                                                     : 0;
}

bool Contains(const pid_t* pids, int count, pid_t pid)
{
    for (int i = 0; i < count; ++i)
        if (pids[i] == pid)
            return true;
    return false;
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
    const pid_t pid = ReadPid(name);
    return *name == '\0' ? pid : 0;
}

// Walks /proc, looking at each process of our process group but this one, as long as goOn,
// asked before each batch of entries, says. Asking the system for each process's group first is
// cheap and passes over nearly all others. In a /proc of another PID namespace it may pass over a
// wait too, but never takes a process for one: what /proc itself says decides.
void WalkProc(LookAt look, Finding& finding, bool (*goOn)(const Finding&))
{
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const pid_t group = getpgrp();  // as the system calls number it
    const pid_t self = getpid();
    alignas(DirectoryEntry) char entries[4096];
    long got = 0;
    while (proc >= 0 && goOn(finding) &&
           (got = syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            unsigned short length = 0;
            memcpy(&length, entries + at + offsetof(DirectoryEntry, length), sizeof length);
            const char* name = entries + at + offsetof(DirectoryEntry, name);
            at += length;
            pid_t pid = PidNamed(name);
            if (pid > 0 && pid != self && getpgid(pid) == group)
                look(ProcessDir(openat(proc, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)), pid,
                     finding);
        }
    }
    if (proc >= 0)
        close(proc);
}

// True when a signal other than kJoinedSignal waits, blocked, to be handled: Ctrl+C during a
// walk.
bool SignalWaiting()
{
    sigset_t waiting;
    if (sigpending(&waiting) != 0)
        return false;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        if (signalNumber != kJoinedSignal && sigismember(&waiting, signalNumber) == 1)
            return true;
    return false;
}

// Looks at each of the most recently started processes of our process group but this one: a
// wait that started just before this one, or in the same moment, is among them, whatever tree it
// is in.
void LookAtRecentProcesses(LookAt look, Finding& finding)
{
    const pid_t group = getpgrp();
    const pid_t self = getpid();
    const pid_t last = LastProcessStarted();
    for (pid_t pid = last; pid > 0 && pid > last - kRecentProcesses; --pid)
        if (pid != self && getpgid(pid) == group)
            look(ProcessDir(OpenProcessDir(pid)), pid, finding);
}

// Looks at the processes of our process group in the process tree, where the waits of one
// terminal are: they share its foreground process group, and each is a child of a process of
// that group or of one of this wait's own ancestors (a wait whose parent ended is a child of init
// or of the nearest subreaper, both ancestors). So the tree is looked at from this wait up to
// init, and down from each of those through the processes of the group, nearest first: this
// wait's children, its parent, its parent's children, and so on; a wait's children are not looked
// at. Whatever the number of processes elsewhere on the machine, this costs a few system calls
// for each process of the job and each ancestor, and one for each of their children. False when
// the tree was too large to look at whole.
bool LookAtProcessTree(LookAt look, Finding& finding)
{
    const pid_t group = getpgrp();
    const pid_t self = getpid();
    bool complete = true;
    pid_t listed[kMostListed] = {self};  // the processes whose children are looked at
    int count = 1;
    pid_t highest = self;  // the highest ancestor so far; 0 once init's parent is reached
    for (int i = 0; i < count; ++i) {
        if (listed[i] == highest) {
            char path[64];
            StatFields fields{};
            const bool read = ReadStat(AT_FDCWD, ProcPath(highest, "stat", path), fields);
            highest = read && count < kMostListed ? static_cast<pid_t>(fields.parent) : 0;
            complete = complete && read && (highest > 0 || fields.parent == 0);
            if (highest > 0) {
                listed[count++] = highest;
                if (getpgid(highest) == group)
                    look(ProcessDir(OpenProcessDir(highest)), highest, finding);
            }
        }
        Children children;
        ListChildren(listed[i], children);
        complete = complete && children.all;
        for (int n = 0; n < children.count; ++n) {
            const pid_t child = children.pids[n];
            if (child == self || getpgid(child) != group || Contains(listed, count, child))
                continue;
            if (look(ProcessDir(OpenProcessDir(child)), child, finding))
                continue;
            if (count < kMostListed)
                listed[count++] = child;  // a subshell or a script: its children may be waits
            else
                complete = false;
        }
    }
    return complete;
}

}  // namespace

void PublishSavedFlags(unsigned flags)
{
    umask(kPublishedMark | (flags & kClearedFlags));
}

// A wait found twice is joined twice, which changes nothing.
NearbyJoin JoinNearbyWaits()
{
    Finding finding;
    LookAtRecentProcesses(Join, finding);
    const bool complete = LookAtProcessTree(Join, finding);
    return {finding.published, complete};
}

// A wait alone is nearly always the only process of its group among the recent ones.
unsigned JoinWaitsStartedAlongside()
{
    Finding finding;
    LookAtRecentProcesses(Join, finding);
    return finding.published;
}

// Stops at a signal waiting to be handled: it ends or stops the wait, which is not to be held
// up by a walk that runs within its time (beside 10,000 processes of its own session a walk
// takes 15 to 25 ms).
unsigned JoinWaitsWalkingProc()
{
    Finding finding;
    WalkProc(Join, finding, [](const Finding&) { return !SignalWaiting(); });
    return finding.published;
}

void NoteJoined(int, siginfo_t* sender, void*)
{
    if (sender->si_code == SI_USER)
        Remember(sender->si_pid);
}

unsigned FlagsPublishedByOtherWaits(unsigned wanted)
{
    if (known.count == 0)
        return 0;
    Finding finding;
    finding.wanted = wanted;
    if (known.count > kMostKnown) {
        WalkProc(ReadWithoutJoining, finding, [](const Finding& f) { return !AllWantedFound(f); });
        return finding.published;
    }
    for (int i = 0; i < known.count && !AllWantedFound(finding); ++i)
        ReadWithoutJoining(ProcessDir(OpenProcessDir(known.pids[i])), known.pids[i], finding);
    // Joins that reach a wait together arrive as one signal, naming one of them: before it
    // restores flags, a wait looks around for waits it may not know.
    if (!AllWantedFound(finding)) {
        LookAtRecentProcesses(ReadWithoutJoining, finding);
        LookAtProcessTree(ReadWithoutJoining, finding);
    }
    return finding.published;
}
