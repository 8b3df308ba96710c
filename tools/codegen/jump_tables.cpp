/*
 * Finds addu, lw, jr sequences and reads their tables out of the image. For each match a backward
 * scan looks for the constant base, then the table's words are collected while they are known
 * labels. The scan follows address order and ignores branches, so a result is only a candidate.
 */
#include "jump_tables.h"

#include "emit_words.h"

namespace psx_codegen {

namespace {

constexpr uint32_t kMaxCases = 256;

bool is_nop(uint32_t w) { return w == 0; }
bool is_addu(uint32_t w) { return (w >> 26) == 0 && (w & 0x7FF) == 0x21; }
bool is_lw(uint32_t w) { return (w >> 26) == 0x23; }

// The constant `reg` holds at `pc` when the nearest words before it in the
// function that write it are `lui reg, H` and at most one `addiu` or `ori`
// of reg into itself after it.
bool constant_before(const GuestImage& img, const Function& f, uint32_t pc, uint32_t reg, uint32_t* value) {
    bool low = false;
    uint32_t lo = 0, lo_op = 0;
    for (uint32_t a = pc; a > f.start;) {
        a -= 4;
        const uint32_t w = img.at(a);
        if (dest_reg(w) != reg) continue;
        const uint32_t op = w >> 26;
        if (op == 0xF) {
            // addiu sign-extends its half and ori does not: after lui 0x8002, a low half of 0x8000
            // gives 0x80018000 with addiu but 0x80028000 with ori.
            const uint32_t hi = (w & 0xFFFFu) << 16;
            *value = !low ? hi : lo_op == 9 ? hi + uint32_t(int32_t(int16_t(lo))) : hi | lo;
            return true;
        }
        // A second low half, another operation or a different source register means the value is
        // not a plain constant.
        if (low || (op != 9 && op != 0xD) || RS(w) != reg) return false;
        low = true;
        lo = w & 0xFFFFu;
        lo_op = op;
    }
    return false;
}

bool in_image(const GuestImage& img, uint32_t a) {
    // The test against base comes before the subtraction, which would wrap for a lower address.
    return (a & 3) == 0 && a >= img.base && (a - img.base) / 4 < img.words.size();
}

}  // namespace

std::map<uint32_t, JumpTableSite> find_jump_tables(const GuestImage& img, const Function& f,
                                                   const std::set<uint32_t>& labels) {
    std::map<uint32_t, JumpTableSite> sites;
    uint32_t next_key = 0;
    for (uint32_t pc = f.start + 4; pc + 4 <= f.last; pc += 4) {
        const uint32_t add = img.at(pc - 4), load = img.at(pc);
        if (!is_addu(add) || !is_lw(load) || RS(load) != RD(add) || RD(add) == 0) continue;
        // Steps over at most two nops, such as the one filling the load's delay slot.
        uint32_t j = pc + 4;
        while (j <= f.last && j < pc + 12 && is_nop(img.at(j))) j += 4;
        if (j > f.last) continue;
        const Transfer jump = decode_transfer(j, img.at(j));
        if (!jump.reg_jump || jump.call || jump.reg != RT(load) || jump.reg == 31) continue;
        // Which of the two the constant base is.
        uint32_t base = 0, index = 0, value = 0;
        if (RS(add) && RT(add) && constant_before(img, f, pc - 4, RS(add), &value)) {
            base = RS(add);
            index = RT(add);
        } else if (RS(add) && RT(add) && constant_before(img, f, pc - 4, RT(add), &value)) {
            base = RT(add);
            index = RS(add);
        }
        // An addu of one register with itself has no separate index.
        if (!base || index == base) continue;
        const uint32_t table = value + uint32_t(int32_t(int16_t(load & 0xFFFFu)));
        JumpTableSite s;
        s.index_reg = index;
        for (uint32_t k = 0; k < kMaxCases && in_image(img, table + 4 * k); ++k) {
            const uint32_t t = img.at(table + 4 * k);
            if (!labels.count(t)) break;
            s.targets.push_back(t);
        }
        if (s.targets.empty()) continue;
        // Sites share one key space: tables of 3 and 5 targets get first keys 0 and 3, and the
        // next starts at 8.
        s.first_key = next_key;
        next_key += uint32_t(s.targets.size());
        sites.emplace(pc - 4, std::move(s));
    }
    return sites;
}

}  // namespace psx_codegen
