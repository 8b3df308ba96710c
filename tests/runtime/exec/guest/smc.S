# Calls one (at +0x100), rewrites its first instruction, calls it again.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s1, 0x8002
    jal   one
    nop
    sw    $v0, 0($s1)
    lui   $t0, 0x2402           # addiu v0, zero, 2
    ori   $t0, $t0, 0x0002
    la    $t1, one
    sw    $t0, 0($t1)
    jal   one
    nop
    sw    $v0, 4($s1)
done:
    j     done
    nop

    .org 0x100
one:
    addiu $v0, $zero, 1
    jr    $ra
    nop
