/*
 * Finds, loads and shows the cover pictures of the chosen disc. When the serial differs from the
 * gallery's key, drawing empties the gallery, catalogues the serial's folder and loads what fits
 * the pixel budget; later frames reuse those textures. With no cover loaded it shows g_boxart, and
 * without that a drawn placeholder. A click on the cover, or a request made through the registered
 * question, opens the enlarged view, which shares the current index with the panel.
 */
#include "launcher/launcher_imgui/artwork.h"

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/questions.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"
#include "platform/move_aside.h"

namespace fs = std::filesystem;

ArtworkGallery g_artwork;

namespace launcher_artwork {

namespace {

// Changes ASCII letters alone, so the result does not depend on the locale and "FRONT.PNG" is
// matched like "front.png".
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

}  // namespace

// The key becomes a folder name below the root. With slashes and a leading dot refused, "../x"
// cannot name a folder elsewhere.
bool valid_key(const std::string& key) {
    if (key.empty() || key.size() > 64 || key[0] == '.') return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

fs::path root(fs::path base) {
    base = base.lexically_normal();
    // A trailing slash leaves an empty filename. Dropping it makes "/opt/app/" and "/opt/app" both
    // give "/opt/app/artwork".
    if (base.filename().empty()) base = base.parent_path();
    return base / "artwork";
}

// An empty path means a refused key or a failed absolute(); callers test for it before touching
// the disk.
fs::path folder(const fs::path& r, const std::string& key) {
    if (!valid_key(key)) return {};
    std::error_code ec;
    const fs::path abs = fs::absolute(r / key, ec);
    return ec ? fs::path() : abs.lexically_normal();
}

// The lowest rank sorts first and the first match wins: "front_back.jpg" is 0, not 1.
int rank(const fs::path& file) {
    const std::string name = lower(file.filename().string());
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

Catalog scan(const fs::path& r, const std::string& key) {
    Catalog c;
    if (!valid_key(key)) return c;
    // Path and string work can throw. The handler then answers an empty catalogue, not an unsorted
    // or partly built one.
    try {
        const fs::path d = folder(r, key);
        if (d.empty()) return c;
        std::error_code ec;
        fs::directory_iterator it(d, fs::directory_options::skip_permission_denied, ec);
        if (ec) return c;
        // increment(ec) reports an error without throwing; a throw would reach the handler below
        // and lose the files already found.
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;  // a failure while walking keeps what was found so far
            std::error_code e2;
            // is_regular_file follows links, so a link to a picture would pass without the
            // separate symlink test.
            if (it->is_symlink(e2) || !it->is_regular_file(e2)) continue;
            const std::string ext = lower(it->path().extension().string());
            if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".tga") continue;
            const auto size = it->file_size(e2);
            // A file of exactly kMaxFileBytes is kept; one whose size cannot be read is left out.
            if (e2 || size > kMaxFileBytes) continue;
            c.files.push_back(it->path());
        }
        // Directory order is unspecified, so equal ranks are ordered by path: "z_front.png" (0)
        // comes before "a.png" and "b.png" (both 3).
        std::stable_sort(c.files.begin(), c.files.end(), [](const fs::path& a, const fs::path& b) {
            const int ra = rank(a), rb = rank(b);
            if (ra != rb) return ra < rb;
            return a.string() < b.string();
        });
    } catch (...) {
        c.files.clear();
    }
    return c;
}

Catalog readable_covers(const fs::path& r, const std::string& key, bool (*readable)(const fs::path&)) {
    const fs::path d = folder(r, key);
    std::error_code ec;
    if (!d.empty() && fs::is_regular_file(d, ec))
        psx::move_aside_unusable(d, psx::file_identity(d), "is a file where the folder of the disc's covers should be");
    Catalog c = scan(r, key);
    std::vector<fs::path> kept;
    for (const fs::path& f : c.files) {
        // The decoder is asked first. Only a file it rejects gets the permission test below, which
        // separates a file that cannot be opened from one with unusable content.
        if (readable(f)) {
            kept.push_back(f);
            continue;
        }
        // One the player cannot read (its permissions) is theirs to mend:
        // said, and left where it is.
        if (::access(f.c_str(), R_OK) != 0) {
            psx::report_unreadable(f, std::strerror(errno), "the other covers are shown");
            continue;
        }
        // A damaged or unfinished download: kept aside (under a name the
        // catalogue no longer lists), the other covers shown.
        psx::move_aside_unusable(f, psx::file_identity(f), "is no picture the launcher can read (PNG, JPEG or TGA)");
    }
    c.files = std::move(kept);
    return c;
}

}  // namespace launcher_artwork

