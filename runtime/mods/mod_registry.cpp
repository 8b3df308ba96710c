/*
 * Maps ids to the native code behind mods: media preparers, builtin resolvers and plugin
 * callbacks, each in its own process-wide table. Plugin code registers through the C entry points
 * at the end or the C++ functions, and the runtime later looks callbacks up by id and calls them.
 * Registrations are first come, first kept: a duplicate returns false and changes nothing. The
 * tables have no lock, so callers must not register and look up from different threads at once.
 * The audit compares the plugin table with the plugins that manifests on disk declare.
 */
#include "mods/mod_registry.h"

#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "psx_mod_plugin.h"
#include "platform/move_aside.h"

#include <set>

namespace KestruneV4 {
namespace {

// A function-local static is built on first use, so code registering from a static initialiser in
// another source file finds a constructed map. The other two tables rely on the same rule.
std::map<std::string, MediaPreparer>& preparers() {
    static std::map<std::string, MediaPreparer> m;
    return m;
}

std::map<std::string, ModBuiltinResolver>& resolvers() {
    static std::map<std::string, ModBuiltinResolver> m;
    return m;
}

// Everything one plugin id has registered. A null pointer or empty list means that kind was not
// registered; the single callbacks can be set once, while the lists grow with each accepted hook.
struct RegisteredPlugin {
    void (*savestate)() = nullptr;
    void (*activation)() = nullptr;
    void (*session_reset)() = nullptr;
    void (*vblank)() = nullptr;
    void (*pcm)(short*, unsigned) = nullptr;
    std::vector<ModFunctionEntryHook> function_entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    bool has_function_overrides = false;
};

std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> m;
    return m;
}

// The pointer stays valid while other ids are added, since map nodes do not move, but not past
// mod_clear_plugins_for_tests.
const RegisteredPlugin* find_plugin(const std::string& id) {
    const auto it = registered_plugins().find(id);
    return it == registered_plugins().end() ? nullptr : &it->second;
}

// The shared path of the single-callback registrations; the member pointer says which slot to
// fill. The id and callback are checked before the subscript, so a refused id leaves no empty
// record behind.
template <typename Callback>
bool register_callback(const std::string& id, Callback callback, Callback RegisteredPlugin::*field) {
    if (!valid_mod_id(id) || !callback) return false;
    RegisteredPlugin& p = registered_plugins()[id];
    if (p.*field) return false;
    p.*field = callback;
    return true;
}

// Drops the segment bits, so the KSEG0 address 0x80010000 and its KSEG1 mirror 0xA0010000 both
// become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// Word-aligned, below KSEG2 and, with the two low bits cleared, inside the
// largest guest RAM. Gives the stored (physical) address.
bool ram_hook_address(unsigned address, uint32_t& stored) {
    // Callers may use stored only after a true result, as a range failure has already written it.
    // 0x80012344 gives 0x00012344 and passes, while 0x80800000 gives 0x00800000, just past the 8
    // MiB limit.
    if ((address & 3u) || address >= 0xC0000000u) return false;
    stored = address & 0x1FFFFFFCu;
    return stored < 0x800000u;
}

// The top six bits of a MIPS word are its opcode. The ranges cover the CPU loads and stores, and
// the last two values are the coprocessor 2 load and store. 0x8C820000 has opcode 0x23, a load
// word, and passes.
bool load_or_store(unsigned word) {
    const unsigned op = word >> 26;
    return (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 || op == 0x3A;
}

// Leaves out has_function_overrides on purpose of its callers: mod_plugin_registered adds that
// flag itself, while mod_registered_plugin_ids goes without it.
bool has_any(const RegisteredPlugin& p) {
    return p.savestate || p.activation || p.session_reset || p.vblank || p.pcm || !p.function_entry_hooks.empty() ||
           !p.guest_functions.empty() || !p.instruction_hooks.empty();
}

}  // namespace

// The secondary callback may be empty, so whoever runs it must test it first, as prepare_resources
// does.
bool mod_register_media_preparer(const std::string& id, ModPrepareCallback primary, ModPrepareCallback secondary) {
    if (!valid_mod_id(id) || !primary || preparers().count(id)) return false;
    preparers()[id] = MediaPreparer{std::move(primary), std::move(secondary)};
    return true;
}

// The pointer refers to the table entry itself. Nothing in this file erases or replaces preparers,
// so it stays usable after later registrations.
const MediaPreparer* mod_find_media_preparer(const std::string& id) {
    const auto it = preparers().find(id);
    return it == preparers().end() ? nullptr : &it->second;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_mod_id(id) || !resolver || resolvers().count(id)) return false;
    resolvers()[id] = std::move(resolver);
    return true;
}

const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id) {
    const auto it = resolvers().find(id);
    return it == resolvers().end() ? nullptr : &it->second;
}

