#include "SharedMode.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct flock Bytes(short type, off_t first, off_t count)
{
    struct flock bytes {};
    bytes.l_type = type;
    bytes.l_whence = SEEK_SET;
    bytes.l_start = first;
    bytes.l_len = count;
    return bytes;
}

bool Lock(int device, short type, off_t first, off_t count)
{
    struct flock bytes = Bytes(type, first, count);
    return fcntl(device, F_SETLK, &bytes) == 0;
}

// Another user's process cannot even be looked at (its program is closed to us), and one in a
// PID namespace we cannot see into shows as pid 0: neither counts. The program's path is
// written by hand: snprintf's formatter would weigh more than the rest of the static program.
bool HeldByAWait(const struct flock& lock)
{
    if (lock.l_type != F_WRLCK || lock.l_len != 1 || lock.l_pid <= 0
        || getsid(lock.l_pid) != getsid(0) || (lock.l_start - kFirstAnnouncementByte) % 2 != 0)
        return false;
    // Written from the end backwards: "/exe", the digits, "/proc/".
    char path[32];
    char* start = path + sizeof path - sizeof "/exe";
    memcpy(start, "/exe", sizeof "/exe");
    for (pid_t rest = lock.l_pid; rest != 0; rest /= 10)
        *--start = static_cast<char>('0' + rest % 10);
    start -= 6;
    memcpy(start, "/proc/", 6);
    struct stat theirs {};
    struct stat ours {};
    return stat(start, &theirs) == 0 && stat("/proc/self/exe", &ours) == 0
        && theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
}

struct Range {
    off_t first;
    off_t end;
};

}  // namespace

bool AnnounceWaitFlags(int device, unsigned flags)
{
    // The byte of this wait's announcement, -1 for none. Each lock call walks the system's
    // list of the device's locks, so none is made that is not needed.
    static volatile sig_atomic_t announced = -1;
    off_t before = announced;
    off_t byte = -1;
    // A byte of someone else's in the way: the same flags in another row, far off, since who
    // holds a lock is told by the lock and not by its row.
    for (off_t row = getpid(), tries = 0; flags != 0 && byte < 0 && tries < 8;
         ++tries, row = (row + 1234567) % kRows)
        if (Lock(device, F_WRLCK, AnnouncementByte(static_cast<pid_t>(row), flags), 1))
            byte = AnnouncementByte(static_cast<pid_t>(row), flags);
    // The old announcement goes only after the new one is made: never a moment without.
    if (before >= 0 && before != byte)
        Lock(device, F_UNLCK, before, 1);
    announced = static_cast<sig_atomic_t>(byte);
    return byte >= 0 || flags == 0;
}

// The system shows one lock in the way of a probe, the earliest taken; the ranges on either
// side of it are looked at next, and what lies under it cannot be seen. A probe for a read
// lock finds only write locks: read locks (anyone who can read the terminal may hold them)
// cannot hide a wait. The looks are few, so that a pile of locks of someone else's costs a
// wait only as many walks of the system's list of them.
unsigned FlagsAnnouncedByOtherWaits(int device, unsigned wanted)
{
    constexpr int kMostLooks = 8;
    Range left[kMostLooks + 1] = {{kFirstAnnouncementByte, kAnnouncementBytesEnd}};
    int leftCount = 1;
    unsigned announced = 0;
    for (int look = 0; look < kMostLooks && leftCount > 0 && (announced & wanted) != wanted;
         ++look) {
        Range range = left[--leftCount];
        struct flock probe = Bytes(F_RDLCK, range.first, range.end - range.first);
        if (fcntl(device, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
            continue;
        if (probe.l_start >= range.first && probe.l_start < range.end && HeldByAWait(probe))
            announced |= static_cast<unsigned>((probe.l_start - kFirstAnnouncementByte)
                                               % kBytesPerRow / 2);
        off_t lockEnd = probe.l_len == 0 ? range.end : probe.l_start + probe.l_len;
        if (probe.l_start > range.first)
            left[leftCount++] = {range.first, probe.l_start};
        if (lockEnd < range.end)
            left[leftCount++] = {lockEnd, range.end};
    }
    return announced & kAllWaitFlags;
}
