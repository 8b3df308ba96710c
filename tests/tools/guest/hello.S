# Smallest guest program: stores a marker word and spins.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, 0x1234
    ori   $t0, $t0, 0x5678
    lui   $t1, 0x8000
    sw    $t0, 0x100($t1)
1:  j     1b
    nop
