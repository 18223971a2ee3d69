// The command that the process and terminal tests run. ctest runs each test program once for
// every build of the command and names it in SNOOZLET_COMMAND: the program itself, or a script
// that runs it under qemu. When a build cannot be made or run here, SNOOZLET_COMMAND_MISSING
// says why instead, and every test of the run skips with that reason. Run by hand with neither
// set, the tests run this build's own command.
#pragma once

const char* CommandUnderTest();

// What runs the command in place of this machine (SNOOZLET_COMMAND_EMULATOR: "qemu's user
// mode"), empty when the machine runs it itself.
const char* EmulatorOfCommand();
