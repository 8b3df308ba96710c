// The folder trees the programs remove, and what each may lose. A removal
// of a tree goes file by file: only what the program itself put there (the
// names below, and the names the tree's made-record lists) is removed; a
// file the player made read-only and any file the program did not make
// are kept with the folders that hold them, and the removal says once what
// it kept and where (docs/files.md, "Folders the programs remove").
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace psx {

enum class RemovedTree {
    LegacyModCatalog,    // mods/packages, once its versions moved
    ModVersion,          // mods/installed/<id>/<version>, removed by the player
    ModInstallStaging,   // mods/.staging/install-*, an install that failed
    BiosModuleWork,      // the BIOS module build's work folder
    GameModuleWork,      // the game module build's work folder
    GenerateWork,        // generated/.generate-*, the generator's output
    OverlayShardWork,    // <overlay cache>/<tag>/.build-*, one shard's build
    OverlayUnitsWork,    // <overlay cache>/<tag>/.units-*, a capture's units
    ToolchainStaging,    // <toolchains>/.staging-host-*, an unpacked pack
    ToolchainPack,       // <toolchains>/<tag>, a pack replaced or repaired
    ToolchainDownload,   // $TMPDIR/kestrune-tc-*, a downloaded pack
    ToolchainProbe,      // $TMPDIR/kestrune-tc-probe-*, the compiler's test
    ShardLoad,           // $TMPDIR/kestrune-shard-*, one shard's load link
};

struct RemovedTreeRow {
    RemovedTree tree;
    const char* key;    // "legacy-mod-catalog", as --list-removed-trees names it
    const char* name;   // "the earlier-layout mod folder"
    const char* where;  // "mods/packages"
    // The names the program writes there: patterns on the path below the
    // tree (fnmatch, '*' crossing '/'), space-separated; "*" for a tree the
    // player asked to remove whole when it has no made-record.
    const char* made;
};

// Every row, in the order above.
const std::vector<RemovedTreeRow>& removed_trees();
const RemovedTreeRow& removed_tree_row(RemovedTree tree);

// The rows as JSON, for --list-removed-trees: [{"tree","name","where","made"}].
std::string removed_trees_json();

// The made-record's name at the top of a tree: one path below the tree per
// line, each a file or folder the program put there itself.
inline constexpr const char* kMadeRecord = ".kestrune-made";

// Writes the made-record of tree: the names given (paths below it).
bool write_made_record(const std::filesystem::path& tree, const std::vector<std::string>& names,
                       std::string* why = nullptr);

// Writes the made-record of a tree the program has just filled itself (an
// unpacked archive in its private folder): every file and link below it.
bool record_tree_contents(const std::filesystem::path& tree, std::string* why = nullptr);

// What a removal kept: each path with why ("read-only", "not made by this
// program", or the system's text when it could not be removed).
struct KeptEntry {
    std::filesystem::path path;
    std::string why;
};

}  // namespace psx
