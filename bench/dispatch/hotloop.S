# Dispatch benchmark guest: calls a word-hash function (the hot loop) over
# the first n words of a buffer `rounds` times (rounds at 0x80000104, n at
# 0x80000108), stores the sum of the results at 0x80000100 and spins at
# `done` (+0x34).
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s1, 0x8002
    lui   $t2, 0x8000
    lw    $s2, 0x104($t2)
    addu  $s3, $zero, $zero
outer:
    addu  $a0, $s1, $zero
    jal   hot
    lw    $a1, 0x108($t2)
    addu  $s3, $s3, $v0
    addiu $s2, $s2, -1
    bne   $s2, $zero, outer
    nop
    nop
    sw    $s3, 0x100($t2)
done:
    j     done
    nop

    .org 0x100
hot:                            # v0 = fold of v0 * 33 ^ word over a1 words at a0
    addu  $v0, $zero, $zero
1:  lw    $t0, 0($a0)
    addiu $a1, $a1, -1
    sll   $t1, $v0, 5
    addu  $v0, $t1, $v0
    xor   $v0, $v0, $t0
    bne   $a1, $zero, 1b
    addiu $a0, $a0, 4
    jr    $ra
    nop
