// The export-name walk of a loaded shard: its dynamic symbol table, read
// through the link map the dynamic loader keeps for it. Every defined
// function named "func_" and eight hexadecimal digits is one guest entry.
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include "overlay_internal.h"

namespace overlay {

namespace {

// Dynamic-section addresses are relocated in place by the dynamic loader on
// most targets; an address below the load base still needs it.
template <typename T>
const T* dyn_ptr(const link_map* lm, ElfW(Addr) v) {
    if (v < lm->l_addr) v += lm->l_addr;
    return reinterpret_cast<const T*>(v);
}

// Symbol count from DT_HASH (its chain count) or DT_GNU_HASH (past the
// highest bucket's chain end).
size_t symbol_count(const link_map* lm, const ElfW(Dyn)* hash, const ElfW(Dyn)* gnu) {
    if (hash) return dyn_ptr<uint32_t>(lm, hash->d_un.d_ptr)[1];
    if (!gnu) return 0;
    const uint32_t* g = dyn_ptr<uint32_t>(lm, gnu->d_un.d_ptr);
    const uint32_t nbuckets = g[0], symoffset = g[1], bloom = g[2];
    const uint32_t* buckets = g + 4 + bloom * (sizeof(ElfW(Addr)) / 4);
    const uint32_t* chains = buckets + nbuckets;
    uint32_t last = 0;
    for (uint32_t i = 0; i < nbuckets; ++i)
        if (buckets[i] > last) last = buckets[i];
    if (last < symoffset) return symoffset;
    while (!(chains[last - symoffset] & 1)) ++last;
    return last + 1;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool shard_exports(void* handle, std::vector<std::pair<uint32_t, void*>>& out) {
    out.clear();
    link_map* lm = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_ld) return false;
    const ElfW(Dyn) *symtab = nullptr, *strtab = nullptr, *hash = nullptr, *gnu = nullptr;
    for (const ElfW(Dyn)* d = lm->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_SYMTAB) symtab = d;
        else if (d->d_tag == DT_STRTAB) strtab = d;
        else if (d->d_tag == DT_HASH) hash = d;
        else if (d->d_tag == DT_GNU_HASH) gnu = d;
    }
    if (!symtab || !strtab || (!hash && !gnu)) return false;
    const ElfW(Sym)* syms = dyn_ptr<ElfW(Sym)>(lm, symtab->d_un.d_ptr);
    const char* names = dyn_ptr<char>(lm, strtab->d_un.d_ptr);
    const size_t n = symbol_count(lm, hash, gnu);
    for (size_t i = 0; i < n; ++i) {
        const ElfW(Sym)& s = syms[i];
        if (s.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(s.st_info) != STT_FUNC) continue;
        const char* name = names + s.st_name;
        if (std::strncmp(name, "func_", 5) != 0 || std::strlen(name) != 13) continue;
        uint32_t v = 0;
        bool hex = true;
        for (int k = 5; k < 13 && hex; ++k) {
            const int d = hex_digit(name[k]);
            hex = d >= 0;
            v = v << 4 | uint32_t(d < 0 ? 0 : d);
        }
        if (!hex || v == 0) continue;
        out.emplace_back(v, reinterpret_cast<void*>(lm->l_addr + s.st_value));
    }
    return true;
}

}  // namespace overlay
