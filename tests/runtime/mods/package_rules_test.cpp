// Versions, the value and path rules, and the manifest reader's checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "mods/mod_package.h"
#include "mods/semver.h"
#include "tests/support/temp_dir.h"

using namespace KestruneV4;
namespace fs = std::filesystem;

// Channel texts go both ways for the three channels, exactly as written;
// a value outside them reads as stable.
TEST(ModChannelNames, ThreeExactTextsBothWays) {
    // back starts as stable, so for the stable round the value check would pass even if nothing
    // were written. The ASSERT on the return value is what proves that the text was recognised.
    for (ModChannel c : {ModChannel::stable, ModChannel::experimental, ModChannel::developer}) {
        ModChannel back = ModChannel::stable;
        ASSERT_TRUE(mod_channel_from_name(mod_channel_name(c), back)) << mod_channel_name(c);
        EXPECT_EQ(back, c);
    }
    EXPECT_STREQ(mod_channel_name(ModChannel::experimental), "experimental");
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
    // Starts at developer, neither the enum's fallback nor a plausible parse of these texts, so
    // the last check can tell an untouched output from one reset to stable after a failed lookup.
    ModChannel out = ModChannel::developer;
    EXPECT_FALSE(mod_channel_from_name("Stable", out));
    EXPECT_FALSE(mod_channel_from_name(" stable", out));
    EXPECT_EQ(out, ModChannel::developer);
}

TEST(Semver, ParseCompareSatisfy) {
    // The parser is looser than the semver standard in places that packages may rely on: a
    // trailing dot, an empty prerelease and leading zeros pass. The last text has the largest
    // signed 64-bit number as its major part.
    for (const char* v : {"1.2.3", "1.2.3.", "1.2.3-rc.1+build", "1.2.3-", "01.02.03", "9223372036854775807.0.0"})
        EXPECT_TRUE(parse_semver(v).valid) << v;
    // Three numbers are required and nothing may stand before them. Build text is accepted after a
    // prerelease but refused directly after the patch number. The last major part is one above the
    // signed 64-bit maximum, so overflow must make the version invalid instead of wrapping.
    for (const char* v : {"", "1.2.3.4", "1.2", "1", "v1.2.3", " 1.2.3", "1.2.3+build", "-1.2.3", "9223372036854775808.0.0"})
        EXPECT_FALSE(parse_semver(v).valid) << v;
    // The parts compare as numbers: 10 is above 9, although as text "1.10.0" would sort below
    // "1.9.0".
    EXPECT_GT(compare_semver("1.10.0", "1.9.0"), 0);
    EXPECT_LT(compare_semver("1.0.0-rc.1", "1.0.0"), 0);
    // Inside a prerelease the order is that of text: beta.10 comes before beta.2 because the
    // character 1 sorts before 2.
    EXPECT_LT(compare_semver("1.0.0-beta.10", "1.0.0-beta.2"), 0);
    EXPECT_EQ(compare_semver("01.2.3", "1.2.3"), 0);
    // Text that does not parse still gets a place in the order, here above a real version. A
    // caller that must exclude such text has to look at the valid flag of parse_semver.
    EXPECT_GT(compare_semver("abc", "1.0.0"), 0);
    EXPECT_TRUE(version_satisfies("1.0.0", ""));
    EXPECT_TRUE(version_satisfies("1.0.0", "*"));
    // A caret requirement is bounded by its major number: 2.0.0 is newer than 1.2.0 but falls
    // outside. A prerelease such as 1.5.0-beta still counts as inside the range.
    EXPECT_FALSE(version_satisfies("2.0.0", "^1.2.0"));
    EXPECT_TRUE(version_satisfies("1.5.0-beta", "^1.2.0"));
    // An exact match is written as the bare version. A leading equals sign is not read as an
    // operator, so the same version behind it does not match.
    EXPECT_TRUE(version_satisfies("1.2.0", "1.2.0"));
    EXPECT_FALSE(version_satisfies("1.2.0", "=1.2.0"));
    EXPECT_TRUE(version_satisfies("1.0.0", ">"));
    EXPECT_TRUE(version_satisfies("0.1.0", ">= 1.0.0"));
    EXPECT_FALSE(version_satisfies("3.0.0", "<= 2.0.0"));
    // The major number also decides when it is 0: 0.9.0 shares major 0 with the requirement and is
    // not below 0.2.0.
    EXPECT_TRUE(version_satisfies("0.9.0", "^0.2.0"));
    // Each comparison at its boundary and on either side of it.
    const struct {
        const char* requirement;
        bool below, at, above;  // for 1.1.9, 1.2.0 and 1.2.1
    } bounds[] = {{">=1.2.0", false, true, true}, {">1.2.0", false, false, true},
                  {"<=1.2.0", true, true, false}, {"<1.2.0", true, false, false}, {"^1.2.0", false, true, true}};
    // The version below the boundary has the larger patch number, 9 against 0. A comparison that
    // looked at the fields separately instead of from major down to patch would put 1.1.9 on the
    // wrong side of 1.2.0.
    for (const auto& b : bounds) {
        EXPECT_EQ(version_satisfies("1.1.9", b.requirement), b.below) << b.requirement;
        EXPECT_EQ(version_satisfies("1.2.0", b.requirement), b.at) << b.requirement;
        EXPECT_EQ(version_satisfies("1.2.1", b.requirement), b.above) << b.requirement;
    }
    EXPECT_TRUE(version_is_path_safe("1.2.3-rc.1"));
    // Being usable in a path is a stricter test than parsing: a plus sign is fine in a prerelease
    // with build text but refused here, along with both kinds of slash and a double dot.
    for (const char* v : {"1.2.3-a/b", "1.2.3-a\\b", "1.2.3-..", "1.2.3-a+b"})
        EXPECT_FALSE(version_is_path_safe(v)) << v;
}

