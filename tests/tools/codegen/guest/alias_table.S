# A jump through a table of code addresses inside one function: the cases
# call helpers and come back to their return addresses, one case loops back
# into the shared code, an index past the table takes the exit blocks.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s1, 0x8002           # results at 0x80020000
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFF00
    addiu $s2, $zero, 6         # selectors 6..0: 5 and 6 lie past the table
    addu  $s3, $zero, $zero     # sum
1:  la    $t0, sel
    sw    $s2, 0($t0)
    jal   pick
    addiu $a0, $s2, 5
    addu  $s3, $s3, $v0
    sll   $t1, $s2, 2
    addu  $t1, $t1, $s1
    sw    $v0, 0($t1)
    bgtz  $s2, 1b
    addiu $s2, $s2, -1
    sw    $s3, 64($s1)
    jr    $zero
    nop

pick:
    la    $v1, sel
    lw    $v1, 0($v1)
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    addu  $s0, $zero, $zero
    sltiu $v0, $v1, 5
    beqz  $v0, out
    nop
    sll   $v0, $v1, 2
    lui   $at, %hi(table)
    addu  $at, $at, $v0
    lw    $v0, %lo(table)($at)
    jr    $v0
    nop
case0:
    jal   twice
    nop
    addu  $s0, $s0, $v0
    b     out
    addiu $s0, $s0, 1
case1:
    jal   square
    nop
    b     out
    addu  $s0, $s0, $v0
case2:
    addiu $a0, $a0, 100
    jal   twice
    nop
    addu  $s0, $v0, $zero
case3:
    addiu $s0, $s0, 7           # case 2 runs on into case 3
    b     out
    nop
case4:
    sll   $s0, $a0, 4
    addiu $a0, $a0, -1
    bgtz  $a0, case4            # a loop inside the region
    addu  $s0, $s0, $a0
out:
    addu  $v0, $s0, $zero
    lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

twice:
    jr    $ra
    addu  $v0, $a0, $a0
square:
    mult  $a0, $a0
    mflo  $v0
    jr    $ra
    nop

    .section .rodata
table:
    .word case0, case1, case2, case3, case4

    .section .data
sel:
    .word 0
