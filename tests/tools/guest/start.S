# C entry for guest programs: stack at the top of 2 MiB, bss cleared, main's
# result stored at 0x80000100 (non-zero marks the end), then spin.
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
2:  jal   main
    nop
    lui   $t1, 0x8000
    sw    $v0, 0x100($t1)
3:  j     3b
    nop
