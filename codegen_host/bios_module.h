// The host side of BIOS modules: the tools that build one.
#pragma once
#include <string>

#include "psx_bios_module.h"

// <program folder>/overlay_toolchain: psx_codegen (the recompiler), the
// entry lists bios/<stem>.entries (at least one), the runtime headers under
// runtime/, and optionally compiler.txt naming the compiler; else the
// system's. Without entry lists the folder serves the overlay cache only.
struct BiosToolchainProbe {
    std::string folder, recompiler, compiler;
};
int probe_toolchain(const char* base, BiosToolchainProbe* probe);
int build_module(const BiosToolchainProbe& probe, const char* image, const char* stem, const char* model_id,
                 const char* dll, char* message, size_t capacity);
