// The dashboard and settings panels' rules that need no window: what the
// registry draws, the memory-card grid and names, the disc browse texts, the
// cover's room, the settings row widths, the BIOS and card pickers and the
// optimisation gate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/file_pickers.h"
#include "launcher/launcher_imgui/launcher_panels.h"
#include "launcher/launcher_imgui/panels.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_model.h"
#include "launcher_test_util.h"
#include "tests/support/launcher_state.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

LauncherModel* new_model() {
    auto* m = new LauncherModel;
    std::memset(m, 0, sizeof *m);
    m->profile = &kSystemProfilePsx;
    return m;
}

int accept_bios(const char*, RecompLauncherCBiosVerify* out) {
    out->ok = 1;
    return 1;
}

}  // namespace

TEST(PanelRegistry, RegistersTheDashboardAndSettingsPanelsThatDraw) {
    struct Row {
        const char* name;
        int page, column;
    } want[] = {{"game", 0, 0},  {"controller", 0, 1}, {"save", 0, 2},    {"video", 1, 0},
                {"audio", 1, 1}, {"input", 1, 1},      {"system", 1, 1}, {"hotkeys", 1, 2},
                {"controller_config", 2, 2}};
    ASSERT_EQ(launcher_panel_count(), int(sizeof want / sizeof want[0]));
    for (int i = 0; i < launcher_panel_count(); ++i) {
        const LauncherPanel& p = launcher_panels_all()[i];
        EXPECT_STREQ(p.name, want[i].name);
        EXPECT_EQ(p.page, want[i].page) << p.name;
        EXPECT_EQ(p.column, want[i].column) << p.name;
        EXPECT_NE(p.draw, nullptr) << p.name;
        EXPECT_EQ(launcher_panel_find(p.name), &p);
    }
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    // "game", "video" and "audio" apply to every game (even without a model).
    for (const char* n : {"game", "video", "audio"}) EXPECT_TRUE(launcher_panel_available(launcher_panel_find(n), nullptr));
    LauncherModel* m = new_model();
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("save"), m));
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("system"), m)) << "no BIOS choice offered";
    m->bios_selectable = true;
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("system"), m));
    // The multitap switches only exist for three or more players.
    m->player_count = 2;
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("input"), m));
    m->player_count = 3;
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("input"), m));
    for (const char* n : {"controller", "hotkeys", "controller_config"})
        EXPECT_TRUE(launcher_panel_available(launcher_panel_find(n), nullptr)) << n;
    delete m;
}

TEST(SavePanel, GridPlacesCellsByTheRoomThereIs) {
    struct Case {
        int slots;
        bool quick;
        float gap, avail;
        int cells, per_row;
        float cell_w;
    } cases[] = {
        {2, false, 8, 250, 2, 1, 250},   // narrow: one column of full-width cells
        {2, false, 8, 299, 2, 1, 299},
        {2, false, 8, 300, 2, 1, 300},
        {2, false, 8, 607, 2, 1, 300},
        {2, false, 8, 608, 2, 2, 300},   // both cards on one row
        {2, true, 8, 608, 3, 2, 300},    // quick mods wrap to the next row
        {2, true, 16, 932, 3, 3, 300},
        {1, false, 16, 900, 1, 1, 300},
        {5, false, 16, 900, 2, 2, 300},  // a profile without a usable count has two slots
        {0, true, 16, 200, 3, 1, 200},
    };
    for (const Case& c : cases) {
        const SaveGrid g = save_grid_layout(c.slots, c.quick, c.gap, c.avail);
        EXPECT_EQ(g.cells, c.cells) << c.avail;
        EXPECT_EQ(g.per_row, c.per_row) << c.avail;
        EXPECT_FLOAT_EQ(g.cell_w, c.cell_w) << c.avail;
    }
}

TEST(SavePanel, CardNamesAndBlockCounts) {
    struct Case {
        const char* path;
        int slot;
        const char* want;
    } cases[] = {
        {"/home/ann/cards/slot1.mcd", 0, "slot1.mcd"},
        {"C:\\cards\\old.mcr", 1, "old.mcr"},
        {"/home/ann/cards/", 0, "Memory Card 1"},
        {"", 1, "Memory Card 2"},
        {nullptr, 0, "Memory Card 1"},
        {"/c/a_very_long_memory_card_file_name_that_goes_on.mcd", 0, "a_very_long_memory_card_file_name_that_"},
    };
    for (const Case& c : cases) {
        char out[64];
        memcard_display_name(c.path, c.slot, out, sizeof out);
        EXPECT_STREQ(out, c.want) << (c.path ? c.path : "null");
    }
    EXPECT_EQ(memcard_used_blocks(0x7FFF), 15);
    EXPECT_EQ(memcard_used_blocks(0xFFFF), 15) << "bit 15 is no block";
    EXPECT_EQ(memcard_used_blocks(0x8000), 0);
    EXPECT_EQ(memcard_used_blocks(0x0005), 2);
}

