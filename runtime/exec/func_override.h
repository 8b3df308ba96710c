// Host replacements of guest functions, keyed by physical address.
#ifndef PSX_EXEC_FUNC_OVERRIDE_H
#define PSX_EXEC_FUNC_OVERRIDE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the table of host replacements: fill it with the add call, then install it, after which
// a matching dispatch runs the replacement.
struct CPUState;
// Returns nonzero when it handled the call, 0 to decline it.
typedef int (*FuncOverrideFn)(struct CPUState*);
typedef int (*FuncOverrideWrapper)(struct CPUState*, FuncOverrideFn, void*);

/* Results: 0 added, 1 table full, 2 bad argument, 3 address taken. */
int func_override_add_package_scoped(const char* name, uint32_t addr, FuncOverrideFn fn, const uint32_t* guards,
                                     uint32_t n, int32_t cycles, FuncOverrideWrapper wrapper, void* wrapper_ctx);
// Needed after adding entries; the add call does not set the hook itself.
void func_override_install(void);
uint32_t func_override_reset_package_armed(void);
int func_override_active(void);
int func_override_count(void);
int func_override_get_ex(int i, char* name, int size, uint32_t* phys, uint64_t* hits, uint64_t* misses,
                         uint32_t* guard_count, int32_t* cycles);

#ifdef __cplusplus
}
#endif

#endif