TEST(PackageHelpers, ValuesAndNames) {
    ModOption b;
    b.type = ModOptionType::boolean;
    EXPECT_TRUE(valid_option_value(b, "true"));
    // Booleans are compared as exact text. Capitals, digits and surrounding spaces are refused, so
    // a stored value has one spelling for each state.
    for (const char* v : {"True", "1", " true"}) EXPECT_FALSE(valid_option_value(b, v)) << v;
    ModOption n;
    n.type = ModOptionType::integer;
    // With these bounds the step leaves five values: -10, -5, 0, 5 and 10. In the refused list 3
    // is in range but off the step, and 15 is on the step but out of range.
    n.min = -10, n.max = 10, n.step = 5;
    for (const char* v : {"-10", "-5", "0", "5", "10"}) EXPECT_TRUE(valid_option_value(n, v)) << v;
    // After the two numeric failures come spellings of permitted numbers: a plus sign, a leading
    // zero, a negative zero and a trailing space. They are refused so that one number has one text
    // and values can be compared as strings.
    for (const char* v : {"3", "15", "+5", "05", "-0", "5 ", ""}) EXPECT_FALSE(valid_option_value(n, v)) << v;
    // The widest range is a trap for the step check: the distance from min to max is 2^64 - 1,
    // which does not fit in a signed 64-bit number. Subtracting min from the value in signed
    // arithmetic would overflow here.
    n.min = INT64_MIN, n.max = INT64_MAX, n.step = 1;
    EXPECT_TRUE(valid_option_value(n, "-9223372036854775808"));
    EXPECT_TRUE(valid_option_value(n, "9223372036854775807"));
    EXPECT_FALSE(valid_option_value(n, "9223372036854775808"));
    EXPECT_EQ(hex_bytes({0x00, 0xAB, 0x7F}), "00ab7f");
    // Single dots, doubled slashes and parent steps are tolerated as long as the path stays below
    // its root and ends in a name: a/../b comes down to b.
    for (const char* s : {"a/./b", "./a", "a//b", "a/../b"}) EXPECT_TRUE(safe_archive_name(s)) << s;
    // These either leave the root, start from an absolute place or a drive, or end without a file
    // name. In a/../../x the first parent step cancels a and the second climbs out, so depth has
    // to be tracked along the whole path.
    for (const char* s : {"../x", "/x", "\\x", "C:x", "a/../../x", ".", "", "a/..", "a/.", "a/b/"})
        EXPECT_FALSE(safe_archive_name(s)) << s;
    // The length limit is inclusive: 512 characters pass and 513 do not.
    EXPECT_TRUE(safe_archive_name(std::string(512, 'a')));
    EXPECT_FALSE(safe_archive_name(std::string(513, 'a')));
    EXPECT_TRUE(valid_mod_id("a.b_c-9"));
    // A dot is fine inside an id, as in the accepted one above, but not at either end. Capitals
    // and spaces are refused anywhere.
    for (const char* s : {"", ".a", "a.", "A", "a b"}) EXPECT_FALSE(valid_mod_id(s)) << s;
}

