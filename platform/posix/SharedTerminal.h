// Waits sharing a terminal tell each other which saved flags they will restore.
//
// A wait publishes its saved flags in the one piece of state that only the process itself can
// change and that the system shows to other processes: its file-creation mask (Umask in
// /proc/PID/status), which the command has no other use for, since it creates no files. Nothing
// is kept in a file or a lock, so no other user, and no program short of one that takes hold of
// the wait itself (a debugger), can take, hide or forge what a wait publishes; the system drops
// it with the process, however it ends. Nothing is ever waited for: a wait stopped anywhere
// holds up no other.
//
// A wait alone never reads /proc. Only one that finds the terminal as another wait leaves it
// walks /proc for the waits of its process group and controlling terminal that run this same
// program file, and tells each that it joined them (kJoinedSignal). From then on both walk /proc
// again as they end, to leave the flags to a wait that still runs.
//
// Every function is async-signal-safe. Without /proc a wait learns of no other wait.
#pragma once

#include <csignal>
#include <sys/types.h>

#include "TerminalMode.h"

// A wait's file-creation mask is kPublishedMark with its saved flags. A mask without that mark
// (one inherited, before the process takes part) publishes nothing.
constexpr mode_t kPublishedMark = 0500;

// Sent by a wait to each wait it joins, through that process's own /proc folder. Ignored by
// default, so a wait found before it has set its handler is not ended by it; a window's
// change of size is sent by the system, not by a process, and is no joining. From another
// program it costs the wait one walk of /proc as it ends, and nothing else.
constexpr int kJoinedSignal = SIGWINCH;

// Publishes these flags in place of any published before (none: withdraws).
void PublishSavedFlags(unsigned flags);

// Walks /proc for the other waits of this terminal and tells each of them that this one joins
// them. The flags they publish.
unsigned JoinOtherWaits();

// kJoinedSignal's handler: notes that another wait joined this one.
void NoteJoined(int, siginfo_t* sender, void*);

// The flags published by the other waits of this terminal, looked for only once another wait
// has joined this one or this one joined others; none without. Stops looking once all of
// wanted are found.
unsigned FlagsPublishedByOtherWaits(unsigned wanted);
