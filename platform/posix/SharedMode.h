// Waits sharing a terminal tell each other which of the wait's flags they will give back.
//
// A wait announces its flags in the one piece of state that only the process itself can
// change and that the system shows to other processes: its file-creation mask (Umask in
// /proc/PID/status), which the command has no other use for, since it creates no files. Other
// waits find it among the processes in /proc of the same session and controlling terminal that
// run this same program file. Nothing is kept in a file or a lock, so no other user, and no
// program short of one that takes hold of the wait itself (a debugger), can take, hide or forge
// an announcement; the system drops it with the process, however it ends. Nothing is ever waited for: a wait stopped anywhere holds up no other.
// Every function is async-signal-safe. Without /proc a wait learns of no other wait.
#pragma once

#include <sys/types.h>

// The flags the wait's mode clears, as bits of our own: ICANON, ECHO and IXON.
constexpr unsigned kCanonical = 1;
constexpr unsigned kEcho = 2;
constexpr unsigned kFlowControl = 4;
constexpr unsigned kAllWaitFlags = kCanonical | kEcho | kFlowControl;

// A wait's file-creation mask is kAnnouncing with its flags. A mask without that mark (one
// inherited, before the process takes part) announces nothing.
constexpr mode_t kAnnouncing = 0500;

// Announces these flags in place of any announced before (none: withdraws).
void AnnounceWaitFlags(unsigned flags);

// The flags announced by the other waits of this terminal. Stops looking once all of wanted
// are found.
unsigned FlagsAnnouncedByOtherWaits(unsigned wanted);