namespace {

struct ManifestDir : psx_test::TempDir {
    ManifestDir() : psx_test::TempDir("mods_manifest") {}
    // The stream is a temporary, so it is flushed and closed at the end of its statement, before
    // the path is returned for reading. Opening truncates, so a second call on the same directory
    // replaces the first manifest.
    fs::path write(const std::string& text) {
        std::ofstream(path / "manifest.toml") << text;
        return path / "manifest.toml";
    }
};

// The text ends inside the [[feature]] table. Whatever is appended must open a new table, or its
// keys would belong to feature f. This is why tests of top-level keys such as source_url write out
// their own header instead of using this one.
const std::string kHead =
    "format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"*\"\n"
    "[[feature]]\nid = \"f\"\nname = \"F\"\n";

}  // namespace

TEST(Manifest, AcceptsAFullFeaturePackage) {
    ManifestDir dir;
    std::ofstream(dir.path / "payload.bin") << "DATA";
    const std::string text = kHead +
                             "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\n"
                             "default = 3\ndescription = \"\"\"\r\nFirst line\r\n\tindented\"\"\"\n"
                             "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00 00\"\n"
                             "replace_from = { option = \"n\", encoding = \"u8\" }\n"
                             "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 2046\nexpected = \"0102\"\n"
                             "replace = \"0304\"\n";
    ModPackage p;
    std::string err;
    // The disc_user patch sits right at the limit: offset 2046 plus two bytes ends at 2048, the
    // end of a sector's user data. Its sibling shows that spaces between hex pairs are accepted.
    ASSERT_TRUE(ModPackageManager::read_manifest(dir.write(text), p, &err)) << err;
    // The manifest gives the default as a TOML integer, but options hold their values as text, the
    // same form that valid_option_value takes.
    EXPECT_EQ(p.options.at(0).default_value, "3");
    EXPECT_NE(p.options.at(0).description.find("\tindented"), std::string::npos) << "line breaks and tabs stay";
    // The order is the patch's zero-based position in the manifest, so the second patch has 1.
    EXPECT_EQ(p.patches.at(1).order, 1);
    EXPECT_EQ(p.folder, dir.path);
    // Text in any script stays, right-to-left marks included; only the
    // controls are refused.
    const std::string words = "Caf\\u00e9 \\u2014 \\u05e9\\u05dc\\u05d5\\u05dd\\u200f \\u65e5\\u672c \\u00a9";
    ModPackage q;
    ASSERT_TRUE(ModPackageManager::read_manifest(
        dir.write(kHead + "[[author_link]]\nname = \"" + words + "\"\nurl = \"https://example.org\"\n"), q, &err))
        << err;
    // The manifest carries the doubled backslashes as TOML escapes, decoded by the reader, while
    // the escapes on this line are decoded by the compiler. Both must give the same UTF-8. The
    // mark U+200F passes, unlike the direction overrides refused in the rejection test.
    EXPECT_EQ(q.author_links.at(0).name, "Caf\u00e9 \u2014 \u05e9\u05dc\u05d5\u05dd\u200f \u65e5\u672c \u00a9");
}

// A legacy package (no [[feature]]) names no owner on its options and
// patches: they belong to its one made-up feature, "legacy".
TEST(Manifest, LegacyPackagePatchesBelongToTheLegacyFeature) {
    ManifestDir dir;
    const std::string text =
        "format_version = 4\nid = \"old\"\nversion = \"1.0.0\"\nname = \"Old\"\n[[target]]\ngame_id = \"*\"\n"
        "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\ndefault = 7\n"
        "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"0000\"\nreplace = \"0102\"\n"
        "[[patch]]\ntarget = \"disc\"\noffset = 16\nexpected = \"00\"\n"
        "replace_from = { option = \"n\", encoding = \"u8\" }\nwhen_option = \"n\"\nwhen_value = \"7\"\n";
    ModPackage p;
    std::string err;
    // The two patches cover both sources of replacement bytes: the first has them written out, the
    // second encodes the value of option n as one byte.
    ASSERT_TRUE(ModPackageManager::read_manifest(dir.write(text), p, &err)) << err;
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_TRUE(p.features[0].legacy);
    ASSERT_EQ(p.patches.size(), 2u);
    EXPECT_EQ(p.patches[0].feature, "legacy");
    EXPECT_EQ(p.patches[1].feature, "legacy");
    EXPECT_EQ(p.patches[1].replace_from_option, "n");
    // The pair when_option and when_value becomes one entry in the map of conditions: key n, value
    // 7.
    EXPECT_EQ(p.patches[1].when.at("n"), "7");
}

// The order of the checks is part of what is tested. The opening cases all lack a [[target]], yet
// the first four report the format version, the id, the version and the folder name, so those
// checks must come before the one for targets. Cases with a bad URL, resolver or package text lack
// a target as well and rely on the same order.
TEST(Manifest, RejectsWithTheFirstProblem) {
    struct Case {
        std::string text;
        // A fragment that must occur somewhere in the error, not the whole of it.
        std::string message;
    };
    // Stops before the default so that a case can append its own keys to the table. With min 0 and
    // step 3 the values are 0, 3, 6 and 9, which makes a default of 10 invalid although it equals
    // max.
    const std::string opt = "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 10\n";
    // Several rows are off by the least amount: three bytes at offset 2046 end at 2049, one past
    // the 2048 of a sector, and a two-byte value at offset 3 ends at 5 in a four-byte patch. The
    // character rows touch the ends of the refused ranges: U+0080 to U+009F, U+202A to U+202E and
    // U+2066 to U+2069, besides the low controls and U+007F. Line breaks pass in a package
    // description but not in an option label.
    const std::vector<Case> cases = {
        {"format_version = 12\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n", "unsupported format_version"},
        {"format_version = 1\nid = \"P\"\nversion = \"1.0.0\"\nname = \"P\"\n", "invalid package id"},
        {"format_version = 1\nid = \"p\"\nversion = \"1.0\"\nname = \"P\"\n", "invalid semantic version"},
        {"format_version = 1\nid = \"p\"\nversion = \"1.0.0-../x\"\nname = \"P\"\n", "version must be usable as a folder name"},
        {"format_version = 1\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n", "package has no [[target]] entries"},
        {kHead + opt + "default = 10\nstep = 3\n", "invalid integer bounds/default"},
        {kHead + "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = \"True\"\n",
         "boolean default must be true or false"},
        {kHead + "[[patch]]\nfeature = \"f\"\ntarget = \"Disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n",
         "patch target must be main_exe, disc_raw, or disc_user"},
        // A feature-style package must name each patch's feature.
        {kHead + "[[patch]]\ntarget = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n", "feature"},
        {kHead + "[[patch]]\nfeature = \"legacy\"\ntarget = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n",
         "patch references unknown feature"},
        {kHead + "[[patch]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = 0\nexpected = \"0x00\"\nreplace = \"01\"\n",
         "patch expected must be non-empty hex"},
        {kHead + "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 2046\nexpected = \"000000\"\nreplace = \"010101\"\n",
         "disc patch may not cross a sector boundary"},
        {kHead + "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x1F801070\nexpected = \"00\"\nreplace = \"01\"\n",
         "main_exe patch must stay inside guest RAM"},
        {kHead + opt + "default = 0\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\n"
                       "expected = \"00000000\"\nreplace_from = { option = \"n\", encoding = \"u16le\", offset = 3 }\n",
         "replace_from value exceeds expected byte range"},
        {kHead + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"../x\"\nsha256 = \"" +
             std::string(64, 'a') + "\"\n",
         "overlay file path is unsafe"},
        {kHead + "[[plugin]]\nfeature = \"f\"\nid = \"x\"\nnetplay = \"Input\"\n",
         "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},
        {kHead + "[[plugin]]\nfeature = \"f\"\nid = \"h\"\nnetplay = \"host_only\"\n[[plugin]]\nfeature = \"f\"\nid = \"i\"\n",
         "feature f: a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins"},
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\nsource_url = \"javascript:alert(1)\"\n",
         "source URL must use http or https"},
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\nresolver = \"builtin:../../etc\"\n",
         "resolver must be declarative or builtin:<id>"},
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\\u001b[2J\"\n",
         "package name and author may not contain control characters"},
        {kHead + "[[feature]]\nid = \"g\"\nname = \"G\\u0007\"\n", "feature name may not contain control characters"},
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\nlicense = \"MIT\\u001b[8m\"\n",
         "package license and source name may not contain control characters"},
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\nsource_name = \"Site\\u001b]8;;x\"\n",
         "package license and source name may not contain control characters"},
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n[[author_link]]\nname = \"Me\\u001b[2J\"\n"
         "url = \"https://example.org\"\n",
         "author link name may not contain control characters"},
        // A C1 control (U+009B opens a terminal command as ESC [ does) and a
        // direction override (U+202E shows what follows reversed).
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\ndescription = \"Fine\\u009b2J\"\n",
         "package description may not contain control characters other than line breaks and tabs"},
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\ndescription = \"txt.\\u202eexe\"\n",
         "package description may not contain control characters other than line breaks and tabs"},
        {kHead + "[[feature]]\nid = \"g\"\nname = \"G\"\ndescription = \"a\\u2066b\"\n",
         "feature description may not contain control characters"},
        // Each range's first and last character.
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\\u0080\"\n",
         "package name and author may not contain control characters"},
        {kHead + "[[feature]]\nid = \"g\"\nname = \"G\\u009f\"\n", "feature name may not contain control characters"},
        {kHead + "[[feature]]\nid = \"g\"\nname = \"\\u202aG\"\n", "feature name may not contain control characters"},
        {kHead + "[[feature]]\nid = \"g\"\nname = \"G\"\ndescription = \"a\\u2069b\"\n",
         "feature description may not contain control characters"},
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\ndescription = \"Lines\\nand\\ttabs\\u001b[2J\"\n",
         "package description may not contain control characters other than line breaks and tabs"},
        {kHead + "[[feature]]\nid = \"g\"\nname = \"G\"\ndescription = \"G\\u0000\"\n",
         "feature description may not contain control characters"},
        {kHead + "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\\u001b]0;x\\u0007\"\ntype = \"boolean\"\n",
         "option label may not contain control characters"},
        {kHead + "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\\nC\"\ntype = \"boolean\"\n",
         "option label may not contain control characters"},
        {kHead + "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"a\"\n"
                 "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\\u007f\"\n",
         "choice label may not contain control characters"},
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"*\"\n"
         "[[dependency]]\nid = \"pkg\"\n",
         "package depends on itself"},
        {"format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\nconflicts = [\"other\", \"pkg\"]\n"
         "[[target]]\ngame_id = \"*\"\n",
         "package conflicts with itself"},
        {kHead + "[[requirement]]\nfeature = \"f\"\npackage = \"pkg\"\nrequires_feature = \"g\"\n",
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new directory, package and error text for each case, so nothing left by an earlier
        // rejection can satisfy or upset the next one.
        ManifestDir dir;
        ModPackage p;
        std::string err;
        const fs::path file = dir.write(c.text);
        EXPECT_FALSE(ModPackageManager::read_manifest(file, p, &err));
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the error begins with the manifest's path.
        EXPECT_EQ(err.rfind(file.string() + ": ", 0), 0u) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(Manifest, OverlayPayloadsStayInsideThePackage) {
    ManifestDir dir;
    // A sibling of the package directory, named after it, so the file is reachable from inside
    // only through the link.
    const fs::path outside = dir.path.parent_path() / (dir.path.filename().string() + "_secret");
    std::ofstream(outside) << "SECRET";
    // The name link.bin is harmless as text and passes the path rule. Only following the link
    // shows that the bytes lie elsewhere.
    fs::create_symlink(outside, dir.path / "link.bin");
    // The digest is taken from the very text in the outside file, so a refusal cannot be put down
    // to a wrong checksum.
    const std::string sha = fingerprint_text("SECRET");
    const std::string text = "format_version = 11\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\n"
                             "game_id = \"*\"\ndisc_sha256 = \"" + std::string(64, 'b') +
                             "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\n"
                             "offset = 0\nfile = \"link.bin\"\nsha256 = \"" + sha + "\"\n";
    ModPackage p;
    std::string err;
    EXPECT_FALSE(ModPackageManager::read_manifest(dir.write(text), p, &err));
    // The reader must fail at opening the payload. An error about the digest would mean that the
    // outside file had been read.
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
    // The file is not inside the temporary directory and has to be removed by hand. The checks
    // above are EXPECTs, which do not leave the test, so this line is reached even when one fails.
    fs::remove(outside);
}
