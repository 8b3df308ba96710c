# A program laid out like a game executable: data before the code, four
# units at fixed addresses, each with functions, resume points and a gap of
# zero words, a jump table whose targets are alias entries, an entry that no
# transfer names, and a tail that begins with a BIOS call stub followed by
# data. MOVED shifts the second function of unit 2 by one word; REMOVED takes
# away the only reference to the second function of unit 3; SPIN ends the run
# in a loop in place of a return to 0 (a boot executable that never returns),
# setting v1 to 4 on every turn.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .word 0, 1, 2, 3              # data before the code
    .globl _start
_start:                           # unit 1
    lui   $sp, 0x801F
    jal   helper
    addiu $a0, $zero, 3
    jal   pick
    addiu $a0, $zero, 1
    jal   u2_main
    nop
    jal   u3_main
    nop
    jal   u4_main
    nop
    addu  $ra, $zero, $zero       # return to 0: the run ends
#ifdef SPIN
    b     .
    addiu $v1, $zero, 4           # every turn (a screen x bound where a test names it)
#else
    jr    $ra
    nop
#endif
    .word 0
helper:
    addu  $v0, $zero, $zero
1:  addu  $v0, $v0, $a0
    addiu $a0, $a0, -1
    bgtz  $a0, 1b
    nop
    addiu $v0, $v0, 1
    addiu $v0, $v0, 2             # an entry only the reference names
    jr    $ra
    nop
pick:
    sll   $v0, $a0, 2
    lui   $at, %hi(table)
    addu  $at, $at, $v0
    lw    $v0, %lo(table)($at)
    jr    $v0
    nop
case0:
    b     out
    addiu $v0, $zero, 10
case1:
    addiu $v0, $zero, 20
out:
    jr    $ra
    nop

    .org 0x100                    # unit 2
u2_main:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   u2_leaf
    addiu $a0, $zero, 5
    lw    $ra, 4($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
#ifdef MOVED
    nop
#endif
u2_leaf:
    jr    $ra
    addu  $v0, $a0, $a0

    .org 0x200                    # unit 3
u3_main:
    addiu $v0, $zero, 1
    addiu $v0, $v0, 1
u3_mid:                           # an entry only because the tail names it
    addiu $v0, $v0, 2
    jr    $ra
    nop

    .org 0x300                    # unit 4
u4_main:
    beq   $a0, $zero, 1f
    nop
    addiu $v0, $zero, 4
1:  jr    $ra
    nop

    .org 0x400                    # the tail
stub:
    addiu $t2, $zero, 0xA0
    jr    $t2
    addiu $t1, $zero, 0x49
#ifndef REMOVED
    jal   u3_mid
#else
    .word 0
#endif
    .word 0, 0x41424344, 0x45464748, 0
    .org 0x500

    .data
table:
    .word case0, case1
