// Included ahead of every source of the Windows program (CMakeLists.txt), so that printf is
// msvcrt's own, which writes the usage line in one write (doc/DEVELOPING.md says why).
#pragma once

#define __USE_MINGW_ANSI_STDIO 0
#include <stdio.h>
