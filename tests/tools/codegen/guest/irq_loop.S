# VBlank interrupts arriving while a called function loops: the main loop
# calls work() until the handler has counted two interrupts, then returns
# to pc 0. A vector stub at 0x80000080 jumps to the handler, as the BIOS's
# does (the interrupt check enters the handler its lui/addiu name). The
# counters live at 0x200 and up: 0x108 is the kernel's process-block
# pointer, which the check reads to see whether a handler switched threads.
    .set noreorder
    .set noat
#include "vblank_counter.inc"
    .section .text.start, "ax"
    .globl _start
_start:
    VBLANK_VECTOR_INSTALL
    lui   $s0, 0x8002            # work area at 0x80020000
    addiu $s2, $zero, 0          # calls made
    lui   $t1, 0x1F80
    addiu $t0, $zero, 1
    sw    $t0, 0x1074($t1)       # I_MASK: VBlank
    li    $t0, 0x401
    mtc0  $t0, $12               # IEc + IM2
2:  jal   work
    addiu $a0, $zero, 200
    addiu $s2, $s2, 1
    lw    $t0, 0x200($zero)
    nop
    sltiu $t0, $t0, 2
    bne   $t0, $zero, 2b
    nop
    mtc0  $zero, $12
    sw    $s2, 0x204($zero)
    jr    $zero
    nop

work:                            # sums and rewrites a0 words of the area
    addu  $v0, $zero, $zero
    addu  $t4, $s0, $zero
3:  lw    $t5, 0($t4)
    addiu $a0, $a0, -1
    addu  $v0, $v0, $t5
    addiu $t5, $t5, 3
    sw    $t5, 0($t4)
    bgtz  $a0, 3b
    addiu $t4, $t4, 4
    jr    $ra
    sw    $v0, 0x208($zero)

    VBLANK_VECTOR_AND_HANDLER
