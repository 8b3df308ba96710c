// The plan of one game image: which package versions take part, in
// dependency order, and everything they contribute. ok exactly when errors
// is empty; fingerprint is the SHA-256 of the plan identity text.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

namespace KestruneV4 {

// Plain data that carries one plan from the resolver to install_plan, which runs its checks on the
// plan and then moves it into the runtime's state. Contributions carry the ids of the package, and
// mostly the feature, they come from, so a failed check can name its source. The package entries
// are bare pointers, so the catalog has to outlive a plan and its copies.
struct ModResolution {
    struct Write {
        struct Field {
            uint64_t offset = 0;
            ModBytes bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t address = 0;
        ModBytes expected;
        ModBytes replace;
        std::vector<Field> fields;
        std::string package_id;
        std::string feature_id;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        // Counts in 2352-byte sectors when target is disc_raw, otherwise in 2048-byte user data,
        // so 2048 is the start of sector 1 in the second view.
        uint64_t offset = 0;
        ModBytes payload;
        std::string sha256;
        // Digest of the stock bytes under the payload, over the payload's length; empty skips that
        // check.
        std::string expected_sha256;
        std::string package_id;
        std::string feature_id;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        // Must be above zero or installation refuses the plan; it also limits how much the decoder
        // may write.
        int64_t output_size = 0;
        std::string output_sha256;
        std::string package_id;
    };
    struct Plugin {
        std::string id;
        std::string package_id;
        std::string feature_id;
        bool local_view = false;
        bool input = false;
        bool host_output = false;
        bool host_only = false;
    };
    struct Resource {
        std::string package_id;
        std::string feature_id;
        std::string id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        // Shared, so copying a plan does not copy the resource's content.
        std::shared_ptr<const ModBytes> bytes;
    };
    struct ImplicitFeature {
        std::string package_id;
        std::string feature_id;
        std::string required_by_package_id;
        std::string required_by_feature_id;
    };
    struct Diagnostic {
        std::string message;
        std::string key;
        std::string package_id;
        std::string feature_id;
        std::string related_package_id;
        std::string related_feature_id;
    };

    bool ok = false;
    std::string fingerprint;
    std::vector<const ModPackage*> packages;  // into the catalog
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    ModSelectionMap selections;
    std::vector<std::string> errors;
};

}  // namespace KestruneV4
