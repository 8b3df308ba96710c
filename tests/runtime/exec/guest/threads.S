# Two guest threads that hand control to each other through ChangeThread
# (SYSCALL with a0 = 3). The test builds the kernel's thread tables in RAM:
# TCB0 (this code) and TCB1 (thread2) at 0x80000500 and 0x800005C0.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s1, 0x8002
    addu  $s0, $zero, $zero
loop:
    addiu $s0, $s0, 1
    sw    $s0, 0($s1)
    lui   $a1, 0x8000
    jal   change_thread
    ori   $a1, $a1, 0x05C0
    lw    $t0, 4($s1)           # thread2 ran once per switch
    nop
    bne   $t0, $s0, fail
    addiu $t1, $zero, 3
    bne   $s0, $t1, loop
    nop
done:
    j     done
    nop
fail:
    j     fail
    nop

    .org 0x100
    .globl thread2
thread2:
    lw    $t0, 4($s1)
    nop
    addiu $t0, $t0, 1
    sw    $t0, 4($s1)
    lui   $a1, 0x8000
    jal   change_thread
    ori   $a1, $a1, 0x0500
    j     thread2
    nop

    .org 0x200
change_thread:
    addiu $a0, $zero, 3
    syscall 0
    jr    $ra
    nop
