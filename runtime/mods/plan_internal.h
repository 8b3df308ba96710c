// Steps of resolve() kept in their own files: guarded writes from [[patch]]
// entries, and the final checks that give a plan its identity.
#pragma once
#include <string>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"

namespace KestruneV4 {

// Appends the writes of package P's selected [[patch]] entries (and an error
// per entry whose option value cannot be encoded).
void assemble_patch_writes(const ModPackage& package, const ModSelection& selection, ModResolution& plan);
// "main_exe:0x<a>-0x<a+1>" and the same for the disc views.
std::string byte_resource(ModPatchTarget target, uint64_t address);
// Collisions, de-duplication and, when nothing failed, the fingerprint.
void finish_plan(ModResolution& plan, const std::string& disc_sha256, const ModSelectionMap& effective);

}  // namespace KestruneV4