// The textures are released before the list holding their handles is emptied. Clearing the key
// makes the next draw with a non-empty serial load again.
void ArtworkGallery::clear() {
    for (LauncherTexture& t : textures) launcher_texture_free(&t);
    textures.clear();
    std::vector<fs::path>().swap(files);
    key.clear();
    current = 0;
    popup_open = false;
}

// A picture that would exceed the budget is freed and skipped, but later ones are still tried.
// After 5000x5000 (25,000,000 pixels), 3000x3000 would make 34,000,000 and is dropped, while a
// following 2000x2000 fits at 29,000,000. Indices in textures therefore need not match those in
// files. The function appends, so the caller clears the gallery first.
void artwork_load_within_budget(ArtworkGallery& g, LauncherTexture (*load)(const fs::path&),
                                void (*free_texture)(LauncherTexture*)) {
    unsigned long long total = 0;
    for (const fs::path& f : g.files) {
        LauncherTexture t = load(f);
        // A zero name marks a failed load, which leaves nothing to free.
        if (t.gl_name == 0) continue;
        // Sizes are widened before multiplying so that a large picture cannot overflow int; a
        // negative side counts as zero pixels.
        const unsigned long long n =
            total + (unsigned long long)(t.width > 0 ? t.width : 0) * (unsigned long long)(t.height > 0 ? t.height : 0);
        if (n > launcher_artwork::kPixelBudget) {
            free_texture(&t);
            continue;
        }
        g.textures.push_back(t);
        total = n;
    }
}

namespace {

LauncherTexture load_gl(const fs::path& p) {
    LauncherTexture t{};
    launcher_texture_load(&t, p.string().c_str());
    return t;
}

// Scales by the smaller ratio to keep the picture's proportions, centres it across the box and
// returns whether it was clicked. A 600x900 cover in a 300x300 box becomes 200x300 and starts 50
// to the right.
bool cover_image(const LauncherTexture& t, float bw, float bh, const char* id) {
    ImVec2 size(0, 0);
    if (bw > 0 && bh > 0 && t.width > 0 && t.height > 0) {
        const float s = std::min(bw / float(t.width), bh / float(t.height));
        size = ImVec2(float(t.width) * s, float(t.height) * s);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (bw - size.x) * 0.5f);
    // ImGui asserts on an InvisibleButton with a zero side, so an empty picture ends here.
    if (size.x <= 0 || size.y <= 0) return false;
    // Drawn before the button, because the button moves the cursor this position is read from.
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.gl_name)),
                                         ImGui::GetCursorScreenPos(),
                                         ImVec2(ImGui::GetCursorScreenPos().x + size.x, ImGui::GetCursorScreenPos().y + size.y));
    return ImGui::InvisibleButton(id, size);
}

}  // namespace

// Draws the placeholder from theme colours, at most 0.72 times as wide as it is high. With height
// 400 and width 500 the card is 288 wide and shifted by 106 to the centre.
void hero_boxart_centered(float height, float width) {
    const LauncherTheme fallback = launcher_theme_by_name("psx");
    const LauncherTheme& th = g_th ? *g_th : fallback;
    const float W = std::min(width, 0.72f * height);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - W) * 0.5f);
    const ImVec2 p0 = ImGui::GetCursorScreenPos(), p1(p0.x + W, p0.y + height);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, theme_u32(th, kThPanelAlt), 6);
    dl->AddRect(p0, p1, theme_u32(th, kThBorder), 6, 0, 1);
    const ImVec2 c((p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f);
    const float lw = 0.52f * W, lh = 1.04f * lw;
    const ImVec2 L0(c.x - lw / 2, c.y - lh / 2), L1(c.x + lw / 2, c.y + lh / 2);
    dl->AddRectFilled(L0, L1, theme_u32(th, kThAccentDeep), 0.1f * lw);
    // Each tab is 0.12 wide, so the three span 0.20 to 0.80 of the label and sit symmetrically.
    for (float k : {0.20f, 0.44f, 0.68f}) {
        const ImVec2 a(L0.x + k * lw, L0.y - 0.05f * lh);
        dl->AddRectFilled(a, ImVec2(a.x + 0.12f * lw, a.y + 0.10f * lh), theme_u32(th, kThAccent), 0.03f * lw);
    }
    dl->AddRectFilled(ImVec2(L0.x + 0.16f * lw, L0.y + 0.30f * lh), ImVec2(L1.x - 0.16f * lw, L1.y - 0.16f * lh),
                      theme_u32(th, kThPanel), 0.04f * lw);
    // Draw-list calls do not advance the layout; this reserves the card's space for what follows.
    ImGui::Dummy(ImVec2(W, height));
}

