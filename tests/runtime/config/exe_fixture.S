# A guest program whose EXE the reader must accept as built.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, 0xCAFE
    ori   $t0, $t0, 0xF00D
1:  j     1b
    nop
