/* Guest memory, guest allocations, named commands and counters as plugins
 * use them. Inside the host-output scope (a host_output plugin's hooks under
 * an own-view netplay plan) reads have no side effects and every write,
 * allocation and host service is refused. */
#ifndef PSX_MOD_MEMORY_H
#define PSX_MOD_MEMORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
/* Writes an instruction word and declares those 4 bytes to be code. */
void psx_mod_write_code_word(uint32_t address, uint32_t word);
int psx_mod_host_output_scope(void);

/* Guest addresses of zeroed memory, or 0. */
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);

/* At most 16 named commands (1..63 bytes); re-registering replaces. */
int psx_mod_register_command(const char* name, int (*fn)(const char* args, char* out, uint32_t out_size));
/* The command's result, or -1 (bad arguments, unknown name). */
int psx_mod_run_command(const char* name, const char* args, char* out, int out_size);

/* At most 128 counters; name must outlive the process (its pointer is kept).
 * Amounts for names that find no free entry go to the overflow sum. */
void psx_mod_counter_add(const char* name, uint32_t amount);
int psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* last_vblanks, int capacity,
                              uint64_t* overflow);

/* The HD texture pack of the running plugin's resource. */
int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dumping);
int psx_mod_set_hd_texture_dump(int on);
int psx_mod_reload_hd_texture_pack(void);

#ifdef __cplusplus
}
#endif

#endif
