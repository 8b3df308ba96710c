# Start-up for programs that export run(n) (the cpuloop workload and the
# code generator fixtures): clears bss, calls run with the
# argument the host left at 0x80000104, stores the result at 0x80000100 and
# returns to pc 0, which ends the host's run.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFF00
    la    $t0, __bss_start
    la    $t1, __bss_end
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  lui   $t1, 0x8000
    lw    $a0, 0x104($t1)
    jal   run
    nop
    lui   $t1, 0x8000
    sw    $v0, 0x100($t1)
    jr    $zero
    nop
