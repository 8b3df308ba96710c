# C entry for guest programs: clears bss, calls main, stores its result at
# 0x80000100 and spins.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    la    $t0, __bss_start
    la    $t1, __bss_end
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  jal   main
    nop
    lui   $t1, 0x8000
    sw    $v0, 0x100($t1)
3:  j     3b
    nop
