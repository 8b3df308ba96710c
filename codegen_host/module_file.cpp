/*
 * Loads a host-built shared object only after the file on disk has passed its checks.
 * load_verified_module drives the path: open_verified_module opens the file once, reads it through
 * that descriptor and compares the SHA-256 with the sidecar that write_digest_sidecar produced;
 * elf_read_exports then reads symbols and tags from those same bytes, and dlopen_verified loads
 * through the same descriptor. Because the path is not opened a second time, a file swapped in
 * under that name after the open is not what gets loaded. The descriptor passes from function to
 * function, and load_verified_module closes it in the end.
 */
#include "codegen_host/module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codegen_host/codegen_host.h"
#include "platform/atomic_file.h"
#include "platform/private_dir.h"
#include "platform/regular_file.h"
#include "psx_checksum.h"

namespace codegen_host {

namespace {

// A game module is some tens of MiB; a file larger than 1 GiB is no module.
constexpr uint64_t kMaxModuleBytes = uint64_t(1) << 30;

// psx_sha256_hex fills 64 digits, and the 65th char holds the terminator that the conversion to
// std::string relies on.
std::string digest_hex(const std::vector<uint8_t>& bytes) {
    uint8_t d[32];
    char hex[65];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    psx_sha256_hex(d, hex);
    return hex;
}

}  // namespace

// Hashes the file as it stands on disk, so it has to run after the module is completely written.
// The line feed ends the one line that open_verified_module reads back and compares, digit for
// digit, with its own digest.
bool write_digest_sidecar(const std::string& file, std::string* error) {
    std::string bytes;
    if (!psx::read_regular_file(file, bytes, kMaxModuleBytes)) {
        if (error) *error = "cannot read " + file;
        return false;
    }
    const std::vector<uint8_t> b(bytes.begin(), bytes.end());
    return psx::atomic_write_file(file + ".sha256", digest_hex(b) + "\n", error);
}

// Returns true once a dynamic symbol table has been walked, even if some names were absent: those
// entries keep found == false, and the caller decides whether that matters. False means the bytes
// could not be read as an x86-64 shared object.
bool elf_read_exports(const std::vector<uint8_t>& b, std::vector<ElfExport>& exports, std::string* error) {
    auto bad = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (b.size() < sizeof(Elf64_Ehdr) || std::memcmp(b.data(), ELFMAG, SELFMAG) != 0) return bad("not an ELF file");
    Elf64_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_X86_64 ||
        eh.e_type != ET_DYN)
        return bad("not an x86-64 shared object");
    // The offset is tested before it is subtracted, so b.size() - e_shoff cannot wrap. The count
    // is widened to 64 bits before the multiplication.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff > b.size() ||
        uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > b.size() - eh.e_shoff)
        return bad("damaged section table");
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    std::memcpy(sh.data(), b.data() + eh.e_shoff, sh.size() * sizeof(Elf64_Shdr));
    // Written as two comparisons instead of off + len <= size, because a damaged header could make
    // that sum overflow and pass.
    auto in_file = [&](uint64_t off, uint64_t len) { return off <= b.size() && len <= b.size() - off; };
    for (const Elf64_Shdr& s : sh) {
        if (s.sh_type != SHT_DYNSYM) continue;
        // sh_link is the index of the string table that belongs to these symbols; it must be in
        // range before sh is indexed with it below.
        if (s.sh_link >= sh.size() || s.sh_entsize != sizeof(Elf64_Sym) || !in_file(s.sh_offset, s.sh_size))
            return bad("damaged symbol table");
        const Elf64_Shdr& str = sh[s.sh_link];
        if (!in_file(str.sh_offset, str.sh_size)) return bad("damaged string table");
        for (uint64_t k = 0; k < s.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            // Copied out, since nothing guarantees that the table is aligned for Elf64_Sym within
            // the byte buffer.
            std::memcpy(&sym, b.data() + s.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
            // Undefined symbols are imports, not exports. The name test also keeps the subtraction
            // for `max` from wrapping.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= str.sh_size) continue;
            const char* name = reinterpret_cast<const char*>(b.data() + str.sh_offset + sym.st_name);
            const size_t max = size_t(str.sh_size - sym.st_name);
            // No terminator before the end of the string table: comparing such a name would read
            // past it.
            if (strnlen(name, max) == max) continue;
            // No break on a match, so a name requested twice is filled in both entries.
            for (ElfExport& e : exports) {
                if (e.name != name) continue;
                e.found = true;
                e.is_function = ELF64_ST_TYPE(sym.st_info) == STT_FUNC;
                // Reserved section indexes such as SHN_ABS lie beyond the section table and have
                // no bytes to read; value32 then stays 0.
                if (!e.is_function && sym.st_shndx < sh.size()) {
                    const Elf64_Shdr& hold = sh[sym.st_shndx];
                    // Turns the symbol's address into a file offset: with sh_addr 0x4000,
                    // sh_offset 0x3000 and st_value 0x4010 the value sits at 0x3010. The next line
                    // discards a result that wrapped, and NOBITS sections, which occupy no space
                    // in the file.
                    const uint64_t off = hold.sh_offset + (sym.st_value - hold.sh_addr);
                    if (hold.sh_type != SHT_NOBITS && sym.st_value >= hold.sh_addr && in_file(off, 4))
                        std::memcpy(&e.value32, b.data() + off, 4);
                }
            }
        }
        return true;
    }
    return bad("no dynamic symbol table");
}

