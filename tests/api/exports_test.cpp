// What the shipped shared objects export: their defined dynamic symbols, read
// from the ELF file itself.
#include <cxxabi.h>
#include <elf.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// A name that is not a C++ mangled one makes the demangler report a non-zero status and comes back
// unchanged, so C symbols such as JNI_OnLoad can share a set with C++ functions.
std::string demangle(const std::string& name) {
    int status = 0;
    // With a null buffer the demangler allocates the text with malloc, so it is copied into a
    // string and then released with free, not delete.
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) return name;
    std::string out(text);
    free(text);
    return out;
}

// Names of the symbols a 64-bit ELF shared object defines in its dynamic
// symbol table (global or weak, any type), demangled. Sets *ok to false when
// the file is not such an object.
std::set<std::string> definedDynamicSymbols(const std::string& path, bool* ok) {
    *ok = false;
    std::set<std::string> names;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no bytes and ends here, with *ok still false.
    if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr eh;
    memcpy(&eh, bytes.data(), sizeof eh);
    // The section table is copied below as an array of Elf64_Shdr, so its entry size must match
    // and the whole table must lie inside the file.
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff + (uint64_t)eh.e_shnum * sizeof(Elf64_Shdr) > bytes.size())
        return names;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    memcpy(sections.data(), bytes.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& sh : sections) {
        // For a dynamic symbol table, sh_link is the index of the section that holds its names.
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strtab = sections[sh.sh_link];
        if (sh.sh_offset + sh.sh_size > bytes.size() || strtab.sh_offset + strtab.sh_size > bytes.size()) return names;
        for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            // Each entry is copied out, because an offset in the file need not be aligned for the
            // struct.
            memcpy(&sym, bytes.data() + sh.sh_offset + off, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            // SHN_UNDEF marks a symbol the object imports rather than defines; local symbols are
            // passed over too.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) || sym.st_name >= strtab.sh_size)
                continue;
            names.insert(demangle(bytes.data() + strtab.sh_offset + sym.st_name));
        }
        *ok = true;
    }
    return names;
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += "\n  " + n;
    return out;
}

}  // namespace

// Comparing whole sets fails on a missing function as well as on an extra one. C++ names encode
// their parameter types, so a changed signature fails too. The strings must be spelled as the
// demangler prints them, with struct tags and "char const*".
TEST(ExportsTest, LibraryDefinesTheEightInterfaceFunctionsOnly) {
    bool ok = false;
    const std::set<std::string> got = definedDynamicSymbols(QRN_SHARED_LIBRARY, &ok);
    ASSERT_TRUE(ok) << QRN_SHARED_LIBRARY << " is not a 64-bit ELF shared object with a dynamic symbol table";
    const std::set<std::string> want = {
        "QRNFaceBeautyInit(void**, int, char const*)",
        "QRNFaceBeautyUninit(void**)",
        "QRNFaceBeautySetLevel(void*, _tag_FbFeaturesLevel*)",
        "QRNFaceBeautyGetLevel(void*, _tag_FbFeaturesLevel*)",
        "QRNFaceBeautyProcess(void*, _tag_utils_IMAGEINFO*)",
        "QRNFaceBeautyProcessWithFaces(void*, _tag_utils_IMAGEINFO*, _tag_FaceList*)",
        "QRNFaceBeautyGetFacelist(void*, _tag_utils_IMAGEINFO*, _tag_FaceList*)",
        "QRNFaceBeautyGetFaceMask(void*, _tag_utils_IMAGEINFO*, _tag_utils_IMAGEINFO*)",
    };
    EXPECT_EQ(got, want) << "defined dynamic symbols:" << joined(got);
}

#ifdef QRN_JNI_LIBRARY
TEST(ExportsTest, JniGlueDefinesOnlyItsLoadHook) {
    bool ok = false;
    const std::set<std::string> got = definedDynamicSymbols(QRN_JNI_LIBRARY, &ok);
    ASSERT_TRUE(ok) << QRN_JNI_LIBRARY;
    EXPECT_EQ(got, std::set<std::string>{"JNI_OnLoad"}) << "defined dynamic symbols:" << joined(got);
}
#endif

// The version in the library's file name is the one initialisation logs.
TEST(ExportsTest, LoggedVersionIsTheLibraryVersion) {
    const std::string file = QRN_SHARED_LIBRARY;
    const std::string suffix = std::string(".so.") + QRN_PROJECT_VERSION;
    // The length test comes first, because the subtraction would wrap around for a name shorter
    // than the suffix.
    EXPECT_TRUE(file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
        << file;
    // The capture must exist before the engine does, since the version line is logged during
    // initialisation.
    LogCapture log;
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    EXPECT_EQ(log.count(std::string("QRNFaceBeautyInit 48 version ") + QRN_PROJECT_VERSION + "   "), 1);
}
