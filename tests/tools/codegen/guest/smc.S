# Rewrites one of its own functions in RAM, calls it again, enters and
# leaves a critical section through SYSCALL, and returns to pc 0.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s1, 0x8002           # results at 0x80020000
    jal   one
    nop
    sw    $v0, 0($s1)
    la    $t0, one
    lui   $t1, 0x2402           # addiu v0, zero, 2
    ori   $t1, $t1, 2
    sw    $t1, 0($t0)           # patch: one now returns 2
    jal   one
    nop
    sw    $v0, 4($s1)
    addiu $a0, $zero, 1         # EnterCriticalSection
    syscall 0
    sw    $v0, 8($s1)
    addiu $a0, $zero, 2         # ExitCriticalSection
    syscall 0
    li    $t2, 100
    addu  $t3, $zero, $zero
1:  addu  $t3, $t3, $t2
    bgtz  $t2, 1b
    addiu $t2, $t2, -1
    sw    $t3, 12($s1)
    lw    $t4, 12($s1)          # a load used in the next instruction
    addu  $t5, $t4, $t4
    sw    $t5, 16($s1)
    jr    $zero
    nop

one:
    addiu $v0, $zero, 1
    jr    $ra
    nop
