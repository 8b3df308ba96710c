/*
 * Turns one options record into a fixed run of init calls. Each option is applied beside the
 * device it concerns: the hook follows the GPU's init, the pad settings follow sio_init, the float
 * shadow is switched before spu_init, and the disc goes into cdrom_init. A disc that fails to
 * mount is the one early exit.
 */
#include "machine/machine_start.h"

#include <cstdio>

#include "dma/dma.h"
#include "exec/vsync_shortcut.h"
#include "gpu/gpu_renderer.h"
#include "psx_cdrom.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_overlay_autocapture.h"
#include "psx_spu.h"
#include "sio/sio.h"
#include "sio/sio_pad.h"
#include "spu/spu_shadow.h"
#include "timers/timers.h"

PsxMachineStartResult psx_machine_start(const PsxMachineStart& m) {
    gr_set_backend(m.renderer);
    gpu_install_mmio_row();
    gpu_init();
    if (m.after_gpu) m.after_gpu(m.context);

    dma_init();
    dma_mmio_register();
    mdec_init();
    timers_init();
    timers_mmio_register();
    interrupts_init();
    sio_init();
    sio_mmio_register();
    psx_event_step_conservative_env_init();
    // The overlay autocapture takes no sample while the game loads from disc.
    g_overlay_disc_busy = cdrom_load_in_progress;
    // The VSync-query shortcut jumps the clock only while the game loads.
    g_psx_cdrom_load_in_progress = cdrom_load_in_progress;

    sio_set_pad_connected(0, m.pad1.connected ? 1 : 0);
    // 0x80 is the middle of a 0 to 255 axis, so the sticks start centred.
    sio_set_pad_analog(0, m.pad1.analog ? 1 : 0, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(0, m.pad1.config_capable ? 1 : 0);

    spu_shadow_set_enabled(m.spu_hq ? 1 : 0);
    if (m.spu_hq) std::printf("kestrune: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();

    // Null and empty text both count as no disc, so neither can lead to DiscNotMounted.
    const bool want_disc = m.disc && *m.disc;
    cdrom_init(want_disc ? m.disc : nullptr);
    cdrom_mmio_register();
    if (want_disc && !cdrom_has_disc()) return PsxMachineStartResult::DiscNotMounted;

    memcard_init_slots(m.card_dir, &m.cards);
    return PsxMachineStartResult::Ok;
}
