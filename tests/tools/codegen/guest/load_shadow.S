# Load shadows left behind by coprocessor reads. MFC0, MFC2 and CFC2 leave
# their value pending without ending the shadow being absorbed, so the
# commit ORs two register numbers into the absorbing index: a third
# register absorbs with whatever count it holds, and the registers that
# stop absorbing keep theirs. Every instruction that names a register
# clears its count; code that skipped those clears would charge too few
# cycles here. The body runs twice: the second time from a warm
# instruction cache, whose misses would end the shadows early.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s1, 0x8002           # data at 0x80020000
    li    $t0, 0x40000000       # COP2 usable
    mtc0  $t0, $12
    li    $s2, 2
loop:
    # r15 keeps a count of 3 when r16's MFC0 commits (absorbing 15|16 = 31);
    # the ADDU clears it; r1's load and r14's MFC0 then make r15 absorb.
    lw    $t7, 0($s1)
    nop
    mfc0  $s0, $12
    nop
    addu  $t7, $t7, $zero
    lw    $at, 4($s1)
    nop
    mfc0  $t6, $12
    nop
    nop
    nop
    nop
    sw    $t7, 16($s1)
    # A GTE read while the unit is busy: r7 gets the wait as its count but
    # absorbs nothing (8|7 = 15 does); the ADDU clears it; r3's load and
    # r4's MFC0 make r7 absorb.
    lw    $t0, 8($s1)
    nop
    cop2  0x0180001             # RTPS
    mfc2  $a3, $14
    nop
    addu  $a3, $a3, $zero
    lw    $v1, 12($s1)
    nop
    mfc0  $a0, $12
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    sw    $a3, 20($s1)
    # Two MFC0s in a row: the second commits while the first's register
    # and the load's share the absorbing index.
    lw    $t1, 0($s1)
    mfc0  $t2, $12
    mfc0  $t4, $12
    addu  $t1, $t1, $t2
    nop
    nop
    nop
    sw    $t1, 24($s1)
    addiu $s2, $s2, -1
    bgtz  $s2, loop
    nop
    jr    $zero
    nop
