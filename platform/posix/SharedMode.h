// Waits sharing a terminal tell each other which of the wait's flags they will give back.
//
// Each wait announces its flags with a write lock on one byte of its own on the terminal's own
// device (TerminalDevice.h), the byte saying which flags. A lock counts only when its holder
// runs this same program in this same session; any other lock (the user's own program,
// another user's, the tty group's) tells nothing. The system drops a process's locks when it
// ends, however it ends, so nothing goes stale. No lock is ever waited for: a wait stopped
// anywhere holds up no other. Every function is async-signal-safe.
#pragma once

#include <sys/types.h>

// The flags the wait's mode clears, as bits of our own: ICANON, ECHO and IXON.
constexpr unsigned kCanonical = 1;
constexpr unsigned kEcho = 2;
constexpr unsigned kFlowControl = 4;
constexpr unsigned kAllWaitFlags = kCanonical | kEcho | kFlowControl;

// The layout of the announcements: rows of bytes, a wait's first choice the row of its process
// id, and in a row every other byte a set of flags, so that two announcements of one wait
// never touch and merge into one lock.
constexpr off_t kFirstAnnouncementByte = 0;
constexpr off_t kBytesPerRow = 2 * (kAllWaitFlags + 1);
constexpr off_t kRows = 1 << 22;  // the system's highest process id
constexpr off_t kAnnouncementBytesEnd = kFirstAnnouncementByte + kRows * kBytesPerRow;

constexpr off_t AnnouncementByte(pid_t row, unsigned flags)
{
    return kFirstAnnouncementByte + row * kBytesPerRow + 2 * static_cast<off_t>(flags);
}

// Announces these flags in place of any announced before (none: withdraws). False when locks
// of someone else's keep every byte tried, or the device is not open for writing: then no
// other wait learns of them.
bool AnnounceWaitFlags(int device, unsigned flags);

// The flags announced by other waits, as far as they can be seen in a few looks: a wait hidden
// behind a lock of someone else's is missed (then a flag is given back early, and the wait
// that still runs takes its mode again at its next poll). Stops looking once all of wanted
// are found.
unsigned FlagsAnnouncedByOtherWaits(int device, unsigned wanted);