bool open_verified_module(const std::string& path, const std::string& cache_root, int& fd, std::vector<uint8_t>& bytes,
                          std::string* reason) {
    fd = -1;
    // Every folder from the cache root down to the file must be private.
    if (!psx::private_folder_chain(cache_root, parent_of(path), reason)) return false;
    psx::OpenedFile opened = psx::open_file(path, kMaxModuleBytes, psx::Links::Refuse);
    if (opened.status == psx::OpenedFile::Missing) {
        if (reason) *reason = "module file missing";
        return false;
    }
    struct stat st;
    // fstat works on the open descriptor, not the path, so owner, mode and size belong to the file
    // that is read below. 022 are the write bits of group and others.
    if (!opened || ::fstat(opened.fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0 ||
        st.st_size <= 0) {
        if (reason) *reason = "module is not a private regular file";
        return false;
    }
    // Ownership leaves `opened` here: each failing return below has to close h itself, and success
    // hands it to the caller through fd.
    const int h = opened.fd.release();
    bytes.assign(size_t(st.st_size), 0);
    size_t got = 0;
    while (got < bytes.size()) {
        // A read may return fewer bytes than asked for, hence the loop. pread leaves the
        // descriptor's file position where it was.
        const ssize_t n = ::pread(h, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got != bytes.size()) {
        ::close(h);
        if (reason) *reason = "cannot read the module";
        return false;
    }
    const std::string want = first_line_of(path + ".sha256", 64);
    if (want.size() != 64 || want != digest_hex(bytes)) {
        ::close(h);
        if (reason) *reason = want.empty() ? "module digest sidecar missing" : "module digest does not match its sidecar";
        return false;
    }
    fd = h;
    return true;
}

void* dlopen_verified(int fd, std::string* reason) {
    // The loader knows an object by the name it was opened under: a module
    // loaded earlier through a descriptor of the same number (closed since)
    // would be handed back in place of this one. Such a name is skipped by
    // loading through a higher copy of the descriptor.
    std::vector<int> copies;
    int at = fd;
    std::string proc = "/proc/self/fd/" + std::to_string(at);
    while (void* earlier = ::dlopen(proc.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(earlier);
        // F_DUPFD_CLOEXEC returns the lowest free number not below at + 1, so the search only
        // climbs. If 7 is a known name, the next try is 8 or higher.
        at = ::fcntl(fd, F_DUPFD_CLOEXEC, at + 1);
        if (at < 0) break;
        copies.push_back(at);
        proc = "/proc/self/fd/" + std::to_string(at);
    }
    void* h = at < 0 ? nullptr : ::dlopen(proc.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The copies can go once dlopen has returned, as a loaded object stays mapped without its
    // descriptor.
    for (int c : copies) ::close(c);
    if (!h && reason) {
        const char* e = at < 0 ? "no free descriptor" : ::dlerror();
        *reason = std::string("dlopen failed (") + (e ? e : "?") + ")";
    }
    return h;
}

void* load_verified_module(const std::string& path, const std::string& cache_root, const ModuleExports& want,
                           std::string* reason, const ModuleInputTag** stale) {
    if (stale) *stale = nullptr;
    int fd = -1;
    std::vector<uint8_t> bytes;
    if (!open_verified_module(path, cache_root, fd, bytes, reason)) return nullptr;
    // The order is fixed and the checks below index by it: 0 the ABI tag, 1 the hash tag, then the
    // functions, and from inputs_at on the input tags.
    std::vector<ElfExport> ex = {{want.abi_symbol}, {want.hash_symbol}};
    for (const char* f : want.functions) ex.push_back({f});
    const size_t inputs_at = ex.size();
    for (const ModuleInputTag& t : want.inputs) ex.push_back({t.symbol});
    std::string err;
    const std::string kind = want.kind;
    auto refuse = [&](const std::string& why) -> void* {
        ::close(fd);
        if (reason) *reason = why;
        return nullptr;
    };
    if (!elf_read_exports(bytes, ex, &err)) return refuse("not a " + kind + " module (" + err + ")");
    // Tags must be data and functions must be code. Input tags are left out of this test, because
    // a missing one means out of date and is reported through `stale`.
    bool complete = ex[0].found && ex[1].found && !ex[0].is_function && !ex[1].is_function;
    for (size_t i = 2; i < inputs_at; ++i) complete = complete && ex[i].found && ex[i].is_function;
    if (!complete) return refuse("not a " + kind + " module (exports missing)");
    char b[192];
    if (ex[0].value32 != want.abi) {
        std::snprintf(b, sizeof b, "ABI tag %08x != host %08x", ex[0].value32, want.abi);
        return refuse(b);
    }
    if (ex[1].value32 != want.hash) {
        std::snprintf(b, sizeof b, "codegen hash %08x != host %08x", ex[1].value32, want.hash);
        return refuse(b);
    }
    // A module built before it recorded an input is as out of date as one
    // that records another.
    for (size_t i = 0; i < want.inputs.size(); ++i) {
        const ElfExport& e = ex[inputs_at + i];
        const ModuleInputTag& t = want.inputs[i];
        if (e.found && !e.is_function && e.value32 == t.value) continue;
        // Points into want.inputs, so it is valid only as long as the caller's `want`.
        if (stale) *stale = &t;
        if (e.found)
            std::snprintf(b, sizeof b, "built from another %s (%08x, now %08x)", t.what, e.value32, t.value);
        else
            std::snprintf(b, sizeof b, "built before it recorded its %s", t.what);
        return refuse(b);
    }
    void* h = dlopen_verified(fd, reason);
    ::close(fd);
    return h;
}

}  // namespace codegen_host
