// Shared objects the host builds on the player's machine (game modules and
// BIOS modules): the private cache folder they live in, the SHA-256 sidecar
// written beside each, the export check made on the file before it is
// loaded, and the load itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace codegen_host {

// Writes "<file>.sha256" holding the file's digest (64 hex digits, a line feed).
bool write_digest_sidecar(const std::string& file, std::string* error);

struct ElfExport {
    std::string name;
    bool found = false;
    bool is_function = false;
    uint32_t value32 = 0;  // for data exports: the first four bytes
};
// Looks the names up in the dynamic symbol table of an ELF64 shared object
// held in memory; false (with the reason) when the bytes are not one.
bool elf_read_exports(const std::vector<uint8_t>& bytes, std::vector<ElfExport>& exports, std::string* error);

// Opens a module for loading: every folder from the cache root down must be
// private (platform/private_dir.h), the
// file a regular file owned by this user whose digest equals its sidecar.
// On success `fd` is an open descriptor of exactly the checked bytes and
// `bytes` holds them; the caller loads through /proc/self/fd/<fd>.
bool open_verified_module(const std::string& path, const std::string& cache_root, int& fd, std::vector<uint8_t>& bytes,
                          std::string* reason);
// dlopen of a verified descriptor (RTLD_NOW | RTLD_LOCAL); null with reason.
void* dlopen_verified(int fd, std::string* reason);

// A data tag of what a module was built from, which the program's own
// inputs must equal: when it differs (or is missing) the module is out of
// date, not damaged.
struct ModuleInputTag {
    const char* symbol;
    uint32_t value;
    const char* what;  // the input it records, for the reason
};
// What a kind of module must export: two data tags (read from the file and
// compared before anything is loaded), the tags of its inputs and its
// functions.
struct ModuleExports {
    const char* kind;  // "game", "BIOS": named in the refusals
    const char* abi_symbol;
    uint32_t abi;
    const char* hash_symbol;
    uint32_t hash;
    std::vector<const char*> functions;
    std::vector<ModuleInputTag> inputs;
};
// The one way a module the host built is loaded: the file checks of
// open_verified_module, the exports and tags read from the bytes, and only
// then dlopen. A module refused here never had any of its code run
// (constructors included). Null with the reason; `stale`, when given,
// names the input tag that differs when that was the reason.
void* load_verified_module(const std::string& path, const std::string& cache_root, const ModuleExports& want,
                           std::string* reason, const ModuleInputTag** stale = nullptr);

}  // namespace codegen_host
