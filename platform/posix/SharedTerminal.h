// How waits sharing a terminal learn which saved flags the last of them restores. The words:
// - A wait publishes its saved flags by setting its file-creation mask to kPublishedMark with
//   the flags as the last digit; a mask without that mark publishes nothing.
// - A wait joins the others when it finds the terminal as another wait leaves it: it looks for
//   the waits of its terminal, takes the flags they publish and sends each kJoinedSignal. The
//   waits it found, and those whose signal it took, are the waits it knows.
//
// Gives: a join of the nearby waits at once, as the wait sets its mode, or of the waits started
// alongside it, and a walk of /proc where the process tree is too large to look at whole; the
// flags that the waits a wait knows still publish, looked at through their own /proc entries
// (and the nearby ones when those leave flags to restore; a walk of /proc past kMostKnown).
// Needs: /proc; without it a wait knows no other and acts alone. Never: keeps anything in a
// file or lock, waits for another process, or reads more of /proc, while it finds no other
// wait, than the id of the process started last. Every function is async-signal-safe.
// doc/DEVELOPING.md tells the design and the cost of each path.
#pragma once

#include <csignal>
#include <sys/types.h>

#include "TerminalFlags.h"

constexpr mode_t kPublishedMark = 0500;

// Ignored by default, so that a wait found before it has set its handler is not ended by it.
constexpr int kJoinedSignal = SIGWINCH;

// How many other waits a wait keeps by process id; past that it walks /proc as it ends.
constexpr int kMostKnown = 8;

// Publishes these flags (of kClearedFlags) in place of any published before; 0 withdraws.
void PublishSavedFlags(unsigned flags);

// What a join of the nearby waits found: the flags they publish, and whether it looked at the
// whole process tree (when not, a walk of /proc must follow).
struct NearbyJoin {
    unsigned published;
    bool complete;
};

// Joins the waits of this terminal among the most recently started processes and in the
// process tree: up from this wait to init, and down from each of those through the processes
// of its process group. A few system calls for each of those, whatever runs elsewhere.
NearbyJoin JoinNearbyWaits();

// Joins the waits of this terminal among the most recently started processes alone: the flags
// they publish.
unsigned JoinWaitsStartedAlongside();

// Joins every wait of this terminal, walking /proc once: the flags they publish.
unsigned JoinWaitsWalkingProc();

// kJoinedSignal's handler: a wait that sent it (si_code SI_USER) is known from now on; the
// system's own (a window's change of size) is not.
void NoteJoined(int, siginfo_t* sender, void*);

// The flags published by the waits this one knows, none when it knows none; stops looking once
// all of wanted are found. When those it knows leave some of wanted unpublished, it also looks
// at the nearby waits, as a join does, without joining them.
unsigned FlagsPublishedByOtherWaits(unsigned wanted);