namespace {

bool s_gallery_asked = false;  // a tool asked for the box; the game panel opens it

// The enlarged cover: Return and Escape close it, as its Close does.
PsxMenuSurface s_gallery = launcher_question(
    "launcher.cover_gallery", "box", [] { return "Return or Escape: Close"; },
    [](void* c, std::string*) {
        launcher_model_set_view(static_cast<LauncherModel*>(c), 0);
        // Only the request is noted here. ImGui needs OpenPopup and BeginPopupModal at the same ID
        // level, so draw_artwork_gallery does both.
        s_gallery_asked = true;
        return 1;
    },
    [](void*) { return s_gallery_asked || launcher_question_drawn(s_gallery) ? 1 : 0; }, "",
    [](void*, std::string* why) {
        if (!g_artwork.textures.empty() || g_boxart.gl_name) return 1;
        if (why) *why = "no cover picture to enlarge (artwork/<serial>/ or assets/img/boxart.tga)";
        return 0;
    });
// The constant exists for its initialiser, which registers the question during static
// initialisation.
[[maybe_unused]] const bool s_gallery_listed = psx_menu_register(&s_gallery);

}  // namespace

void draw_artwork_gallery(LauncherModel* m, float width, float height) {
    const std::string k = m->disc_serial;
    // The folder is read once per serial, not per frame; files added later show after the gallery
    // is cleared or the serial changes.
    if (k != g_artwork.key) {
        g_artwork.clear();
        g_artwork.key = k;
        const fs::path search = m->artwork_folder && *m->artwork_folder ? fs::path(m->artwork_folder)
                                                                          : launcher_artwork::root(asset(""));
        g_artwork.files = launcher_artwork::readable_covers(search, k, [](const fs::path& f) {
                              return launcher_image_readable(f.c_str());
                          }).files;
        artwork_load_within_budget(g_artwork, load_gl, launcher_texture_free);
    }
    const size_t N = g_artwork.textures.size();
    if (N == 0 && g_boxart.gl_name == 0) {
        s_gallery_asked = false;  // no picture to enlarge
        hero_boxart_centered(height, width);
        ImGui::TextDisabled("%s", launcher_i18n_text("No readable cover images in this folder."));
        return;
    }
    // The maximum with 1 also covers N == 0, where the index returns to 0 and g_boxart is shown.
    if (g_artwork.current >= std::max<size_t>(N, 1)) g_artwork.current = 0;
    const LauncherTexture& shown = N > 0 ? g_artwork.textures[g_artwork.current] : g_boxart;
    const float s = N >= 2 ? ImGui::GetFrameHeight() + 4 : 0;
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(start.x + s, start.y));
    // cover_image stands first because || would otherwise skip drawing the cover in the frame that
    // serves a request.
    if (cover_image(shown, std::max(width - 2 * s, 1.0f), height, "##enlarge_cover") || s_gallery_asked) {
        // BeginPopupModal closes a popup whose open flag is false, so the flag is set before
        // opening.
        g_artwork.popup_open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    s_gallery_asked = false;
    // Refers to the last item, the cover, so it must come before the arrow buttons.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Click to enlarge"));
    const float y1 = ImGui::GetCursorPosY();
    if (N >= 2) {
        ImGui::SetCursorPos(ImVec2(start.x, start.y + 0.5f * height));
        // Adding N first keeps the unsigned index from wrapping: from 0 with three covers, (0 + 3
        // - 1) % 3 gives 2, the last one.
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g_artwork.current = (g_artwork.current + N - 1) % N;
        ImGui::SetCursorPos(ImVec2(start.x + width - ImGui::GetFrameHeight(), start.y + 0.5f * height));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g_artwork.current = (g_artwork.current + 1) % N;
    }
    ImGui::SetCursorPos(ImVec2(start.x, y1));
    if (N >= 2) ImGui::TextDisabled("%u / %u", unsigned(g_artwork.current + 1), unsigned(N));

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Applied when the popup appears, so a size the player drags it to is kept while it is open.
    ImGui::SetNextWindowSize(ImVec2(0.8f * display.x, 0.85f * display.y), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal("Cover gallery", &g_artwork.popup_open, ImGuiWindowFlags_NoSavedSettings)) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const LauncherTexture& big = N > 0 ? g_artwork.textures[g_artwork.current] : g_boxart;
        // Three rows of height are held back so that the Close button fits below the picture.
        cover_image(big, avail.x, std::max(avail.y - 3 * ImGui::GetFrameHeightWithSpacing(), 1.0f), "##large_cover");
        const bool close = ImGui::Button(launcher_i18n_text("Close"));
        if (close || launcher_question_keys(s_gallery, true) != PSX_MENU_NONE) {
            g_artwork.popup_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}
