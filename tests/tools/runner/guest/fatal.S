# Prints a line on the debug port, then gives the GTE a command word it does
# not know (opcode 0), which ends the run in a fatal halt.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, 0x1F80
    li    $t1, 'o'
    sb    $t1, 0x2080($t0)
    li    $t1, 'k'
    sb    $t1, 0x2080($t0)
    li    $t1, 10
    sb    $t1, 0x2080($t0)
    lui   $t1, 0x4000                 # coprocessor 2 usable
    mtc0  $t1, $12
    nop
    nop
    cop2  0x0000000
1:  b     1b
    nop
