# Accesses outside what the machine maps, one case per run: the case number is
# the word at 0x80000104. Case 0 reads and writes an unmapped I/O address and
# returns to pc 0 with what it read at 0x80000108; case 1 jumps past the end
# of RAM; case 2 hands the kernel's handler-list insert (C-table 0x02) a
# misaligned record, so that the kernel's own code accesses it.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s0, 0x8000
    lw    $t1, 0x104($s0)
    addiu $t2, $zero, 1
    beq   $t1, $t2, wild_jump
    addiu $t2, $zero, 2
    beq   $t1, $t2, kernel_list
    nop
    lui   $t3, 0x1F90               # nothing answers here
    addiu $v0, $zero, 0x55
    lw    $v0, 0($t3)
    sw    $t3, 0($t3)
    sw    $v0, 0x108($s0)
    jr    $zero
    nop
wild_jump:
    lui   $t3, 0x8080               # one past the last RAM mirror
    jr    $t3
    nop
kernel_list:
    addiu $a0, $zero, 1
    lui   $a1, 0x8002
    ori   $a1, $a1, 2
    addiu $t2, $zero, 0xC0
    jr    $t2
    addiu $t1, $zero, 2
