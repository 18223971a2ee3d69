/*
 * Reads the whole file into memory and walks the PE layout by byte offsets: the DOS header's
 * pointer at 0x3C to the PE signature, then the COFF header, the optional header, the section
 * table and the import descriptors. Every read goes through Bytes, which checks bounds first, so a
 * short or corrupt file throws std::runtime_error rather than reading past the end. Import
 * addresses are RVAs, turned into file offsets through the section table by fileOffset.
 */
#include "PeImage.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data)
        : data_(std::move(data))
    {
    }

    std::uint32_t U16(std::size_t at) const
    {
        // Little-endian: bytes 4D 5A at offset 0 give 0x5A4D.
        Need(at, 2);
        return static_cast<std::uint32_t>(data_[at] | data_[at + 1] << 8);
    }
    // Both halves are checked by U16, so a read running past the end throws.
    std::uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }
    std::uint64_t U64(std::size_t at) const
    {
        return U32(at) | static_cast<std::uint64_t>(U32(at + 4)) << 32;
    }
    std::string String(std::size_t at) const
    {
        std::string text;
        // Each byte is checked before it is read, so a name with no NUL before the end of the file
        // throws.
        for (Need(at, 1); data_[at] != 0; Need(++at, 1))
            text += static_cast<char>(data_[at]);
        return text;
    }

private:
    void Need(std::size_t at, std::size_t count) const
    {
        if (at + count > data_.size())
            throw std::runtime_error("truncated PE image");
    }
    std::vector<unsigned char> data_;
};

struct Section {
    std::uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

}  // namespace

PeImage ReadPeImage(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    const Bytes bytes(std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {}));

    if (bytes.U16(0) != 0x5A4D)  // "MZ"
        throw std::runtime_error("no MZ header");
    // The DOS header's 32-bit offset of the PE signature.
    const std::size_t pe = bytes.U32(0x3C);
    if (bytes.U32(pe) != 0x00004550)  // "PE\0\0"
        throw std::runtime_error("no PE signature");

    PeImage image;
    image.machine = static_cast<std::uint16_t>(bytes.U16(pe + 4));
    // The 20-byte COFF header follows the 4-byte signature: machine at +4, section count at +6,
    // optional header size at +20, so the optional header starts at pe + 24.
    const std::uint32_t sectionCount = bytes.U16(pe + 6);
    const std::uint32_t optionalSize = bytes.U16(pe + 20);
    const std::size_t optional = pe + 24;
    image.optionalMagic = static_cast<std::uint16_t>(bytes.U16(optional));
    // These fields sit at the same offsets in PE32 and PE32+.
    image.subsystemMajor = static_cast<std::uint16_t>(bytes.U16(optional + 48));
    image.subsystemMinor = static_cast<std::uint16_t>(bytes.U16(optional + 50));
    image.subsystem = static_cast<std::uint16_t>(bytes.U16(optional + 68));
    image.dllCharacteristics = static_cast<std::uint16_t>(bytes.U16(optional + 70));
    // The data directories follow the fixed part, which PE32+ makes 16 bytes longer.
    const std::size_t directories = optional + (image.optionalMagic == 0x20B ? 112 : 96);
    // Each directory is 8 bytes (RVA, then size); 0 means the image has no import table.
    const std::uint32_t importRva = bytes.U32(directories + 8);  // directory 1: imports

    std::vector<Section> sections;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        // 40-byte section headers follow the optional header, sized by its own size field rather
        // than by its kind: virtual size at +8, address at +12, raw size at +16, raw offset at
        // +20.
        const std::size_t at = optional + optionalSize + 40 * i;
        sections.push_back(
            {bytes.U32(at + 12), bytes.U32(at + 8), bytes.U32(at + 20), bytes.U32(at + 16)});
    }
    auto fileOffset = [&](std::uint32_t rva) -> std::size_t {
        for (const Section& s : sections) {
            // The larger size lets an RVA in either span resolve. E.g. a section at 0x1000, raw
            // offset 0x400: RVA 0x1234 maps to 0x634.
            const std::uint32_t size = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
            if (rva >= s.virtualAddress && rva < s.virtualAddress + size)
                return rva - s.virtualAddress + s.rawOffset;
        }
        throw std::runtime_error("address outside every section");
    };

    if (importRva != 0) {
        // One 20-byte descriptor per DLL, its lookup table's address at offset 0 (0: use the
        // address table's at 16) and its name's at 12; a zero one ends the list. A lookup
        // entry is 4 bytes (PE32) or 8 (PE32+); its top bit marks an import by ordinal, else
        // its low 31 bits address a 2-byte hint and the function's name.
        const bool wide = image.optionalMagic == 0x20B;
        const std::size_t entrySize = wide ? 8 : 4;
        for (std::size_t at = fileOffset(importRva);; at += 20) {
            const std::uint32_t nameRva = bytes.U32(at + 12);
            if (nameRva == 0)
                break;
            PeImage::Import dll;
            dll.dll = bytes.String(fileOffset(nameRva));
            const std::uint32_t lookupRva = bytes.U32(at) != 0 ? bytes.U32(at) : bytes.U32(at + 16);
            for (std::size_t entry = fileOffset(lookupRva);; entry += entrySize) {
                const std::uint64_t value = wide ? bytes.U64(entry) : bytes.U32(entry);
                if (value == 0)
                    break;
                const bool byOrdinal = (value >> (wide ? 63 : 31)) != 0;
                if (!byOrdinal)
                    dll.functions.push_back(bytes.String(
                        fileOffset(static_cast<std::uint32_t>(value & 0x7FFFFFFF)) + 2));
            }
            // A DLL is listed even when it imports only by ordinal, with no functions.
            image.imports.push_back(dll);
        }
    }
    return image;
}
