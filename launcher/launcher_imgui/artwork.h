// Cover pictures of the chosen disc: the catalogue of a per-serial folder
// (front first), the gallery that loads them within a pixel budget, and the
// drawn placeholder when there is no picture at all.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_platform.h"

struct LauncherModel;

namespace launcher_artwork {

struct Catalog {
    std::vector<std::filesystem::path> files;
};

constexpr unsigned long long kPixelBudget = 33554432ull;  // 32 Mi pixels over all loaded covers
constexpr unsigned long long kMaxFileBytes = 33554432ull;

std::filesystem::path root(std::filesystem::path base);
std::filesystem::path folder(const std::filesystem::path& root, const std::string& key);
Catalog scan(const std::filesystem::path& root, const std::string& key);
// The catalogue the gallery shows: a file where the key's folder should be,
// and each cover that is no picture the launcher can read (readable: the
// decoder's check), are set aside (said once) and left out.
Catalog readable_covers(const std::filesystem::path& root, const std::string& key,
                        bool (*readable)(const std::filesystem::path&));
int rank(const std::filesystem::path& file);
bool valid_key(const std::string& key);

}  // namespace launcher_artwork

struct ArtworkGallery {
    std::string key;
    std::vector<std::filesystem::path> files;
    std::vector<LauncherTexture> textures;
    size_t current = 0;
    bool popup_open = false;

    void clear();
};

extern ArtworkGallery g_artwork;

// Loads the catalogue's pictures in order, keeping each that decodes and fits
// what is left of the budget; load and free are the texture calls (tests pass
// their own).
void artwork_load_within_budget(ArtworkGallery& gallery, LauncherTexture (*load)(const std::filesystem::path&),
                                void (*free_texture)(LauncherTexture*));
void draw_artwork_gallery(LauncherModel* model, float width, float height);
void hero_boxart_centered(float height, float width);
