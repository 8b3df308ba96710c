# Calls two leaf-and-nested functions that the tests also provide as host
# functions in the generated shape (sumdown at +0x100, twice at +0x200).
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s1, 0x8002           # results at 0x80020000
    addiu $a0, $zero, 10
    jal   sumdown
    nop
    sw    $v0, 0($s1)
    addiu $a0, $zero, 7
    jal   sumdown
    nop
    sw    $v0, 4($s1)
    addu  $a0, $v0, $zero
    jal   twice
    nop
    sw    $v0, 8($s1)
    mult  $v0, $v0
    mflo  $t1
    sw    $t1, 16($s1)
done:
    j     done
    nop

    .org 0x100
sumdown:                        # v0 = a0 + ... + 1; counts its calls at 12(s1)
    addu  $v0, $zero, $zero
1:  addu  $v0, $v0, $a0
    addiu $a0, $a0, -1
    bne   $a0, $zero, 1b
    nop
    lw    $t0, 12($s1)
    addiu $t0, $t0, 1
    jr    $ra
    sw    $t0, 12($s1)

    .org 0x200
twice:                          # 2 * sumdown(a0), through a stack frame
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   sumdown
    nop
    addu  $v0, $v0, $v0
    lw    $ra, 4($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
