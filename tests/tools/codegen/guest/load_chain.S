# Loads one after another, which generated code issues knowing the state
# the load before left: the same register twice, register 0, bytes and
# halves between words, a load off the RAM path in the middle of a run of
# them, runs across a cache line (missed on the first pass, hit on the
# second), and one that starts while register 0 still holds a count (a
# GTE read's wait handed to a load of the same register goes there).
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s1, 0x8002           # data at 0x80020000
    lui   $s3, 0x1F80           # the scratchpad: off the RAM path
    li    $t0, 0x40000000       # COP2 usable
    mtc0  $t0, $12
    li    $s2, 2
loop:
    lw    $t0, 0($s1)
    lw    $t0, 4($s1)
    lw    $zero, 8($s1)
    lb    $t1, 1($s1)
    lhu   $t2, 2($s1)
    lh    $t3, 6($s1)
    lbu   $t4, 3($s1)
    addu  $t5, $t0, $t4
    lw    $t6, 0($s1)
    lw    $t7, 0($s3)
    lw    $t8, 4($s1)
    lw    $t9, 8($s1)
    addu  $t5, $t5, $t9
    sw    $t5, 16($s1)
    # r8 absorbs when the GTE read leaves r7 pending with the unit's wait;
    # the load of r7 right after puts that count on register 0, which no
    # instruction clears, and the loads of `chain` absorb from it.
    lw    $t0, 8($s1)
    nop
    cop2  0x0180001             # RTPS
    mfc2  $a3, $14
    lw    $a3, 12($s1)
    nop
    addu  $a3, $a3, $zero
    addu  $t0, $t0, $zero
    jal   chain
    nop
    addiu $s2, $s2, -1
    bgtz  $s2, loop
    nop
    jr    $zero
    nop

chain:
    lw    $a1, 0($s1)
    lw    $a2, 4($s1)
    lw    $a1, 8($s1)
    lh    $v0, 2($s1)
    lb    $v1, 5($s1)
    lw    $t1, 12($s1)
    addu  $a1, $a1, $a2
    addu  $v0, $v0, $v1
    sw    $a1, 20($s1)
    jr    $ra
    sw    $v0, 24($s1)
