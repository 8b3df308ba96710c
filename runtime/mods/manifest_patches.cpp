// Manifest reader: [[patch]] with its three replacement forms, the hex and
// encoding texts and the guard test of the MIPS LUI/ORI encoding.
#include <set>

#include "mods/manifest_internal.h"
#include "mods/mod_helpers.h"
#include "mods/mod_patch_text.h"

namespace KestruneV4 {

// Turns hex text into bytes. Separators are dropped before pairing, so "3C 02", "3C_02" and "3
// C02" all give the bytes 3C 02. Empty text succeeds with no bytes, so callers that need some test
// for that themselves. An odd digit count returns false with out untouched, but a bad character
// returns false after out was cleared and perhaps partly filled, so out is meaningful only on
// true.
bool parse_hex_bytes(const std::string& text, ModBytes& out) {
    std::string digits;
    for (char c : text) {
        if (c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
        digits.push_back(c);
    }
    if (digits.size() % 2) return false;
    out.clear();
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
        // Other characters are kept as digits above and end here. A prefix is not understood:
        // "0x3C" has an even length but fails at the x.
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

// Maps the manifest's spelling to the enum and leaves out unchanged on an unknown name. The result
// also indexes kModEncodingMax and kModEncodingWidth, so a new encoding needs matching entries in
// both tables.
bool parse_value_encoding(const std::string& text, ModValueEncoding& out) {
    if (text == "u8") out = ModValueEncoding::u8;
    else if (text == "u16le") out = ModValueEncoding::u16le;
    else if (text == "u32le") out = ModValueEncoding::u32le;
    else if (text == "mips_lui_ori_u32") out = ModValueEncoding::mips_lui_ori_u32;
    else return false;
    return true;
}

bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out) {
    // The position in this list is cast straight to ModIntegerPredicateOp, so the names must stay
    // in the order of the enum's values, and the loop bound must match their number.
    static const char* names[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    for (int i = 0; i < 6; ++i)
        if (text == names[i]) {
            out = ModIntegerPredicateOp(i);
            return true;
        }
    return false;
}

// Tests whether eight bytes hold a little-endian LUI followed by an ORI that reads and writes the
// same register. The caller must make sure that eight bytes are readable. For register 8 the pair
// ends in 08 3C and 08 35: the LUI target is 0x08 & 0x1F = 8, and the ORI source is (0x35 & 3) <<
// 3 | 0x08 >> 5 = 8.
bool linked_lui_ori(const uint8_t* b) {
    // The top byte 3C is the LUI opcode. Its unused source field must be zero, and the low three
    // bits of that field are the upper bits of b[2], hence the limit of 0x20.
    if (b[3] != 0x3C || b[2] >= 0x20) return false;
    const int r = b[2] & 0x1F;
    // Register 0 is hard-wired to zero on MIPS, so a pair that targets it could not hold a value.
    if (r == 0) return false;
    // The ORI opcode fills the upper six bits of this byte; the lower two belong to the source
    // register, which gives the four values 34 to 37.
    if (b[7] < 0x34 || b[7] > 0x37) return false;
    const int src = ((b[7] & 3) << 3) | (b[6] >> 5);
    return src == r && (b[6] & 0x1F) == r;
}

// Tells whether the whole range lies within one of the three views of main RAM. Eight bytes at
// 0x807FFFF8 end exactly at 0x80800000 and pass; at 0x807FFFFC they run four bytes over and fail.
// The sum must not wrap, which check_place ensures by bounding the address first.
bool guest_ram_range(uint64_t address, uint64_t length) {
    // Main RAM (8 MiB at most) seen through KUSEG, KSEG0 and KSEG1; the
    // scratchpad, BIOS and device registers are never patch targets.
    for (uint64_t base : {0x00000000ull, 0x80000000ull, 0xA0000000ull})
        if (address >= base && address + length <= base + 0x800000) return true;
    return false;
}

namespace manifest {
namespace {

// Range of min+addend..max+addend inside 0..largest value of the encoding.
bool range_fits(const ModOption& o, int64_t addend, ModValueEncoding enc) {
    int64_t lo = 0, hi = 0;
    // Limits near the ends of int64_t could overflow when the addend is applied; that counts as
    // not fitting.
    if (__builtin_add_overflow(o.min, addend, &lo) || __builtin_add_overflow(o.max, addend, &hi)) return false;
    // read_options guarantees min <= max, so once lo is not negative hi is not either, and the
    // unsigned cast is sound. For u8 with a maximum of 250, an addend of 10 gives 260, which is
    // above 255 and is refused.
    return lo >= 0 && uint64_t(hi) <= kModEncodingMax[int(enc)];
}

void check_keys(const toml::value& t, const std::set<std::string>& allowed, const std::string& what) {
    for (const auto& [k, v] : t.as_table())
        if (!allowed.count(k)) fail(what + " has unknown field: " + k);
}

// Reads the form in which an integer option supplies the replacement value. It depends on
// p.feature, p.target, p.address and p.expected, which read_patches fills beforehand. The option's
// whole range is checked here, so every setting from min to max can be encoded.
void read_replace_from(const toml::value& e, const ModPackage& out, ModPatch& p) {
    if (out.format_version < 2) fail("replace_from requires format_version 2");
    const toml::value& t = e.at("replace_from");
    (void)t.as_table();
    check_keys(t, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from");
    p.replace_from_option = req<std::string>(t, "option");
    const std::string encoding = req<std::string>(t, "encoding");
    p.replace_from_offset = fb<int64_t>(t, "offset", 0);
    if (p.replace_from_offset < 0) fail("replace_from offset must not be negative");
    p.replace_from_addend = fb<int64_t>(t, "addend", 0);
    p.omit_when_default = fb<bool>(t, "omit_when_default", false);
    if (!parse_value_encoding(encoding, p.replace_from_encoding)) fail("replace_from encoding is unsupported");
    const bool mips = p.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    if ((mips || p.omit_when_default) && out.format_version < 3)
        fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* o = index_of(out).option(p.feature, p.replace_from_option);
    if (!o || o->type != ModOptionType::integer) fail("replace_from must reference a same-feature integer option");
    // The value must lie entirely within the guarded bytes. A two-byte value at offset 3 of a
    // four-byte guard ends at 5 and is refused. The offset is known not to be negative, so the
    // cast keeps its value.
    if (uint64_t(p.replace_from_offset) + kModEncodingWidth[int(p.replace_from_encoding)] > p.expected.size())
        fail("replace_from value exceeds expected byte range");
    if (!range_fits(*o, p.replace_from_addend, p.replace_from_encoding))
        fail("replace_from option range/addend does not fit encoding");
    if (mips) {
        // The eight-byte guard has to be exactly the instruction pair, which also makes it valid
        // to hand p.expected.data() to linked_lui_ori below.
        if (p.target != ModPatchTarget::main_exe || p.expected.size() != 8 || p.replace_from_offset != 0 ||
            p.replace_from_addend != 0 || p.address % 4 != 0)
            fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
                 "without an addend");
        if (!linked_lui_ori(p.expected.data())) fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

// Reads the form that changes several separate pieces within one guard. A field is either literal
// hex or an encoded integer option; it must fit inside p.expected and may not overlap the fields
// before it.
void read_fields(const toml::value& e, const ModPackage& out, ModPatch& p) {
    if (out.format_version < 4) fail("sparse patch fields require format_version 4");
    const toml::array& fields = e.at("fields").as_array();
    if (fields.empty()) fail("sparse patch fields must not be empty");
    std::vector<std::pair<uint64_t, uint64_t>> covered;
    auto cover = [&](uint64_t a, uint64_t b) {
        // The ranges are half-open, so neighbours may touch: 0..2 and 2..4 pass because 2 < 2 is
        // false, while 0..4 and 2..6 overlap.
        for (const auto& [x, y] : covered)
            if (a < y && x < b) fail("sparse patch fields overlap");
        covered.emplace_back(a, b);
    };
    for (const toml::value& f : fields) {
        (void)f.as_table();
        check_keys(f, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field");
        ModPatchField field;
        field.offset = fb<int64_t>(f, "offset", 0);
        if (field.offset < 0) fail("sparse patch field offset must not be negative");
        const bool literal = f.contains("replace");
        const bool driven = f.contains("option") || f.contains("encoding") || f.contains("addend");
        // Equal flags mean that the field has both forms or neither. An addend alone already marks
        // the field as driven, and the next check then refuses it for lacking option and encoding.
        if (literal == driven) fail("sparse patch field requires exactly one of literal replace or option encoding");
        if (driven && !(f.contains("option") && f.contains("encoding")))
            fail("sparse dynamic field requires option and encoding");
        uint64_t width = 0;
        const uint64_t off = uint64_t(field.offset);
        if (driven) {
            field.option = req<std::string>(f, "option");
            const std::string encoding = req<std::string>(f, "encoding");
            if (!parse_value_encoding(encoding, field.encoding)) fail("sparse dynamic field encoding is unsupported");
            field.addend = fb<int64_t>(f, "addend", 0);
            const ModOption* o = index_of(out).option(p.feature, field.option);
            if (!o || o->type != ModOptionType::integer)
                fail("sparse dynamic field must reference a same-feature integer option");
            if (!range_fits(*o, field.addend, field.encoding))
                fail("sparse dynamic field option range/addend does not fit encoding");
            if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
                // The length test stands before linked_lui_ori so that the function never reads
                // past the end of the guard.
                if (field.addend != 0 || p.target != ModPatchTarget::main_exe || (uint64_t(p.address) + off) % 4 != 0 ||
                    off + 8 > p.expected.size() || !linked_lui_ori(p.expected.data() + off))
                    fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
            }
            width = kModEncodingWidth[int(field.encoding)];
        } else {
            const std::string text = req<std::string>(f, "replace");
            if (!parse_hex_bytes(text, field.replace) || field.replace.empty())
                fail("sparse patch literal field must be non-empty hex");
            width = field.replace.size();
        }
        if (off + width > p.expected.size()) fail("sparse patch field exceeds expected guard");
        if (driven && field.encoding == ModValueEncoding::mips_lui_ori_u32) {
            // Of the eight bytes only the two 16-bit immediates count as covered: bytes 0 and 1 of
            // the LUI, and 4 and 5 of the ORI. The opcode and register bytes are left unclaimed.
            cover(off, off + 2);
            cover(off + 4, off + 6);
        } else {
            cover(off, off + width);
        }
        p.fields.push_back(std::move(field));
    }
}

// Checks where a patch lands, using the length of its guard. RAM patches must lie within guest
// RAM; a disc patch must stay in one sector, of 2352 bytes for raw offsets and 2048 for user data.
void check_place(const ModPatch& p) {
    const uint64_t n = p.expected.size();
    const uint64_t a = uint64_t(p.address);
    if (p.target == ModPatchTarget::main_exe) {
        if (a >= (1ull << 32) || a + n > (1ull << 32)) fail("main_exe patch exceeds 32-bit guest address space");
        if (!guest_ram_range(a, n)) fail("main_exe patch must stay inside guest RAM");
        return;
    }
    const uint64_t sector = p.target == ModPatchTarget::disc_raw ? 2352 : 2048;
    // At user offset 4090 the position in the sector is 4090 % 2048 = 2042, so six bytes still
    // fit, while eight reach 2050 and are refused.
    if (a % sector + n > sector) fail("disc patch may not cross a sector boundary");
    if (a / sector >= (1ull << 32)) fail("disc patch LBA exceeds runtime index range");
}

// Reads a numeric condition on an integer option of the patch's own feature. It is separate from
// the exact matches that read_conditions collects, and a patch may carry both.
void read_when_integer(const toml::value& e, const ModPackage& out, ModPatch& p) {
    if (out.format_version < 4) fail("when_integer requires format_version 4");
    const toml::value& t = e.at("when_integer");
    (void)t.as_table();
    check_keys(t, {"option", "op", "value"}, "when_integer");
    p.has_when_integer = true;
    p.when_integer_option = req<std::string>(t, "option");
    const std::string op = req<std::string>(t, "op");
    if (!parse_integer_predicate_op(op, p.when_integer_op)) fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    p.when_integer_value = req<int64_t>(t, "value");
    const ModOption* o = index_of(out).option(p.feature, p.when_integer_option);
    if (!o || o->type != ModOptionType::integer) fail("when_integer must reference a same-feature integer option");
    if (p.when_integer_value < o->min || p.when_integer_value > o->max) fail("when_integer value is outside option bounds");
    const bool equality = p.when_integer_op == ModIntegerPredicateOp::eq || p.when_integer_op == ModIntegerPredicateOp::ne;
    // Equality with a value between steps could never change, so it is refused. With min 0 and
    // step 5, eq 7 fails because 7 % 5 = 2, but lt 7 is accepted, since ordering still separates 5
    // from 10.
    if (equality && o->step > 0 && (uint64_t(p.when_integer_value) - uint64_t(o->min)) % uint64_t(o->step) != 0)
        fail("when_integer equality value is not selectable");
}

}  // namespace

// Reads the [[patch]] entries: place and guard first, then one replacement form, then conditions.
// The form readers check against the target, address and expected bytes, so those must be set
// before they run. Options must be in out already, since forms and conditions look them up.
void read_patches(const toml::value& doc, ModPackage& out) {
    if (!doc.contains("patch")) return;
    const bool style = feature_style(doc);
    int64_t position = 0;
    for (const toml::value& e : section(doc, "patch")) {
        ModPatch p;
        p.feature = owning_feature(e, style);
        if (!index_of(out).feature(p.feature)) fail("patch references unknown feature");
        const std::string target = req<std::string>(e, "target");
        if (target == "main_exe") {
            p.target = ModPatchTarget::main_exe;
            p.address = req<int64_t>(e, "address");
            if (p.address < 0) fail("patch address is negative");
        } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
            // "disc" is accepted as another name for disc_raw. Disc targets take their position
            // from the offset key, main_exe from address.
            p.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
            p.address = req<int64_t>(e, "offset");
            if (p.address < 0) fail("patch offset is negative");
        } else {
            fail("patch target must be main_exe, disc_raw, or disc_user");
        }
        if (!parse_hex_bytes(req<std::string>(e, "expected"), p.expected) || p.expected.empty())
            fail("patch expected must be non-empty hex");
        const int forms = int(e.contains("replace")) + int(e.contains("replace_from")) + int(e.contains("fields"));
        if (forms != 1) fail("patch requires exactly one of replace, replace_from, or fields");
        if (e.contains("replace")) {
            // Replacement and guard have the same length, so a literal patch never changes the
            // size of what it overwrites.
            if (!parse_hex_bytes(req<std::string>(e, "replace"), p.replace) || p.replace.empty() ||
                p.replace.size() != p.expected.size())
                fail("patch expected/replace must be equal-length non-empty hex");
        } else if (e.contains("replace_from")) {
            read_replace_from(e, out, p);
        } else {
            read_fields(e, out, p);
        }
        check_place(p);
        // Without an explicit order a patch gets its index in the manifest, so the third one gets
        // 2. The index also advances past patches that do set an order.
        p.order = fb<int64_t>(e, "order", position);
        read_conditions(e, out, p.feature, p.when, "patch");
        if (!p.when.empty()) {
            // Copies the map's first condition into the single-pair fields. With several
            // conditions these two hold only one of them; p.when is the complete set.
            p.when_option = p.when.begin()->first;
            p.when_value = p.when.begin()->second;
        }
        if (e.contains("when_integer")) read_when_integer(e, out, p);
        out.patches.push_back(std::move(p));
        ++position;
    }
}

}  // namespace manifest
}  // namespace KestruneV4
