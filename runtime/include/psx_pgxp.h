/* Precise geometry (PGXP): sub-pixel shadows of guest words that carry
 * screen vertices, the tracking routines the interpreter and shards call
 * after each load, store, ALU, multiply and coprocessor move, and the
 * lookups the GPU makes when it sets up a primitive. */
#ifndef PSX_PGXP_H
#define PSX_PGXP_H

#include <stdint.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Shadow of one guest word (36 bytes). */
typedef struct PGXPValue {
  int32_t x;          /* precise low half, 16.16 */
  int32_t y;          /* precise high half, 16.16 */
  uint16_t z;         /* depth, with PGXP_DEPTH */
  uint16_t flags;
  uint32_t value;     /* the guest word this shadow belongs to */
  uint32_t generation;
  float projection[4];
} PGXPValue;

#define PGXP_X_VALID 0x1
#define PGXP_Y_VALID 0x2
#define PGXP_DEPTH 0x4
#define PGXP_PROJECTION 0x8
#define PGXP_X_ROUNDED 0x10
#define PGXP_Y_ROUNDED 0x20
#define PGXP_UNCLAMPED 0x40

/* Tracking routines (nothing unless PGXP is active). */
void psx_pgxp_load(CPUState* cpu, uint32_t instruction, uint32_t address, uint32_t loaded_value);
void psx_pgxp_store(CPUState* cpu, uint32_t instruction, uint32_t address, uint32_t stored_value);
void psx_pgxp_alu(CPUState* cpu, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs_value,
                     uint32_t rt_value);
void psx_pgxp_cop2(CPUState* cpu, uint32_t instruction, uint32_t value, uint32_t address);

typedef struct PgxpHooks {
  void (*load)(CPUState*, uint32_t, uint32_t, uint32_t);
  void (*store)(CPUState*, uint32_t, uint32_t, uint32_t);
  void (*alu)(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*muldiv)(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*cop2)(CPUState*, uint32_t, uint32_t, uint32_t);
} PgxpHooks;
extern const PgxpHooks g_pgxp_hooks;

/* Active = enabled and no suppression open. */
extern int g_pgxp_active;

/* Controls. */
int pgxp_set_enabled(int on);
int pgxp_enabled(void);
void pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode(void);
void pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking(void);
void pgxp_set_tolerance(float t);
float pgxp_tolerance(void);
void pgxp_set_position_fallback(int on);
int pgxp_position_fallback(void);
void pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection(void);
void pgxp_set_culling(int on);
int pgxp_culling(void);
void pgxp_invalidate_all(void);
void pgxp_suppress_begin(void);
void pgxp_suppress_end(void);
void pgxp_invalidate_word(uint32_t address);
void pgxp_checkpoint_begin(void);
void pgxp_checkpoint_rollback(void);
int pgxp_checkpoint_open(void);

typedef struct PgxpProjectiveScope {
  int was_enabled;
  int old_cpu_mode;
  int open;
} PgxpProjectiveScope;
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);

void pgxp_mod_request(int on, int cpu, int cull);
int pgxp_mod_requested(int* cpu, int* cull);
int pgxp_mod_request_take(int* cpu, int* cull);
void psx_pgxp_session_reset(void);

typedef struct PgxpSessionSettings {
  int geometry_correction;
  int perspective_texturing;
  int cpu_mode;
  float tolerance;
  int position_fallback;
  int tolerance_set;
  int position_fallback_set;
  int preserve_projection;
  int mods_only;
  int netplay_session;
} PgxpSessionSettings;
typedef struct PgxpSessionResult {
  int geometry_correction;
  int perspective_texturing;
  int cpu_mode;
  int culling;
} PgxpSessionResult;
typedef struct PgxpSessionDiagnostics {
  int setting_geometry_correction, setting_perspective_texturing, setting_cpu_mode;
  int env_geometry_correction, env_perspective_texturing, env_cpu_mode, env_culling;
  int request_on, request_cpu, request_cull;
  int mods_only, netplay;
} PgxpSessionDiagnostics;
void psx_pgxp_session_arm(PgxpSessionResult* result, const PgxpSessionSettings* settings,
                          PgxpSessionDiagnostics* diagnostics);

/* GTE end: screen FIFO shadows and lookups. */
void pgxp_gte_push_sxy(int x, int y, uint16_t z, uint32_t sxy);
void pgxp_gte_mark_unclamped(uint32_t depth);
void pgxp_gte_set_projection(const float rec[4]);
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_gte_op_end(uint32_t opcode);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int pgxp_get_gte_sxy_checked(uint32_t i, uint32_t word, int check, int* x, int* y);
int pgxp_get_gte_projection(uint32_t i, uint32_t word, float out[4]);
int pgxp_load_projection(uint32_t address, uint32_t word, float out[4]);
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t* out);
int pgxp_project_precise(int64_t sum1, int64_t sum2, int64_t sum3, int shift, int32_t ir1, int32_t ir2,
                         uint32_t sz3, uint32_t h_scaled, int32_t ofx, int32_t ofy, int32_t num, int32_t den,
                         int* x, int* y);
int pgxp_ppp_accept(int x, int y, uint32_t sxy);
int pgxp_accept(int px, int py, int sx, int sy, uint32_t word, uint32_t flags);
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int* x, int* y, uint16_t* z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int sx, int sy);
int pgxp_load_precise_word(uint32_t address, uint32_t word, int* x, int* y, uint16_t* z);

/* Statistics (27 counters, the order the debug server reports). */
typedef struct PgxpStats {
  uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject,
      depth_only, w_valid, produced, swc2_stores, ppp_produced, ppp_window_fallback, tri_precise, tri_mixed,
      tri_native, rect_bypass, rect_partial, nclip_precise, nclip_disagree, nclip_corrected;
  uint64_t word_lookups, word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
} PgxpStats;
void pgxp_get_stats(void* out);
void pgxp_note_rect_bypass(int full);
void pgxp_note_nclip(int disagree, int corrected);
void pgxp_note_triangle(int precise_vertices);
/* Appends an 80-byte triangle record (bytes 0..7 and 17 are stamped). */
void pgxp_note_triangle_detail(const void* rec);
/* Ring base, capacity and running sequence: triangles (65536 x 80 bytes),
 * stores (0x40000 x 40 bytes, capacity 0 without a ring), word misses
 * (8192 x 24 bytes). */
uint64_t pgxp_tri_ring(void** ring, uint32_t* size);
uint64_t pgxp_store_ring(void** ring, uint32_t* size);
uint64_t pgxp_word_miss_ring(void** ring, uint32_t* size);
/* Where store records take their pc and frame (null: 0). */
void pgxp_set_trace_sources(const uint32_t* last_store_pc, const uint64_t* frame_counter);

/* Test access. */
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);
/* Shadow of a memory word (kind 0), CPU register (1) or GTE data register
 * (2); 1 and a copy when it exists. */
int pgxp_debug_shadow(int kind, uint32_t index, PGXPValue* out, int* current);

#ifdef __cplusplus
}
static_assert(sizeof(PGXPValue) == 36, "PGXP shadow is 36 bytes");
static_assert(sizeof(PgxpStats) == 216, "PGXP statistics record is 216 bytes");
#endif

#endif
