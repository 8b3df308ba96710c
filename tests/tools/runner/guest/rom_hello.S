# A ROM image that starts at the reset vector: prints a line on the debug
# port and a character on the serial console's data register, marks RAM word
# 0x100, then spins.
    .set noreorder
    .section .rom, "ax"
    .globl _start
_start:
    lui   $t0, 0xBF80                 # expansion region 2, uncached
    la    $t1, text
1:  lbu   $t2, 0($t1)
    nop
    beqz  $t2, 2f
    addiu $t1, $t1, 1
    b     1b
    sb    $t2, 0x2080($t0)            # debug port
2:  li    $t2, '!'
    sb    $t2, 0x2002($t0)            # serial console data
    li    $t2, 10
    sb    $t2, 0x2002($t0)
    lui   $t0, 0xA000
    li    $t1, 0x600D
    sw    $t1, 0x100($t0)
3:  b     3b
    nop
text:
    .asciz "hello from the reset vector\n"
