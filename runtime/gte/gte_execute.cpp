// Entry points over the guest CPU record: register moves and command
// execution on the canonical words in cop2d/cop2c.
#include <cstring>

#include "gte/gte_gpu_link.h"
#include "gte/gte_internal.h"
#include "gte/gte_state.h"
#include "psx_fatal.h"
#include "psx_gte.h"
#include "psx_gte_controls.h"
#include "psx_gte_links.h"
#include "psx_pgxp.h"

using namespace Kestrune::GTE;

namespace Kestrune::GTE {

// Applies commands and register writes directly to the cop2d/cop2c words of the CPU record. A
// command is unpacked into a local GTEState, dispatched on its low six bits and packed back. For
// opcodes 0x01 and 0x30 a projection hook may first alter the control words. Register writes drop
// the zero-safe mark and canonicalize the words before storing.
void gte_execute_impl(CPUState* cpu, uint32_t command) {
  const uint32_t op = command & 0x3F;
  const bool rtp = op == 0x01 || op == 0x30;
  uint32_t saved[8];
  int hook_result = 0;
  if (rtp && g_psx_projection_command) {
    // The hook may edit these words for this one command, so they are copied before it runs; the
    // unpack below then reads the edited ones.
    std::memcpy(saved, cpu->cop2c, sizeof(saved));
    hook_result = g_psx_projection_command(cpu, command);
  }
  GTEState s;
  gte_unpack(s, cpu->cop2d, cpu->cop2c);
  if (rtp && !gte_sandbox_open()) gte_link_note_project(op == 0x30 ? 3 : 1);
  gte_nclip_clear_zero_safe();
  // Masking makes 0x80012340 and 0xA0012340 the same site, 0x00012340.
  g_gte_ctx.call_site = cpu->r[31] & 0x1FFFFFFFu;
  if (!gte_dispatch(s, command))
    psx_fatal_haltf("GTE: unknown command word 0x%08X (opcode 0x%02X)", command, op);
  pgxp_gte_op_end(op);
  if (rtp) gte_rtp_command_done(s, op);
  gte_pack(s, cpu->cop2d, cpu->cop2c);
  // Comes after the pack, which is handed the same control words.
  if (hook_result) std::memcpy(cpu->cop2c, saved, sizeof(saved));
}

}  // namespace Kestrune::GTE

extern "C" {

uint32_t gte_read_data(CPUState* cpu, uint32_t reg) { return gte_words_read_data(cpu->cop2d, reg); }

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) { return gte_words_read_ctrl(cpu->cop2c, reg); }

void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
  if (reg >= 32) return;
  gte_nclip_clear_zero_safe();
  gte_canonicalize_words(cpu->cop2d, cpu->cop2c);
  if (gte_words_write_data(cpu->cop2d, reg, value) && !gte_sandbox_open()) pgxp_gte_reg_written(reg, value);
}

void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
  if (reg > 31) return;
  gte_nclip_clear_zero_safe();
  gte_canonicalize_words(cpu->cop2d, cpu->cop2c);
  gte_words_write_ctrl(cpu->cop2c, reg, value);
}

void gte_canonicalize_cpu_state(CPUState* cpu) {
  gte_canonicalize_words(cpu->cop2d, cpu->cop2c);
  gte_precision_timeline_invalidate();
}

}  // extern "C"
