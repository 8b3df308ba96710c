// A notice reaches the screen only as notice_text made it, from a listed
// psx::Notice: the screen's one way in (host_osd_notice) and the mods' way
// to it take a NoticeText, which nothing but notice_text makes. A notice
// made another way (a string of its own) does not build.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "host/menu/osd.h"
#include "mods/mod_runtime.h"
#include "platform/notice_text.h"

static_assert(std::is_same_v<decltype(&host_osd_notice), void (*)(const psx::NoticeText&)>,
              "the screen takes a notice only as notice_text makes it");
static_assert(std::is_same_v<decltype(&KestruneV4::mod_runtime_set_notice_hook),
                             void (*)(void (*)(const psx::NoticeText&))>,
              "the mods' notices reach the screen as notice_text makes them");
static_assert(!std::is_constructible_v<psx::NoticeText, std::string> &&
                  !std::is_constructible_v<psx::NoticeText, const char*> &&
                  !std::is_constructible_v<psx::NoticeText, const psx::Notice&, std::string>,
              "only notice_text makes a notice's words");

namespace {

const psx::Notice kTwoPaths("test_two_paths", {"Missing", "Used"});

}  // namespace

// The cause first, then each path after its label; a label without a path
// is left out, a path past the labels too. The words know their notice.
TEST(NoticeWay, TheCauseComesFirstAndEachPathAfterItsLabel) {
    EXPECT_EQ(psx::notice_text(kTwoPaths, "Gone; another is used", {"/a", "/b"}).str(),
              "Gone; another is used. Missing: /a. Used: /b");
    EXPECT_EQ(psx::notice_text(kTwoPaths, "Gone", {"/a"}).str(), "Gone. Missing: /a");
    EXPECT_EQ(psx::notice_text(kTwoPaths, "Gone", {"/a", "/b", "/c"}).str(), "Gone. Missing: /a. Used: /b");
    EXPECT_EQ(&psx::notice_text(kTwoPaths, "Gone", {}).notice(), &kTwoPaths);
    EXPECT_NE(psx::notices_json().find("{\"id\":\"test_two_paths\",\"labels\":[\"Missing\",\"Used\"]}"),
              std::string::npos);
}
