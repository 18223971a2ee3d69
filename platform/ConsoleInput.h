// The console input device as the process frame opens and closes it around main: the console
// on Windows, the controlling terminal elsewhere; never standard input. Each platform's
// KeystrokeReader.cpp, which reads keys from it, gives these.
#pragma once

// Opens the device before main (a terminal in non-canonical mode while the job is in the
// foreground); without one every look for a key finds none.
void OpenConsoleInput();

// At exit: restores what was changed and closes the device.
void CloseConsoleInput();