bool mod_register_activation_plugin(const std::string& id, void (*callback)()) {
    return register_callback(id, callback, &RegisteredPlugin::activation);
}
bool mod_register_session_reset_plugin(const std::string& id, void (*callback)()) {
    return register_callback(id, callback, &RegisteredPlugin::session_reset);
}
bool mod_register_vblank_plugin(const std::string& id, void (*callback)()) {
    return register_callback(id, callback, &RegisteredPlugin::vblank);
}
bool mod_register_pcm_plugin(const std::string& id, void (*callback)(short*, unsigned)) {
    return register_callback(id, callback, &RegisteredPlugin::pcm);
}
bool mod_register_savestate_plugin(const std::string& id, void (*callback)()) {
    return register_callback(id, callback, &RegisteredPlugin::savestate);
}

namespace {
// Shared by the entry and filter registrations, each of which passes null for the other callback.
// Duplicates are looked for within this id only, so two plugins may hook the same address.
bool add_entry_hook(const std::string& id, unsigned address, void (*entry)(CPUState*, unsigned),
                    int (*filter)(CPUState*, unsigned)) {
    if (!valid_mod_id(id) || (!entry && !filter) || address == 0) return false;
    RegisteredPlugin& p = registered_plugins()[id];
    // The comparison ignores the segment: 0x80010000 and 0xA0010000 differ only in bit 29, which
    // the mask removes, so they clash. The address is stored as given, unlike in the guest
    // function and instruction lists.
    for (const ModFunctionEntryHook& h : p.function_entry_hooks)
        if (((h.address ^ address) & kPhysMask) == 0) return false;
    p.function_entry_hooks.push_back(ModFunctionEntryHook{address, entry, filter});
    return true;
}
}  // namespace

bool mod_register_function_entry_plugin(const std::string& id, unsigned address, void (*entry)(CPUState*, unsigned)) {
    return entry && add_entry_hook(id, address, entry, nullptr);
}

// Filters sit in the same list as entry hooks, so one id cannot have both at one address.
bool mod_register_function_filter_plugin(const std::string& id, unsigned address, int (*filter)(CPUState*, unsigned)) {
    return filter && add_entry_hook(id, address, nullptr, filter);
}

bool mod_register_guest_function_plugin(const std::string& id, unsigned address, void (*entry)(CPUState*, unsigned)) {
    if (!valid_mod_id(id) || !entry) return false;
    // A window of the physical map where the console has neither memory nor
    // devices: the dispatcher hands such a pc to the mod runtime.
    const uint32_t phys = address & kPhysMask;
    // 0x8F000010 has the physical address 0x0F000010 and is accepted; 0x80010000 falls in RAM and
    // is refused.
    if (address >= 0xC0000000u || (address & 3u) || phys < 0x0F000000u || phys > 0x0FFFFFFFu) return false;
    // Searched across all plugins, not just this id, because a pc in the window can stand for one
    // guest function only. The stored addresses are already physical, so plain equality is enough.
    for (const auto& [other, record] : registered_plugins())
        for (const ModFunctionEntryHook& h : record.guest_functions)
            if (h.address == phys) return false;
    registered_plugins()[id].guest_functions.push_back(ModFunctionEntryHook{phys, entry, nullptr});
    return true;
}

bool mod_register_instruction_plugin(const std::string& id, unsigned address, unsigned expected_word,
                                     void (*callback)(CPUState*, unsigned)) {
    uint32_t stored = 0;
    if (!valid_mod_id(id) || !callback || !ram_hook_address(address, stored)) return false;
    RegisteredPlugin& p = registered_plugins()[id];
    // Any hook this id already has at the address blocks the new one, whatever word it expects.
    for (const ModInstructionHook& h : p.instruction_hooks)
        if (h.address == stored) return false;
    p.instruction_hooks.push_back(ModInstructionHook{stored, expected_word, callback, nullptr});
    return true;
}

bool mod_register_memory_address_plugin(const std::string& id, unsigned address, unsigned expected_word,
                                        unsigned (*callback)(const CPUState*, unsigned, unsigned, unsigned)) {
    // The hook concerns a memory address, so the word it expects has to be an instruction that
    // accesses memory.
    if (!load_or_store(expected_word)) return false;
    uint32_t stored = 0;
    if (!valid_mod_id(id) || !callback || !ram_hook_address(address, stored)) return false;
    RegisteredPlugin& p = registered_plugins()[id];
    // The expected word is part of the key here, so one id can cover several possible instructions
    // at the same address.
    for (const ModInstructionHook& h : p.instruction_hooks)
        if (h.address == stored && h.expected_word == expected_word && h.memory) return false;
    p.instruction_hooks.push_back(ModInstructionHook{stored, expected_word, nullptr, callback});
    return true;
}

// Records only the fact that the plugin has overrides; no callback is stored with it.
bool mod_register_function_override_marker(const std::string& id) {
    if (!valid_mod_id(id)) return false;
    RegisteredPlugin& p = registered_plugins()[id];
    if (p.has_function_overrides) return false;
    p.has_function_overrides = true;
    return true;
}

