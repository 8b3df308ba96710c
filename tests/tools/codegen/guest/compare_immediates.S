# Set-on-less-than against immediates of both signs: SLTIU sign-extends its
# immediate and then compares unsigned, so -1 and -32768 stand for the top
# of the range. Each input gets one word of result bits at 0x80020000.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    la    $s0, inputs
    lui   $s1, 0x8002
    addiu $s2, $zero, 8
next:
    lw    $t0, 0($s0)
    nop
    sltiu $t1, $t0, -1
    sltiu $t2, $t0, -32768
    sltiu $t3, $t0, 0x7FFF
    slti  $t5, $t0, -1
    slti  $t6, $t0, 0x7FFF
    sll   $t2, $t2, 1
    sll   $t3, $t3, 2
    sll   $t5, $t5, 3
    sll   $t6, $t6, 4
    or    $t1, $t1, $t2
    or    $t1, $t1, $t3
    or    $t1, $t1, $t5
    or    $t1, $t1, $t6
    sw    $t1, 0($s1)
    addiu $s0, $s0, 4
    addiu $s2, $s2, -1
    bgtz  $s2, next
    addiu $s1, $s1, 4
    jr    $zero
    nop

    .data
    .align 4
inputs:
    .word 0x00007FFE, 0x00007FFF, 0x00009000, 0x00010000
    .word 0xFFFF7FFF, 0xFFFF8000, 0xFFFFFFFE, 0xFFFFFFFF
