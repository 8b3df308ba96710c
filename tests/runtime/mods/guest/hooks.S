# Calls `hooked` (0x80010100) for 0, 1 and 2 and keeps each result at
# 0x80000200 + 4 * i; then runs the instruction at 0x80010040 and spins at
# 0x80010044. The mod hook tests hook both places.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    li    $s0, 0
    lui   $s1, 0x8000
loop:
    move  $a0, $s0
    jal   hooked
    nop
    sll   $t0, $s0, 2
    addu  $t0, $t0, $s1
    sw    $v0, 0x200($t0)
    addiu $s0, $s0, 1
    slti  $t1, $s0, 3
    bnez  $t1, loop
    nop
    j     site
    nop
    .org  0x40
site:
    li    $t2, 5               # 0x240A0005
done:
    b     done
    nop
    .org  0x100
hooked:
    jr    $ra
    addiu $v0, $a0, 100
