/*
 * Drives the runtime menu with input codes and direct calls, and checks the rows it shows and the
 * values it stores. Menu connects an Owner to the menu through C callbacks: the menu reads and
 * writes values by item id, and the tests then look at the Owner's maps and counters. The
 * RuntimeUiStandard tests build their menu from a bit mask instead of a list of items. A standing
 * question ages by frames in the software renderer and by seconds in the ImGui one, so the test of
 * the latter sets up an ImGui context of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>

#include "recomp_runtime_ui.h"

namespace {

// The owner of a test menu: values by id, a disabled set, counters.
struct Owner {
    std::map<std::string, int> values;
    std::map<std::string, std::string> texts;
    std::vector<std::string> disabled;
    int changed = 0, opens = 0, closes = 0, actions = 0;
};

int get_value(void* u, const RecompRuntimeUiItem* it, int* out) {
    auto* o = static_cast<Owner*>(u);
    auto f = o->values.find(it->id);
    // An id without an entry reports a failed read. Tests clear the map to make a value unreadable
    // on purpose.
    if (f == o->values.end()) return 0;
    *out = f->second;
    return 1;
}
int set_value(void* u, const RecompRuntimeUiItem* it, int v) {
    static_cast<Owner*>(u)->values[it->id] = v;
    return 1;
}
// The comma operator counts the call and still returns 1 for success.
int action(void* u, const RecompRuntimeUiItem*) { return ++static_cast<Owner*>(u)->actions, 1; }
// Searches the list at each call, so a test can disable rows while the menu is open.
int enabled(void* u, const RecompRuntimeUiItem* it) {
    for (auto& d : static_cast<Owner*>(u)->disabled)
        if (d == it->id) return 0;
    return 1;
}
void changed(void* u) { ++static_cast<Owner*>(u)->changed; }
void open_changed(void* u, int open) { ++(open ? static_cast<Owner*>(u)->opens : static_cast<Owner*>(u)->closes); }
int get_text(void* u, const RecompRuntimeUiItem* it, char* buf, size_t size) {
    // operator[] adds an empty text for an id not seen yet, so a text read succeeds for any item.
    auto& t = static_cast<Owner*>(u)->texts[it->id];
    std::snprintf(buf, size, "%s", t.c_str());
    return 1;
}
int set_text(void* u, const RecompRuntimeUiItem* it, const char* text) {
    static_cast<Owner*>(u)->texts[it->id] = text;
    return 1;
}

// The id doubles as the label, so tests can recognise a row by its id. The kinds used are 0
// toggle, 1 integer, 2 choice, 3 action and 4 text.
RecompRuntimeUiItem item(const char* id, const char* section, uint32_t kind, int min = 0, int max = 1, int step = 1) {
    RecompRuntimeUiItem it{};
    it.id = id;
    it.section = section;
    it.label = id;
    it.kind = kind;
    it.min = min;
    it.max = max;
    it.step = step;
    return it;
}

// Owns one menu together with what it points at. The descriptor gets raw pointers into items and
// owner; as members they outlive the destructor's body, which destroys the menu first.
struct Menu {
    Owner owner;
    std::vector<RecompRuntimeUiItem> items;
    RecompRuntimeUi* ui = nullptr;
    explicit Menu(std::vector<RecompRuntimeUiItem> list, uint8_t flags = 0) : items(std::move(list)) {
        RecompRuntimeUiDesc d{};
        d.title = "Test";
        d.items = items.data();
        d.item_count = items.size();
        d.user = &owner;
        d.get_value = get_value;
        d.set_value = set_value;
        d.action = action;
        d.enabled = enabled;
        d.changed = changed;
        d.open_changed = open_changed;
        d.get_text = get_text;
        d.set_text = set_text;
        d.flags = flags;
        ui = recomp_runtime_ui_create(&d);
    }
    ~Menu() { recomp_runtime_ui_destroy(ui); }
    // Sends a press, never a release. Where tests write codes as plain numbers, 0 opens a closed
    // menu, 1 is back, 4 left, 5 right and 6 accept.
    void in(int code, int repeat = 0) { recomp_runtime_ui_handle_input(ui, code, 1, repeat); }
    std::string row_label(uint64_t i) {
        RecompRuntimeUiRow r;
        return recomp_runtime_ui_view_row(ui, i, &r) ? r.label : "<none>";
    }
    std::string row_value(uint64_t i) {
        RecompRuntimeUiRow r;
        return recomp_runtime_ui_view_row(ui, i, &r) ? r.value : "<none>";
    }
};

TEST(RuntimeUiModel, SectionsFoldersAndInvalidPaths) {
    // The paths of bad and bad2 have an empty part, so neither gets a row or a section. The item
    // without a section is what brings up "Settings".
    Menu m({item("v1", "Video", 0), item("a1", "Video/Advanced", 0), item("v2", "Video", 0),
            item("e1", "Video/Advanced/Expert", 0), item("bad", "/Bad", 0), item("bad2", "A//B", 0),
            item("a2", "Video/Advanced", 0), item("s", nullptr, 0)});
    ASSERT_NE(m.ui, nullptr);
    recomp_runtime_ui_open(m.ui);
    ASSERT_EQ(recomp_runtime_ui_view_row_count(m.ui), 2u);  // Video, Settings
    EXPECT_EQ(m.row_label(0), "Video");
    EXPECT_EQ(m.row_label(1), "Settings");
    m.in(RECOMP_RUNTIME_UI_IN_ACCEPT);
    ASSERT_EQ(recomp_runtime_ui_page_entry_count(m.ui), 3u);
    EXPECT_EQ(m.row_label(0), "v1");
    EXPECT_EQ(m.row_label(1), "Advanced");  // where its first item stands
    EXPECT_EQ(m.row_label(2), "v2");
    m.in(RECOMP_RUNTIME_UI_IN_DOWN);
    m.in(RECOMP_RUNTIME_UI_IN_ACCEPT);
    char title[256];
    EXPECT_STREQ(recomp_runtime_ui_page_title(m.ui, title, sizeof title), "Video > Advanced");
    // Item e1 lies one folder further down, so this page shows its folder Expert in the place e1
    // has in the list.
    ASSERT_EQ(recomp_runtime_ui_page_entry_count(m.ui), 3u);  // a1, Expert, a2
    EXPECT_EQ(m.row_label(1), "Expert");
    m.in(RECOMP_RUNTIME_UI_IN_BACK);
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(m.ui), 1u);  // back on the folder row
    // A null section is listed under "Settings" but not counted there.
    EXPECT_EQ(recomp_runtime_ui_section_item_count(m.ui, 1), 0u);
    // Only v1 and v2 count; items inside the section's folders do not.
    EXPECT_EQ(recomp_runtime_ui_section_item_count(m.ui, 0), 2u);
}

TEST(RuntimeUiModel, FolderDepthAndLengthLimits) {
    // Nine folders below S, one more than can be entered. Both paths are named locals declared
    // ahead of the menu because its items hold only char pointers to them.
    const std::string deep = "S/a/b/c/d/e/f/g/h/i";
    // "S/" and the x folder make 152 characters. A slash and 50 y's would bring the path to 203,
    // past the limit.
    std::string longp = "S/" + std::string(150, 'x') + "/" + std::string(50, 'y');
    Menu m({item("deep", deep.c_str(), 0), item("long", longp.c_str(), 0)});
    recomp_runtime_ui_open_section(m.ui, "S");
    for (int d = 0; d < 8; ++d) ASSERT_EQ(recomp_runtime_ui_enter_folder(m.ui, 0), 1) << d;
    EXPECT_EQ(recomp_runtime_ui_enter_folder(m.ui, 0), 0);  // the ninth
    // Leaves the section from eight folders down, so that entering it again starts on its top
    // page, where the x folder is entry 1.
    recomp_runtime_ui_leave_section(m.ui);
    recomp_runtime_ui_enter_section(m.ui, 0);
    ASSERT_EQ(recomp_runtime_ui_enter_folder(m.ui, 1), 1);   // 150 x's
    EXPECT_EQ(recomp_runtime_ui_enter_folder(m.ui, 0), 0);   // would pass 191 characters
}

TEST(RuntimeUiModel, NavigationWrapsAndSkipsDisabled) {
    Menu m({item("a", "S", 0), item("b", "S", 0), item("c", "S", 0)}, 1);
    recomp_runtime_ui_open_section(m.ui, "S");
    // Opening the section selects row 0, so Up wraps to the last row.
    m.in(RECOMP_RUNTIME_UI_IN_UP);
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(m.ui), 2u);
    m.owner.disabled = {"a"};
    // Down from row 2 wraps to row 0, finds a disabled and goes on to row 1.
    m.in(RECOMP_RUNTIME_UI_IN_DOWN);
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(m.ui), 1u);  // past disabled a
    m.owner.disabled = {"a", "b", "c"};
    // With every row disabled the search has to give up after one round and leave the selection
    // where it was.
    m.in(RECOMP_RUNTIME_UI_IN_DOWN);
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(m.ui), 1u);  // nothing to stop on
    // A disabled item cannot change.
    m.owner.values["b"] = 0;
    // The value is readable and would flip to 1, so the disabled state alone is what stops the
    // change.
    m.in(RECOMP_RUNTIME_UI_IN_ACCEPT);
    EXPECT_EQ(m.owner.values["b"], 0);
}

// One stepping case: the item, the value it starts from, the inputs sent in turn and the value
// expected at the end.
struct StepCase {
    const char* name;
    RecompRuntimeUiItem it;
    int start;
    std::vector<int> codes;  // input codes, negative = repeat of -code
    int expect;
};

TEST(RuntimeUiModel, ValueSteppingTable) {
    static const int32_t table[] = {0, 5, 9};
    static const char* const names3[] = {"x", "y", "z"};
    // Without a value table a choice steps through min..max itself, so right from 3 wraps to 1.
    RecompRuntimeUiItem chooser = item("c", "S", 2, 1, 3);
    RecompRuntimeUiItem valued = item("c", "S", 2, 0, 2);
    // With a table the stored value is an entry, not an index: right from 9, the last entry,
    // stores 0. A value missing from the table, such as 7, steps as the first entry would and
    // stores 5.
    valued.values = table;
    valued.choices = names3;
    valued.choice_count = 3;
    // Integers stop at their limits where choices wrap: 95 + 10 ends at 100, and 5 - 4 = 1 is
    // lifted to the minimum 3. Step 0 acts as 1. Repeats of a held key move an integer but leave a
    // toggle alone, which would otherwise flicker.
    const StepCase cases[] = {
        {"int right to max", item("c", "S", 1, 0, 100, 10), 95, {5}, 100},
        {"int stays at max", item("c", "S", 1, 0, 100, 10), 95, {5, 5}, 100},
        {"int step 0 is 1", item("c", "S", 1, 0, 100, 0), 5, {4}, 4},
        {"int clamps at min", item("c", "S", 1, 3, 9, 4), 5, {4}, 3},
        {"choice wraps", chooser, 3, {5}, 1},
        {"choice left wraps", chooser, 1, {4}, 3},
        {"table unknown value", valued, 7, {5}, 5},
        {"table wraps", valued, 9, {5}, 0},
        {"toggle accept", item("c", "S", 0), 0, {6}, 1},
        {"toggle left flips", item("c", "S", 0), 1, {4}, 0},
        {"toggle repeat ignored", item("c", "S", 0), 1, {-4}, 1},
        {"int repeat acts", item("c", "S", 1, 0, 10, 1), 1, {-5, -5}, 3},
    };
    for (const StepCase& c : cases) {
        // A new menu and Owner for each case, so no value or selection carries over.
        Menu m({c.it});
        m.owner.values["c"] = c.start;
        recomp_runtime_ui_open_section(m.ui, "S");
        // The sign is the repeat flag, so code 0 could not be sent as a repeat from this table.
        for (int code : c.codes) m.in(code < 0 ? -code : code, code < 0);
        EXPECT_EQ(m.owner.values["c"], c.expect) << c.name;
    }
}

TEST(RuntimeUiModel, StoreSetsStatusAndCallsChanged) {
    Menu m({item("t", "S", 0)});
    m.owner.values["t"] = 0;
    recomp_runtime_ui_open_section(m.ui, "S");
    m.in(RECOMP_RUNTIME_UI_IN_ACCEPT);
    // One accept flips 0 to 1, and the store that succeeded calls changed once.
    EXPECT_EQ(m.owner.changed, 1);
    EXPECT_EQ(m.row_value(0), "On");
    // Unreadable values show "?", and do not change.
    m.owner.values.clear();
    EXPECT_EQ(m.row_value(0), "?");
    // The read fails, so there is no value to flip: nothing is stored and changed stays at 1.
    m.in(RECOMP_RUNTIME_UI_IN_ACCEPT);
    EXPECT_EQ(m.owner.changed, 1);
}

TEST(RuntimeUiModel, ConfirmationLatch) {
    Menu m({item("q", "S", 3)});
    recomp_runtime_ui_open_section(m.ui, "S");
    const RecompRuntimeUiItem* q = recomp_runtime_ui_page_entry(m.ui, 0, nullptr, 0);
    // The first press only asks (0) and the second answers yes (1). The yes also uses the question
    // up, which is why the third press asks again.
    EXPECT_EQ(recomp_runtime_ui_confirm(m.ui, q, nullptr), 0);
    EXPECT_EQ(recomp_runtime_ui_confirm(m.ui, q, nullptr), 1);
    // After the status ran out, the first press is forgotten.
    EXPECT_EQ(recomp_runtime_ui_confirm(m.ui, q, "Again"), 0);
    // 64 pixels of 4 bytes make the pitch of 256. This renderer is told no time, so the question
    // ages by frames drawn and is gone after 180.
    std::vector<uint32_t> img(64 * 64);
    for (int i = 0; i < 180; ++i) recomp_runtime_ui_render_argb8888(m.ui, img.data(), 64, 64, 256);
    EXPECT_EQ(recomp_runtime_ui_confirm(m.ui, q, "Again"), 0);
}

// The ImGui renderer counts a question's three seconds from the frame that
// first shows it: a frame that took five seconds (a slow renderer, a busy
// machine) before the question was asked does not end it, while three
// seconds of frames after it do.
TEST(RuntimeUiModel, AQuestionStandsForThreeSecondsOfFramesFromItsFirstDrawing) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window settings, so runs do not affect
    // each other.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    unsigned char* atlas = nullptr;
    int w = 0, h = 0;
    // Builds the font atlas. No backend does it here, and ImGui needs the fonts ready before a
    // frame begins; the pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&atlas, &w, &h);
    auto frame = [&](RecompRuntimeUi* ui, float seconds) {
        // DeltaTime is the time since the previous frame, so a long value describes a wait that
        // ended before this frame was drawn.
        io.DeltaTime = seconds;
        ImGui::NewFrame();
        recomp_runtime_ui_render_imgui(ui);
        ImGui::Render();
    };
    // The first frame's five seconds do not count, as they passed before the question was shown.
    // After it, 1.5 + 1.4 = 2.9 seconds leave the question standing and 1.5 + 1.5 = 3.0 end it. In
    // the last case 184 frames follow the first, about 3.07 seconds, which leaves room for float
    // rounding.
    const struct {
        const char* name;
        std::vector<float> frames;  // the frames drawn between the two presses, in seconds
        int answered;
    } cases[] = {
        {"one frame of five seconds", {5.0f}, 1},
        {"then frames of 1.5 and 1.4 seconds", {5.0f, 1.5f, 1.4f}, 1},
        {"then frames of 1.5 and 1.5 seconds", {5.0f, 1.5f, 1.5f}, 0},
        {"a little over three seconds at 60 frames a second", std::vector<float>(185, 1.0f / 60.0f), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Menu m({item("q", "S", 3)});
        recomp_runtime_ui_open_section(m.ui, "S");
        const RecompRuntimeUiItem* q = recomp_runtime_ui_page_entry(m.ui, 0, nullptr, 0);
        EXPECT_EQ(recomp_runtime_ui_confirm(m.ui, q, "Press again"), 0);
        for (float f : c.frames) frame(m.ui, f);
        EXPECT_EQ(recomp_runtime_ui_confirm(m.ui, q, "Press again"), c.answered);
    }
    // The loop checks with EXPECT because a failed ASSERT would return early and leave this
    // context current for later tests.
    ImGui::DestroyContext();
}

TEST(RuntimeUiModel, OpenCloseAndReleases) {
    Menu m({item("a", "S", 0)});
    EXPECT_EQ(recomp_runtime_ui_handle_input(m.ui, 3, 1, 0), 0);  // closed: not consumed
    EXPECT_EQ(recomp_runtime_ui_handle_input(m.ui, 0, 1, 1), 0);  // a repeat does not open
    EXPECT_EQ(recomp_runtime_ui_handle_input(m.ui, 0, 1, 0), 1);
    EXPECT_TRUE(recomp_runtime_ui_is_open(m.ui));
    EXPECT_EQ(m.owner.opens, 1);
    // Returns 1 because an open menu consumes releases as well, though only presses act.
    EXPECT_EQ(recomp_runtime_ui_handle_input(m.ui, 6, 0, 0), 1);  // release: consumed, no effect
    EXPECT_EQ(recomp_runtime_ui_view_row_count(m.ui), 1u);
    m.in(RECOMP_RUNTIME_UI_IN_BACK);  // on the section list: closes
    EXPECT_FALSE(recomp_runtime_ui_is_open(m.ui));
    EXPECT_EQ(m.owner.closes, 1);
}

TEST(RuntimeUiModel, TextEntryAndNullSafety) {
    Menu m({item("name", "S", 4)});
    m.owner.texts["name"] = "abc";
    recomp_runtime_ui_open_section(m.ui, "S");
    m.in(RECOMP_RUNTIME_UI_IN_ACCEPT);
    // Accept on a text item starts text entry instead of storing anything; the new text arrives
    // through recomp_runtime_ui_commit_text.
    EXPECT_TRUE(recomp_runtime_ui_wants_text_input(m.ui));
    const RecompRuntimeUiItem* it = recomp_runtime_ui_page_entry(m.ui, 0, nullptr, 0);
    EXPECT_EQ(recomp_runtime_ui_commit_text(m.ui, it, "xyz"), 1);
    EXPECT_EQ(m.owner.texts["name"], "xyz");
    EXPECT_EQ(m.row_value(0), "xyz");
    // Levels outside 0..1 and a null menu have no result to compare here; the test passes if the
    // calls return.
    recomp_runtime_ui_set_backdrop(m.ui, -1.0f, 2.0f);
    recomp_runtime_ui_set_status(nullptr, "x");
    EXPECT_EQ(recomp_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(recomp_runtime_ui_create(nullptr), nullptr);
    // A descriptor without items makes no menu, just like a null one.
    RecompRuntimeUiDesc empty{};
    EXPECT_EQ(recomp_runtime_ui_create(&empty), nullptr);
}

// The standard tree.
RecompRuntimeUi* standard(uint64_t mask, uint32_t view_modes = 0, int32_t wmax = 0, int32_t smax = 0) {
    // The base part stays zeroed, so these menus have no callbacks and serve only to inspect the
    // generated items.
    RecompRuntimeUiStandardDesc d{};
    d.items_mask = mask;
    d.view_modes = view_modes;
    d.window_scale_max = wmax;
    d.state_slot_max = smax;
    return recomp_runtime_ui_create_standard(&d);
}

TEST(RuntimeUiStandard, ItemsAndLimits) {
    RecompRuntimeUi* ui = standard(1ull << 19);
    ASSERT_NE(ui, nullptr);
    recomp_runtime_ui_enter_section(ui, 0);
    // One mask bit can generate more than one item: bit 19 alone gives both of these.
    ASSERT_EQ(recomp_runtime_ui_page_entry_count(ui), 2u);
    EXPECT_STREQ(recomp_runtime_ui_page_entry(ui, 0, nullptr, 0)->label, "Game dimming");
    EXPECT_STREQ(recomp_runtime_ui_page_entry(ui, 1, nullptr, 0)->label, "Menu opacity");
    recomp_runtime_ui_destroy(ui);

    // Limits of 0 and -5 are not taken as they stand: the two items end up with maxima of 8 and
    // 10.
    ui = standard((1ull << 1) | (1ull << 21), 0, 0, -5);
    recomp_runtime_ui_enter_section(ui, 0);
    EXPECT_EQ(recomp_runtime_ui_page_entry(ui, 0, nullptr, 0)->max, 8);
    recomp_runtime_ui_enter_section(ui, 1);
    EXPECT_EQ(recomp_runtime_ui_page_entry(ui, 0, nullptr, 0)->max, 10);
    recomp_runtime_ui_destroy(ui);

    EXPECT_EQ(standard(0xFFFFFFFFFFC00000ull), nullptr);  // bits 22..63 generate nothing
    EXPECT_EQ(standard(0), nullptr);
}

TEST(RuntimeUiStandard, SectionOrderFollowsTable) {
    // A mask carries no order, so the order of the sections comes from the menu's own table
    // however the bits are combined.
    RecompRuntimeUi* ui = standard((1ull << 0) | (1ull << 12) | (1ull << 4));
    RecompRuntimeUiRow r;
    recomp_runtime_ui_open(ui);
    const char* want[] = {"Display", "Graphics", "System"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(recomp_runtime_ui_view_row(ui, uint64_t(i), &r));
        EXPECT_STREQ(r.label, want[i]);
    }
    recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, ViewModesAndQuitConfirmation) {
    Owner o;
    RecompRuntimeUiStandardDesc d{};
    d.base.user = &o;
    d.base.get_value = get_value;
    d.base.set_value = set_value;
    d.base.action = action;
    d.items_mask = (1ull << 2) | (1ull << 18);
    // 4 is bit 2, which adds view mode 2 to mode 0. That makes two choices, the second of them
    // "Adaptive".
    d.view_modes = 4;
    RecompRuntimeUi* ui = recomp_runtime_ui_create_standard(&d);
    recomp_runtime_ui_open_section(ui, "Display");
    const RecompRuntimeUiItem* vm = recomp_runtime_ui_page_entry(ui, 0, nullptr, 0);
    ASSERT_EQ(vm->choice_count, 2u);
    EXPECT_STREQ(vm->choices[1], "Adaptive");
    // The stored value is the mode number, not the position in the list, so right from 0 gives 2
    // and not 1.
    o.values["display.view_mode"] = 0;
    recomp_runtime_ui_handle_input(ui, 5, 1, 0);
    EXPECT_EQ(o.values["display.view_mode"], 2);
    // Mode 1 is not on offer. Right from it steps as from the first choice and again lands on 2.
    o.values["display.view_mode"] = 1;
    recomp_runtime_ui_handle_input(ui, 5, 1, 0);
    EXPECT_EQ(o.values["display.view_mode"], 2);
    // Quit needs two accepts.
    recomp_runtime_ui_open_section(ui, "System");
    recomp_runtime_ui_handle_input(ui, 6, 1, 0);
    EXPECT_EQ(o.actions, 0);
    recomp_runtime_ui_handle_input(ui, 6, 1, 0);
    EXPECT_EQ(o.actions, 1);
    // Back answers the standing question with no, on its page: the next
    // accept asks again.
    recomp_runtime_ui_handle_input(ui, 6, 1, 0);
    // Back is spent on the question, so the menu stays open, and the accept after it only asks:
    // actions remains 1.
    recomp_runtime_ui_handle_input(ui, 1, 1, 0);
    EXPECT_TRUE(recomp_runtime_ui_is_open(ui));
    recomp_runtime_ui_handle_input(ui, 6, 1, 0);
    EXPECT_EQ(o.actions, 1);
    // So does moving off its row.
    recomp_runtime_ui_handle_input(ui, 3, 1, 0);
    recomp_runtime_ui_handle_input(ui, 2, 1, 0);
    recomp_runtime_ui_handle_input(ui, 6, 1, 0);
    EXPECT_EQ(o.actions, 1);
    // The accept before this one asked anew, so this is the second press in a row and runs the
    // action.
    recomp_runtime_ui_handle_input(ui, 6, 1, 0);
    EXPECT_EQ(o.actions, 2);
    recomp_runtime_ui_destroy(ui);
}

}  // namespace
