// Installs a host body over a guest function the way the mod runtime arms a
// plugin's override: a package entry behind a scoped wrapper (here one that
// only forwards to the body).
#pragma once
#include <stdint.h>

#include "exec/func_override.h"

namespace override_test {

inline int forward(struct CPUState* ctx, FuncOverrideFn fn, void*) { return fn(ctx); }

inline int add(const char* name, uint32_t addr, FuncOverrideFn fn, int32_t cycles, const uint32_t* guards = nullptr,
               uint32_t n = 0) {
    static int scope;
    return func_override_add_package_scoped(name, addr, fn, guards, n, cycles, forward, &scope);
}

}  // namespace override_test
