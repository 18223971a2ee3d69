// Reads the headers of a Windows program file (PE/COFF): the machine, the optional header's
// kind (PE32 or PE32+), the subsystem and the oldest version of it that may load the program,
// the DLL characteristics and the DLLs and functions it imports. Enough to check a build
// without running it; throws std::runtime_error for a file that is not a PE image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PeImage {
    std::uint16_t machine = 0;        // 0x14C i386, 0x8664 x86-64
    std::uint16_t optionalMagic = 0;  // 0x10B PE32, 0x20B PE32+
    std::uint16_t subsystem = 0;      // 2 GUI, 3 console
    // The oldest Windows NT version whose loader runs it, e.g. 4.0, or 5.2 (XP x64 Edition).
    std::uint16_t subsystemMajor = 0, subsystemMinor = 0;
    std::uint16_t dllCharacteristics = 0;  // 0x20 high-entropy ASLR, 0x40 ASLR, 0x100 DEP
    struct Import {
        std::string dll;                     // as the import table spells it
        std::vector<std::string> functions;  // imported by name (ordinals are left out)
    };
    std::vector<Import> imports;
};

PeImage ReadPeImage(const std::string& path);
