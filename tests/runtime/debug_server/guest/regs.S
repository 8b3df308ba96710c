# Known values in HI, LO and a few registers, then a loop that keeps them.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    li    $t0, 0x11112222
    mthi  $t0
    li    $t0, 0x33334444
    mtlo  $t0
    li    $s0, 0x50505050
    li    $s7, 0x57575757
    li    $t0, 0x08080808
    li    $ra, 0x1F1F1F1F
spin:
    b     spin
    nop
