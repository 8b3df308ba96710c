# VBlank counting for the dispatch loop program, and a data word in its
# text (its page holds code).
    .set noreorder
    .set noat
#include "vblank_counter.inc"
    .text
    .globl vblank_on
vblank_on:
    VBLANK_VECTOR_INSTALL
    lui   $t1, 0x1F80
    addiu $t0, $zero, 1
    sw    $t0, 0x1074($t1)           # I_MASK: VBlank
    li    $t0, 0x401
    mtc0  $t0, $12                   # IEc + IM2
    jr    $ra
    nop

    .globl vblank_off
vblank_off:
    mtc0  $zero, $12
    jr    $ra
    nop

    .globl codeword
codeword:
    .word 0

    VBLANK_VECTOR_AND_HANDLER
