# Critical sections through SYSCALL wrappers that the entry list cuts into
# parts: one breaks after its SYSCALL, the other before it.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s1, 0x8002           # results at 0x80020000
    li    $t0, 0x401
    mtc0  $t0, $12              # interrupts enabled, none unmasked in I_MASK
    jal   enter_cs
    nop
    sw    $v0, 0($s1)           # 1: they were on
    mfc0  $t1, $12
    sw    $t1, 4($s1)
    jal   enter_cs
    nop
    sw    $v0, 8($s1)           # 0: already off
    jal   exit_cs
    nop
    mfc0  $t1, $12
    sw    $t1, 12($s1)
    addiu $a0, $zero, 2
    jal   exit_cs + 4           # the second SYSCALL entered at its own entry
    nop
    sw    $a0, 16($s1)
    li    $t2, 50
    addu  $t3, $zero, $zero
2:  addu  $t3, $t3, $t2
    bgtz  $t2, 2b
    addiu $t2, $t2, -1
    sw    $t3, 20($s1)
    jr    $zero
    nop

    .org 0x100
enter_cs:                       # 0x80010100
    addiu $a0, $zero, 1
    syscall 0
    jr    $ra                   # 0x80010108: an entry of its own
    nop
exit_cs:                        # 0x80010110
    addiu $a0, $zero, 2
    syscall 0                   # 0x80010114: an entry of its own
    jr    $ra
    nop
