// The shared library's exported set: the public entry points with C linkage
// and nothing else. The names are read from the library's dynamic symbol
// table, and the entry points are bound by name as a host would bind them.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "NxPDF417Decode.h"

namespace {

// Both tests below use this one list, so a new entry point has to be added here or the exact
// comparison fails.
std::set<std::string> ExpectedExports() {
    std::set<std::string> names = {"NxPDF417DecodeInit", "NxPDF417Decode", "NxPDF417DecodeFree",
                                   "NxPDF417SetMessageHandler", "NxPDF417GetSymbolDetails",
                                   "NxPDF417DecodeGray"};
#if NX_LIBRARY_HAS_FILE_ENTRY
    // Expected only where the macro is nonzero; an undefined macro counts as 0 in the condition,
    // and an export of this name would then fail the comparison.
    names.insert("NxPDF417DecodeFromFile");
#endif
    return names;
}

// Names the sanitizer instrumentation adds to every object it builds.
bool InstrumentationName(const std::string &name) {
    for (const char *prefix : {"__asan", "___asan", "__odr_asan", "__ubsan", "__sanitizer", "__lsan"}) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. "___asan" needs its own entry because its third character is an underscore where
        // "__asan" has an "a".
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The defined global symbols of the dynamic symbol table of an ELF file of
// this program's word size; empty when the file cannot be read.
std::set<std::string> DefinedDynamicSymbols(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // The size is tested first so that the magic comparison and the header copy stay inside the
    // buffer. A file that did not open gives an empty buffer and leaves here too.
    if (file.size() < sizeof(ElfW(Ehdr)) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return names;
    ElfW(Ehdr) header;
    std::memcpy(&header, file.data(), sizeof header);
    // Headers are copied out because their offsets in the buffer need not be aligned. One that
    // runs past the end comes back zeroed, and its type 0 makes the loop below skip it.
    auto section = [&](size_t i) {
        ElfW(Shdr) s{};
        const size_t at = header.e_shoff + i * header.e_shentsize;
        if (at + sizeof s <= file.size()) std::memcpy(&s, file.data() + at, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const ElfW(Shdr) symbols = section(i);
        // The entry size divides the section size below, so zero must be ruled out first.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize == 0) continue;
        // For a dynamic symbol table, sh_link is the index of the section with its names.
        const ElfW(Shdr) strings = section(symbols.sh_link);
        for (size_t k = 0; k < symbols.sh_size / symbols.sh_entsize; ++k) {
            ElfW(Sym) sym;
            const size_t at = symbols.sh_offset + k * symbols.sh_entsize;
            if (at + sizeof sym > file.size()) break;
            std::memcpy(&sym, file.data() + at, sizeof sym);
            // The binding is the high four bits of st_info in both ELF classes, so the 64-bit
            // macro serves 32-bit files as well.
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are imports from other libraries, and local ones cannot be bound
            // from outside.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)) {
                continue;
            }
            const size_t nameAt = strings.sh_offset + sym.st_name;
            if (nameAt >= file.size()) continue;
            // The length is bounded by the rest of the file, in case no terminating zero follows.
            const std::string name(file.data() + nameAt, strnlen(file.data() + nameAt, file.size() - nameAt));
            if (!name.empty() && !InstrumentationName(name)) names.insert(name);
        }
    }
    return names;
}

}  // namespace

TEST(SharedLibrary, ExportsExactlyThePublicEntryPoints) {
    const std::set<std::string> exported = DefinedDynamicSymbols(NX_DECODER_LIBRARY);
    ASSERT_FALSE(exported.empty()) << "cannot read " << NX_DECODER_LIBRARY;
    EXPECT_EQ(exported, ExpectedExports());
}

TEST(SharedLibrary, HostBindsTheEntryPointsByName) {
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here
    // rather than at a later call.
    void *library = dlopen(NX_DECODER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string &name : ExpectedExports()) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    // These are plain unmangled names; a C++ function exported under its mangled name shows up in
    // the exact comparison instead.
    for (const char *internal : {"LocateSymbols", "CutOutSymbol", "DecodeSymbol", "ClampSearchRect",
                                 "ConvertToGrayPlane", "ShowErrorMessage", "WorkAlloc"}) {
        EXPECT_EQ(dlsym(library, internal), nullptr) << internal;
    }

    // The bound functions work on a caller's records.
    auto init = reinterpret_cast<NxDecodeResult *(*)(NxDecodeResult *)>(dlsym(library, "NxPDF417DecodeInit"));
    auto decode = reinterpret_cast<int32_t (*)(const NxImage *, NxDecodeParam *, NxDecodeResult *)>(
        dlsym(library, "NxPDF417Decode"));
    auto release = reinterpret_cast<void (*)(NxDecodeResult *)>(dlsym(library, "NxPDF417DecodeFree"));
    ASSERT_TRUE(init && decode && release);
    // At 24 bits, 32 pixels take 96 bytes a row, and 8 rows take 768. This depth needs no palette.
    std::vector<unsigned char> pixels(32 * 8 * 3, 255);
    NxImage image{32, 8, pixels.data(), nullptr, 24, 0};
    NxDecodeParam param{0, 0, 0, 0, 0};
    NxDecodeResult list;
    EXPECT_EQ(init(&list), &list);
    // The same param goes on to the next call, which fits its zero rectangle to the page: right
    // becomes 32 - 1 = 31.
    EXPECT_EQ(decode(&image, &param, nullptr), 770);
    EXPECT_EQ(decode(&image, &param, &list), 1);
    EXPECT_EQ(param.right, 31u);
    EXPECT_EQ(list.count, 0u);
    EXPECT_NE(list.items, nullptr);
    // This must come before dlclose, which may unmap the code that release points to.
    release(&list);
    EXPECT_EQ(list.items, nullptr);
    dlclose(library);
}
