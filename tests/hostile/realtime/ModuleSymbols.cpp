/*
 * Reads a whole ELF64 file into memory and collects its function symbols, each with its start
 * address, size and demangled name, sorted by start. nameAt then binary-searches that list for the
 * function covering a file-relative address. The full symbol table is used when it yields any
 * function; otherwise the exported dynamic table is used. Every read is bounds-checked against the
 * file. A file that cannot be read, or that is not 64-bit ELF, leaves the list empty, and nameAt
 * then always returns an empty string.
 */
#include "ModuleSymbols.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <memory>

namespace
{
std::string demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable != nullptr ? std::string(readable.get()) : std::string(name);
}

// The offset is compared with the size before subtracting, so the check cannot wrap; for a
// 100-byte file, offset 90 and a 64-byte T give 10 < 64 and false. memcpy also copies fields that
// are not aligned in the buffer.
template <typename T> bool readAt(const std::vector<char>& file, std::uint64_t offset, T& out)
{
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;

    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}
} // namespace

ModuleSymbols::ModuleSymbols(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened yields an empty vector, so the header read below fails.
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    Elf64_Ehdr header;
    // Only the ELF magic with the 64-bit class is accepted; a 32-bit file gives no symbols.
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return;

    // e_shnum of 0 gives no sections and so no functions; any header outside the file stops
    // parsing with none.
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::uint64_t i = 0; i < sections.size(); ++i)
        if (!readAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i]))
            return;

    // The full table when the file still has it, else the exported one.
    for (const auto type : {SHT_SYMTAB, SHT_DYNSYM})
    {
        for (const auto& table : sections)
        {
            // A symbol table's sh_link is the index of its string table; an index past the section
            // count is skipped.
            if (table.sh_type != (Elf64_Word)type || table.sh_link >= sections.size())
                continue;

            const auto& names = sections[table.sh_link];

            // Only whole entries are read; a partial entry at the end of the table is ignored.
            for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym))
            {
                Elf64_Sym symbol;
                if (!readAt(file, table.sh_offset + at, symbol))
                    break;

                // Undefined imports have value 0 and are skipped, as are names whose offset falls
                // outside the string table or the file.
                if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
                    symbol.st_name >= names.sh_size || names.sh_offset + symbol.st_name >= file.size())
                    continue;

                const auto* name = file.data() + names.sh_offset + symbol.st_name;
                // Bounded by the end of the file, so a name with no terminator stops at the last
                // byte.
                const auto length = strnlen(name, file.size() - (names.sh_offset + symbol.st_name));
                functions.push_back(
                    {symbol.st_value, symbol.st_size, demangle(std::string(name, length).c_str())});
            }
        }

        // Functions from every table of the current type accumulate; the dynamic table is read
        // only when the full tables gave none.
        if (!functions.empty())
            break;
    }

    std::sort(functions.begin(), functions.end(),
              [](const Function& a, const Function& b) { return a.start < b.start; });
}

std::string ModuleSymbols::nameAt(std::uint64_t fileAddress) const
{
    // upper_bound finds the first function starting after the address, so the one before it is the
    // last starting at or below it.
    const auto after =
        std::upper_bound(functions.begin(), functions.end(), fileAddress,
                         [](std::uint64_t address, const Function& f) { return address < f.start; });

    if (after == functions.begin())
        return {};

    // Several names may start where the address's function starts (aliases of one body).
    const auto start = std::prev(after)->start;

    // Walks back over every entry sharing that start; a size of 0 counts as 1 byte, so it matches
    // only its exact start. With start 0x1000 and size 0x40, 0x103f matches and 0x1040 does not.
    for (auto f = std::prev(after); f->start == start; --f)
    {
        if (fileAddress < f->start + std::max<std::uint64_t>(f->size, 1))
            return f->name;

        if (f == functions.begin())
            break;
    }

    // An address past the end of the nearest functions, such as padding between them, has no name.
    return {};
}