bool mod_plugin_registered(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p && (has_any(*p) || p->has_function_overrides);
}

// Ids come out in sorted order, as the map keeps them. A plugin that registered just the override
// marker is not listed.
std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, p] : registered_plugins())
        if (has_any(p)) ids.push_back(id);
    return ids;
}

// Null both for an unknown id and for a plugin without a PCM callback, so the caller must test the
// result.
void (*mod_pcm_callback(const std::string& id))(short*, unsigned) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->pcm : nullptr;
}

// Returns a copy, so the caller's list is unaffected by later registrations; an unknown id gives
// an empty one.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->function_entry_hooks : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->guest_functions : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->instruction_hooks : std::vector<ModInstructionHook>{};
}

// An unknown id or an unset callback is silently skipped, as in the two invokers below.
void mod_invoke_activation_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find_plugin(id); p && p->activation) p->activation();
}

void mod_invoke_vblank_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find_plugin(id); p && p->vblank) p->vblank();
}

void mod_invoke_savestate_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find_plugin(id); p && p->savestate) p->savestate();
}

// Goes through every plugin in the table in id order, with no regard to which ones are enabled.
void mod_reset_plugin_sessions() {
    for (const auto& [id, p] : registered_plugins())
        if (p.session_reset) p.session_reset();
}

// Clears plugin records only; media preparers and builtin resolvers stay registered.
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }

// Collects the plugin ids of all readable manifests under the roots, then lists registered ids
// that none of them declares. Problems go into errors and the audit carries on. A manifest that
// fails to read declares nothing, so its plugins can also turn up as undeclared.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& roots) {
    namespace fs = std::filesystem;
    ModPluginAudit audit;
    // A set, because several manifests, such as two versions of one package, may declare the same
    // plugin.
    std::set<std::string> declared;
    for (const fs::path& root : roots) {
        std::error_code ec;
        if (!fs::is_directory(fs::status(root, ec))) {
            audit.errors.push_back(root.string() + ": not a directory");
            continue;
        }
        fs::recursive_directory_iterator it(root, ec), end;
        // The error_code form of increment keeps a failing directory from throwing; the error ends
        // the walk of this root.
        for (; !ec && it != end; it.increment(ec)) {
            const bool regular = it->is_regular_file(ec);
            if (ec) break;
            if (it->path().filename() != "manifest.toml") continue;
            if (!regular) {
                // Something no manifest can be at the name: said, not passed over.
                const std::string kind = psx::not_a_file(it->path());
                audit.errors.push_back(it->path().string() + ": cannot be read (it is " +
                                       (kind.empty() ? std::string("a link to nothing") : kind) + ")");
                continue;
            }
            ModPackage package;
            std::string why;
            if (ModPackageManager::read_manifest(it->path(), package, &why)) {
                ++audit.manifests;
                for (const ModPlugin& p : package.plugins) declared.insert(p.id);
            } else {
                audit.errors.push_back(why);  // the reader's text names the manifest
            }
        }
        // Reports a walk that was cut short. Manifests read before that point still count, and the
        // next root is tried.
        if (ec) audit.errors.push_back(root.string() + ": " + ec.message());
    }
    audit.declared.assign(declared.begin(), declared.end());
    // Plugins with nothing but the override marker are missing from this list, so they are never
    // reported as undeclared.
    for (const std::string& id : mod_registered_plugin_ids())
        if (!declared.count(id)) audit.undeclared.push_back(id);
    return audit;
}

}  // namespace KestruneV4

// Entry points for plugin code.
namespace {
// Tests id before the call because converting a null pointer to std::string is undefined. The bool
// becomes 1 or 0 for C callers.
template <typename Callback>
int c_register(const char* id, Callback callback, bool (*reg)(const std::string&, Callback)) {
    return id && reg(id, callback) ? 1 : 0;
}
}  // namespace

extern "C" {
// The id text is copied into the table, so the caller's buffer may go away after the call. The
// function pointer is kept as it is and there is no unregister call, so the plugin's code must
// stay loaded.
int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void)) {
    return c_register(id, callback, &KestruneV4::mod_register_vblank_plugin);
}
int psx_mod_register_pcm_plugin(const char* id, void (*callback)(short*, unsigned)) {
    return c_register(id, callback, &KestruneV4::mod_register_pcm_plugin);
}
int psx_mod_register_activation_plugin(const char* id, void (*callback)(void)) {
    return c_register(id, callback, &KestruneV4::mod_register_activation_plugin);
}
int psx_mod_register_session_reset_plugin(const char* id, void (*callback)(void)) {
    return c_register(id, callback, &KestruneV4::mod_register_session_reset_plugin);
}
int psx_mod_register_savestate_plugin(const char* id, void (*callback)(void)) {
    return c_register(id, callback, &KestruneV4::mod_register_savestate_plugin);
}
}
