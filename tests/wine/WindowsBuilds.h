// The Windows builds of the command that this build makes (tests/wine/CMakeLists.txt), the
// 32-bit one first: it is the command's own target. Every Windows test runs for each of them,
// and names itself after the build's architecture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>

#include "WineConfig.h"

struct WindowsBuild {
    const char* arch;             // i686 or x86_64, as in the names of the tests
    const char* directory;        // its build: snoozlet.exe, libsnoozlet_seconds.a
    const char* helpers;          // the test-only helper programs built for the same machine
    std::uint16_t machine;        // in the PE headers: 0x14C i386, 0x8664 AMD64
    std::uint16_t optionalMagic;  // 0x10B PE32, 0x20B PE32+
    const char* wineMissing;      // why Wine cannot run it here; empty: it can
};

inline const WindowsBuild kWindowsBuilds[] = {
    {"i686", SNOOZLET_WINDOWS_I686_DIR, SNOOZLET_WINDOWS_HELPERS_DIR "/i686", 0x14C, 0x10B,
     SNOOZLET_WINE_I686_MISSING},
    {"x86_64", SNOOZLET_WINDOWS_X86_64_DIR, SNOOZLET_WINDOWS_HELPERS_DIR "/x86_64", 0x8664, 0x20B,
     SNOOZLET_WINE_X86_64_MISSING},
};

inline void PrintTo(const WindowsBuild& build, std::ostream* out)
{
    *out << build.arch;
}

// Names the tests of a suite instantiated over the builds after the architecture.
struct ArchName {
    std::string operator()(const testing::TestParamInfo<WindowsBuild>& info) const
    {
        return info.param.arch;
    }
};

// Names the tests of a table crossed with the builds <arch>_<row>, so that every row of the
// 32-bit build comes first.
struct ArchAndRowName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<std::tuple<WindowsBuild, Row>>& info) const
    {
        return std::string(std::get<0>(info.param).arch) + "_" + std::get<1>(info.param).name;
    }
};
