// [[patch]] entries into guarded writes: which entries take part, in which
// order, and how an integer option value becomes bytes in each encoding.
#include <algorithm>

#include "mods/mod_helpers.h"
#include "mods/mod_manager.h"
#include "mods/plan_internal.h"

namespace KestruneV4 {
namespace {

bool compare_op(int64_t v, ModIntegerPredicateOp op, int64_t x) {
    switch (op) {
    case ModIntegerPredicateOp::eq: return v == x;
    case ModIntegerPredicateOp::ne: return v != x;
    case ModIntegerPredicateOp::lt: return v < x;
    case ModIntegerPredicateOp::le: return v <= x;
    case ModIntegerPredicateOp::gt: return v > x;
    case ModIntegerPredicateOp::ge: return v >= x;
    }
    // Reached only when op holds none of the six enumerators; the predicate then counts as unmet
    // and its patch is left out.
    return false;
}

// n + addend within the encoding's range, or false.
bool encoded_sum(const std::string& value, int64_t addend, ModValueEncoding enc, uint64_t& sum) {
    int64_t n = 0, s = 0;
    // The addition is checked for int64 overflow, and a negative sum is refused before the cast
    // could turn it into a huge unsigned number. A value of "5" with addend -10 gives -5 and
    // fails; with addend 10 it gives 15. The output is written only on success.
    if (!parse_canonical_int64(value, n) || __builtin_add_overflow(n, addend, &s)) return false;
    if (s < 0 || uint64_t(s) > kModEncodingMax[int(enc)]) return false;
    sum = uint64_t(s);
    return true;
}

// Lowest byte first: 0x1234 with width 2 becomes 34 12. Bits above the width are dropped, so
// callers range-check or split the value beforehand.
void little_endian(uint64_t v, unsigned width, uint8_t* out) {
    for (unsigned i = 0; i < width; ++i) out[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Works in two passes: the first picks the patches whose feature is enabled and whose conditions
// hold, the second turns each into at most one write. A value that cannot be encoded adds an error
// and drops only its own patch; the others are still assembled.
void assemble_patch_writes(const ModPackage& p, const ModSelection& s, ModResolution& plan) {
    std::vector<const ModPatch*> chosen;
    for (const ModPatch& patch : p.patches) {
        const ModFeature* f = find_feature(p, patch.feature);
        if (!f || !stored_feature_enabled(*f, s)) continue;
        if (!conditions_match(p, s, patch.feature, patch.when)) continue;
        if (patch.has_when_integer) {
            int64_t v = 0;
            // An option value that is not a canonical integer leaves the patch out without an
            // error.
            if (!parse_canonical_int64(effective_option_value(p, s, patch.feature, patch.when_integer_option), v)) continue;
            if (!compare_op(v, patch.when_integer_op, patch.when_integer_value)) continue;
        }
        chosen.push_back(&patch);
    }
    // Patches with equal order must keep the package's own sequence, hence the stable sort.
    std::stable_sort(chosen.begin(), chosen.end(), [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });
    for (const ModPatch* patch : chosen) {
        ModResolution::Write w;
        w.target = patch->target;
        w.address = uint64_t(patch->address);
        w.expected = patch->expected;
        w.package_id = p.id;
        w.feature_id = patch->feature;
        if (patch->fields.empty() && patch->replace_from_option.empty()) {
            w.replace = patch->replace;
            plan.writes.push_back(std::move(w));
            continue;
        }
        if (patch->fields.empty()) {
            const std::string v = effective_option_value(p, s, patch->feature, patch->replace_from_option);
            const ModOption* o = find_option(p, patch->feature, patch->replace_from_option);
            // Tested before encoding, so a default with no encoded form is skipped without an
            // error.
            if (patch->omit_when_default && o && v == o->default_value) continue;
            uint64_t sum = 0;
            const ModValueEncoding enc = patch->replace_from_encoding;
            const uint64_t off = uint64_t(patch->replace_from_offset);
            const bool mips = enc == ModValueEncoding::mips_lui_ori_u32;
            // The lui/ori form ignores the offset and needs both 4-byte instructions in the
            // expected bytes; other encodings must fit at the offset.
            if (!encoded_sum(v, patch->replace_from_addend, enc, sum) ||
                (mips ? w.expected.size() < 8 : off + kModEncodingWidth[int(enc)] > w.expected.size())) {
                plan.errors.push_back(p.id + "/" + patch->feature + ": could not encode replace_from option " +
                                      patch->replace_from_option);
                continue;
            }
            // Starting from the expected bytes leaves everything outside the encoded value
            // unchanged.
            w.replace = w.expected;
            if (mips) {
                // Each instruction holds its immediate in its low two bytes: 0x80123456 puts 12 80
                // at byte 0 and 56 34 at byte 4. Since ori zero-extends, the upper half needs no
                // carry adjustment.
                little_endian(sum >> 16, 2, &w.replace[0]);
                little_endian(sum & 0xFFFF, 2, &w.replace[4]);
            } else {
                little_endian(sum, kModEncodingWidth[int(enc)], &w.replace[off]);
            }
            // A write that changes nothing is dropped, except under omit_when_default, where a
            // value other than the default is written even if its bytes equal the expected ones.
            if (w.replace == w.expected && !patch->omit_when_default) continue;
            plan.writes.push_back(std::move(w));
            continue;
        }
        bool failed = false;
        std::vector<ModResolution::Write::Field> candidates;
        for (const ModPatchField& field : patch->fields) {
            const uint64_t off = uint64_t(field.offset);
            if (!field.replace.empty()) {
                candidates.push_back({off, field.replace});
                continue;
            }
            uint64_t sum = 0;
            if (!encoded_sum(effective_option_value(p, s, patch->feature, field.option), field.addend, field.encoding, sum)) {
                plan.errors.push_back(p.id + "/" + patch->feature + ": could not encode sparse field option " + field.option);
                // One field that cannot be encoded discards the whole patch, so it is never
                // applied in part.
                failed = true;
                break;
            }
            if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
                ModBytes hi(2), lo(2);
                little_endian(sum >> 16, 2, hi.data());
                little_endian(sum & 0xFFFF, 2, lo.data());
                candidates.push_back({off, hi});
                candidates.push_back({off + 4, lo});
            } else {
                ModBytes b(kModEncodingWidth[int(field.encoding)]);
                little_endian(sum, unsigned(b.size()), b.data());
                candidates.push_back({off, b});
            }
        }
        if (failed) continue;
        for (auto& c : candidates) {
            if (c.offset + c.bytes.size() > w.expected.size()) continue;  // the final checks refuse such shapes
            // A field is compared as a whole: one differing byte keeps all its bytes, and a field
            // equal to the expected bytes is left out.
            if (!std::equal(c.bytes.begin(), c.bytes.end(), w.expected.begin() + ptrdiff_t(c.offset)))
                w.fields.push_back(std::move(c));
        }
        if (w.fields.empty()) continue;
        std::sort(w.fields.begin(), w.fields.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
        plan.writes.push_back(std::move(w));
    }
}

}  // namespace KestruneV4
