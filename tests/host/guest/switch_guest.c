/* A game that shows in guest RAM what the host's switches change: after each
 * VBlank it projects one vertex through the GTE (100 units right of the
 * camera axis at depth 1000, so x 260 with the plain field of view), polls
 * pad 1 through the serial port and counts the frame; its picture is a flat
 * shade that changes every second frame (a game running at half the
 * display's rate), its green a multiple of 32. Words at 0x80100000:
 * frames, the vertex's SXY, the pad's ID byte, its button word, the polls
 * the pad answered, its stick bytes (right x, right y, left x, left y). */
#include "gte_io.h"
#include "../../runtime/sio/guest/sio_guest.h"

#undef RESULT
#define RESULT ((volatile u32*)0x80100000)

int main(void) {
    u8 out[9];
    T_MODE(2) = 0;
    for (u32 i = 0; i < 6; ++i) RESULT[i] = 0;
    scene_setup(0x000000, 0);
    for (u32 f = 1;; ++f) {
        wait_vblank();
        MTC2(100, 0); /* VXY0: x 100, y 0 */
        MTC2(1000, 1); /* VZ0 */
        COP2(0x0180001); /* RTPS */
        RESULT[1] = MFC2(14);
        GP0 = 0x02000000 | ((((f >> 1) * 32) & 0xFF) << 8) | 0x20;
        GP0 = 0x00000000;
        GP0 = 0x00F00140;
        const u32 acks = pad_poll(out);
        if ((acks & 0x03) == 0x03) {
            RESULT[2] = out[1];
            RESULT[3] = (u32)out[3] | (u32)out[4] << 8;
            RESULT[4] = RESULT[4] + 1;
            RESULT[5] = (u32)out[5] | (u32)out[6] << 8 | (u32)out[7] << 16 | (u32)out[8] << 24;
        }
        RESULT[0] = f;
    }
    return 0;
}
