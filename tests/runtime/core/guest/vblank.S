# VBlank delivered to a handler at 0x80000080 that acknowledges I_STAT and
# returns with RFE. The main loop counts until two interrupts were taken.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    la    $t0, handler
    la    $t1, handler_end
    lui   $t2, 0x8000
    ori   $t2, $t2, 0x0080
1:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t2)
    bne   $t0, $t1, 1b
    addiu $t2, $t2, 4
    lui   $s1, 0x1F80
    addiu $t0, $zero, 1
    sw    $t0, 0x1074($s1)       # I_MASK: VBlank
    li    $t0, 0x401
    mtc0  $t0, $12               # IEc + IM2
    addiu $s2, $zero, 0
    la    $t0, loop
    sw    $t0, 0x1194($zero)
    .globl loop
loop:
    lw    $t0, 0x1180($zero)
    addiu $s2, $s2, 1
    sltiu $t1, $t0, 2
    bne   $t1, $zero, loop
    nop
    mtc0  $zero, $12
    sw    $s2, 0x1184($zero)
    jr    $zero
    nop

handler:
    lui   $k0, 0x1F80
    lw    $k1, 0x1070($k0)       # I_STAT
    nop
    sw    $k1, 0x1188($zero)
    addiu $k1, $zero, -2
    sw    $k1, 0x1070($k0)       # acknowledge VBlank
    lw    $k1, 0x1180($zero)
    nop
    addiu $k1, $k1, 1
    sw    $k1, 0x1180($zero)
    mfc0  $k0, $14
    nop
    sw    $k0, 0x118C($zero)
    mfc0  $k0, $12
    nop
    sw    $k0, 0x1190($zero)
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
handler_end:
