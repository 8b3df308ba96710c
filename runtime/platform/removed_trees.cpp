/*
 * Keeps one fixed table of the folder trees the programs may remove and writes the made-record
 * that lists a tree's own contents. The lookup by tree and the JSON listing both read that table,
 * so a changed row shows in both. Recording a filled tree first gathers the names below it, then
 * hands them to the same writer that takes a caller's ready list.
 */
#include "platform/removed_trees.h"

#include "platform/atomic_file.h"
#include "platform/json_text.h"

namespace psx {

const std::vector<RemovedTreeRow>& removed_trees() {
    // A mod version's and a toolchain pack's files are listed in their
    // made-record (written as they were unpacked); the work folders hold the
    // names the program and its own tools write.
    static const std::vector<RemovedTreeRow> rows = {
        {RemovedTree::LegacyModCatalog, "legacy-mod-catalog", "the earlier-layout mod folder", "mods/packages", ""},
        {RemovedTree::ModVersion, "mod-version", "a removed package version", "mods/installed/<id>/<version>", "*"},
        {RemovedTree::ModInstallStaging, "mod-install-staging", "a failed install's staging folder", "mods/.staging/install-*", ""},
        {RemovedTree::BiosModuleWork, "bios-module-work", "the BIOS module build's work folder", "bios_modules/.build-*",
         "exports.cpp module.so *_functions*.cpp *_dispatch.cpp *_exports.cpp *.ranges"},
        {RemovedTree::GameModuleWork, "game-module-work", "the game module build's work folder", "<module folder>/.build-*",
         "module_exports.cpp module.so u*.o"},
        {RemovedTree::GenerateWork, "generate-work", "the generator's output folder", "generated/.generate-*",
         "boot.exe *.cpp *.h *.ranges *.json"},
        {RemovedTree::OverlayShardWork, "overlay-shard-work", "an overlay shard's build folder", "<overlay cache>/<tag>/.build-*",
         "shard* *.o *.so *.d *.ranges"},
        {RemovedTree::OverlayUnitsWork, "overlay-units-work", "an overlay capture's units folder", "<overlay cache>/<tag>/.units-*", "*.cap"},
        {RemovedTree::ToolchainStaging, "toolchain-staging", "a toolchain pack's staging folder", "<toolchains>/.staging-host-*", ""},
        {RemovedTree::ToolchainPack, "toolchain-pack", "a replaced toolchain pack", "<toolchains>/<tag>", "*"},
        {RemovedTree::ToolchainDownload, "toolchain-download", "a downloaded toolchain pack's folder", "$TMPDIR/kestrune-tc-*", "pack.zip"},
        {RemovedTree::ToolchainProbe, "toolchain-probe", "the compiler test's folder", "$TMPDIR/kestrune-tc-probe-*", "probe.cpp probe.so"},
        {RemovedTree::ShardLoad, "shard-load", "an overlay shard's load folder", "$TMPDIR/kestrune-shard-*", "*.so"},
    };
    return rows;
}

// Searches by the tree field, so a row's position does not matter to a match. A value without a
// row gets the first row, so a new enumerator needs its own row to be found.
const RemovedTreeRow& removed_tree_row(RemovedTree tree) {
    for (const RemovedTreeRow& r : removed_trees())
        if (r.tree == tree) return r;
    return removed_trees().front();
}

std::string removed_trees_json() {
    std::string out = "[";
    for (const RemovedTreeRow& r : removed_trees()) {
        // The text starts as "[", length 1, so the first row gets no comma and each later one
        // does.
        if (out.size() > 1) out += ",";
        out += "{\"tree\":" + json_quote(r.key) + ",\"name\":" + json_quote(r.name) + ",\"where\":" +
               json_quote(r.where) + ",\"made\":" + json_quote(r.made) + "}";
    }
    return out + "]";
}

bool write_made_record(const std::filesystem::path& tree, const std::vector<std::string>& names, std::string* why) {
    std::string text;
    // Each name ends in a newline, the last too: "a.cpp" and "sub/b.h" become "a.cpp\nsub/b.h\n".
    // No names give an empty record.
    for (const std::string& n : names) text += n + "\n";
    return atomic_write_file(tree / kMadeRecord, text, why);
}

bool record_tree_contents(const std::filesystem::path& tree, std::string* why) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // A failed open or step sets ec and ends the loop just as a finished walk does; only the check
    // after it tells them apart.
    for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // symlink_status looks at the link itself, so a link to a folder is not skipped as a
        // folder. Real folders get no line, so an empty one leaves no trace.
        if (fs::is_directory(it->symlink_status(e2))) continue;
        names.push_back(fs::relative(it->path(), tree, e2).string());
    }
    // A walk cut short writes no record, rather than one with only part of the names.
    if (ec) {
        if (why) *why = ec.message();
        return false;
    }
    return write_made_record(tree, names, why);
}

}  // namespace psx
