#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** The names of the functions in one ELF shared object, the hidden ones too, read from the
    file's own symbol table: dladdr knows only the exported ones, and a plug-in exports almost
    nothing. */
class ModuleSymbols
{
public:
    /** Reads the symbols of the file at this path; none when it cannot be read. */
    explicit ModuleSymbols(const std::string& path);

    /** The demangled name of the function holding this address of the file (a loaded module's
        address less its load bias); empty when no function holds it. */
    std::string nameAt(std::uint64_t fileAddress) const;

private:
    struct Function
    {
        std::uint64_t start;
        std::uint64_t size;
        std::string name;
    };

    std::vector<Function> functions; // by start
};