// "Browse" offers the three card types, "New" the .mcd file it makes; each
// label names every type its filter lists, and "New" starts in the folder
// of the slot's card.
TEST(SavePanel, CardPickersLabelTheirPatternsAndReachTheModel) {
    psx_test::TempDir dir("card_pickers");
    LauncherModel* m = new_model();
    lm_copy(m->settings.memcard_path[1], sizeof m->settings.memcard_path[1], (dir.path / "cards" / "two.mcd").c_str());
    EXPECT_EQ(memcard_new_request(m, 1).start_path, (dir.path / "cards").string());
    EXPECT_EQ(memcard_new_request(m, 1).filter_label, "PS1 memory card (.mcd)");
    for (int kind = 0; kind < 2; ++kind) {
        const PickRequest r = kind == 0 ? memcard_browse_request(m, 1) : memcard_new_request(m, 1);
        EXPECT_EQ(r.filters, kind == 0 ? (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc"})
                                       : std::vector<std::string>{"*.mcd"})
            << r.title;
        for (const std::string& f : r.filters) {
            const std::string ext = f.substr(1);  // ".mcd"
            const bool named = r.filter_label.find(ext + " ") != std::string::npos ||
                               r.filter_label.find(ext + ")") != std::string::npos;
            EXPECT_TRUE(named) << r.filter_label << " lacks " << ext;
        }
    }
    EXPECT_EQ(memcard_new_request(m, 0).kind, save_file);
    EXPECT_EQ(memcard_browse_request(m, 0).kind, open_file);

    // "New" writes a blank card and makes it the slot's card; a cancel or
    // an existing file leaves the slot as it was.
    const fs::path card = dir.path / "new.mcd";
    setenv("RECOMP_UI_PICKER_ANSWER", card.c_str(), 1);
    ui_pick(m, memcard_new_request(m, 1));
    EXPECT_EQ(fs::file_size(card), 131072u);
    EXPECT_STREQ(m->settings.memcard_path[1], card.c_str());
    write(dir.path / "kept.mcd", "precious save");
    setenv("RECOMP_UI_PICKER_ANSWER", (dir.path / "kept.mcd").c_str(), 1);
    ui_pick(m, memcard_new_request(m, 1));
    EXPECT_EQ(read(dir.path / "kept.mcd"), "precious save");
    EXPECT_STREQ(m->settings.memcard_path[1], card.c_str());
    setenv("RECOMP_UI_PICKER_ANSWER", "cancel", 1);
    ui_pick(m, memcard_browse_request(m, 1));
    EXPECT_STREQ(m->settings.memcard_path[1], card.c_str());
    setenv("RECOMP_UI_PICKER_ANSWER", (dir.path / "kept.mcd").c_str(), 1);
    ui_pick(m, memcard_browse_request(m, 0));
    EXPECT_STREQ(m->settings.memcard_path[0], (dir.path / "kept.mcd").c_str());
    unsetenv("RECOMP_UI_PICKER_ANSWER");
    delete m;
}

TEST(GamePanel, BrowseTextsNameTheSelectedDiscOfASet) {
    static const RecompLauncherCDisc discs[] = {{1, nullptr, nullptr}, {2, nullptr, nullptr}};
    LauncherModel* m = new_model();
    m->media_word = "Disc";
    char label[48], title[64];
    game_browse_texts(m, label, sizeof label, title, sizeof title);
    EXPECT_STREQ(label, "Browse For Disc");
    EXPECT_STREQ(title, "Select Disc");
    m->disc_list = discs;
    m->disc_count = 2;
    m->disc_selected = 1;
    game_browse_texts(m, label, sizeof label, title, sizeof title);
    EXPECT_STREQ(label, "Browse For Disc 2");
    EXPECT_STREQ(title, "Select Disc 2");
    m->disc_count = 1;
    m->media_word = nullptr;
    game_browse_texts(m, label, sizeof label, title, sizeof title);
    EXPECT_STREQ(label, "Browse For ROM") << "one disc, and no media word";
    delete m;
}

TEST(GamePanel, CoverTakesTheRoomLeftAndIsCapped) {
    struct Case {
        float visible, pad;
        int discs;
        float error_h, want;
    } cases[] = {
        {900, 8, 1, 0, 368},          // tall: capped
        {500, 8, 1, 0, 500 - 16 - 372},
        {483, 8, 1, 0, 0},            // 95 left: no cover
        {484, 8, 1, 0, 96},
        {546, 8, 2, 0, 96},           // a disc set reserves the selector's room
        {545, 8, 2, 0, 0},
        {600, 8, 1, 40, 600 - 16 - 372 - 40},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(game_cover_height(c.visible, c.pad, c.discs, c.error_h), c.want) << c.visible;
}

TEST(SettingsRows, ControlWidthShrinksToTheRoomButNotUnder150) {
    struct Case {
        float widest, pad, arrow, avail, label, gap, want;
    } cases[] = {
        {60, 16, 0, 600, 80, 16, 150},                 // natural width under the minimum
        {200, 16, 30, 600, 80, 16, 262},               // natural: widest + padding + arrow
        {200, 16, 30, 300, 80, 16, 204},               // room after the label
        {200, 16, 30, 200, 80, 16, 150},               // never under 150
        {120, 16, 0, 120 + 32 + 80 + 16, 80, 16, 152}, // exactly room
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(settings_control_width(c.widest, c.pad, c.arrow, c.avail, c.label, c.gap), c.want) << c.avail;
}

TEST(SystemPanel, OptimisationNeedsADiscAndNoRunningJob) {
    psx_test::TempDir dir("pgo_gate");
    LauncherModel* m = new_model();
    EXPECT_STREQ(system_pgo_blocker(m), "Select a disc image first.");
    m->rom_chosen = true;
    lm_copy(m->rom_path, sizeof m->rom_path, (dir.path / "game.iso").c_str());
    lm_copy(m->rom_size_text, sizeof m->rom_size_text, "--");
    EXPECT_STREQ(system_pgo_blocker(m), "Select a disc image first.") << "an unreadable file";
    lm_copy(m->rom_size_text, sizeof m->rom_size_text, "1.00 MB (8 Mbit)");
    EXPECT_EQ(system_pgo_blocker(m), nullptr);
    m->job_running = true;
    EXPECT_STREQ(system_pgo_blocker(m), "A build job is already running.");
    delete m;
}

// The BIOS picker starts at the chosen BIOS, hands a pick to the BIOS
// check, and a cancel changes nothing.
TEST(SystemPanel, BiosPickerGoesThroughTheBiosCheck) {
    psx_test::TempDir dir("bios_picker");
    lm_set_program_folder_for_tests(dir.path.c_str());
    const fs::path bios = dir.path / "roms" / "mine.bin";
    write(bios, std::string(524288, '\0'));
    LauncherModel* m = new_model();
    m->bios_selectable = true;
    m->bios_verify_hook = accept_bios;
    setenv("RECOMP_UI_PICKER_ANSWER", "cancel", 1);
    request_bios_picker(m, nullptr);
    EXPECT_STREQ(m->settings.bios_path, "");
    setenv("RECOMP_UI_PICKER_ANSWER", bios.c_str(), 1);
    request_bios_picker(m, "");
    EXPECT_STREQ(m->settings.bios_path, bios.c_str());
    // A second pick of another file that the check refuses keeps the first.
    m->bios_verify_hook = [](const char*, RecompLauncherCBiosVerify* out) {
        out->ok = 0;
        std::snprintf(out->message, sizeof out->message, "%s", "Not a BIOS.");
        return 1;
    };
    write(dir.path / "other.bin", "x");
    setenv("RECOMP_UI_PICKER_ANSWER", (dir.path / "other.bin").c_str(), 1);
    request_bios_picker(m, "Select BIOS file");
    EXPECT_STREQ(m->settings.bios_path, bios.c_str());
    EXPECT_STREQ(m->bios_message, "Not a BIOS.");
    unsetenv("RECOMP_UI_PICKER_ANSWER");
    lm_set_program_folder_for_tests(nullptr);
    delete m;
}

// Several answers, one a line, answer the dialogs in turn; dialogs after
// the last are cancelled.
TEST(Pickers, StubAnswersTheDialogsInTurn) {
    setenv("RECOMP_UI_PICKER_ANSWER", "/a/disc.cue\ncancel\n/b/bios.bin", 1);
    char out[64];
    EXPECT_EQ(launcher_try_pick_file_in("t", nullptr, 0, nullptr, nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "/a/disc.cue");
    EXPECT_EQ(launcher_try_pick_save_file("t", nullptr, 0, nullptr, nullptr, out, sizeof out), 0);
    EXPECT_EQ(launcher_try_pick_folder_in("t", nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "/b/bios.bin");
    EXPECT_EQ(launcher_try_pick_file_in("t", nullptr, 0, nullptr, nullptr, out, sizeof out), 0);
    unsetenv("RECOMP_UI_PICKER_ANSWER");
}
