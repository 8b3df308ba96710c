# Two loops that switch on the low three bits of each byte of a buffer
# through a table of eight case addresses in writable data: walk_a keeps
# the table's base in a3 from its prologue, walk_b forms it in at at the
# jump. The program runs both loops on the image's tables, rewrites the
# tables (entries swapped, one pointed at another case, one at the middle
# of a case, one at a routine outside the loop's function), runs them
# again, enters walk_a's loop with a3 on a rotated copy of its table, and
# runs both once more on the tables restored.
#
# Results at 0x80020100 and up:
#   100/104 walk_a/walk_b on the image's tables
#   108/10C the same on the rewritten tables
#   110/114 a_extra/b_extra runs so far
#   118     walk_a's loop on the copy at 0x80020800
#   11C     a_extra runs so far
#   120/124 walk_a/walk_b on the restored tables
#   128/12C a_extra/b_extra runs so far
# 0x80020400: the image's tableA, 0x80020420: its tableB (saved, restored
# from there). The buffer: 384 bytes at 0x80021000.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s0, 0x8002                # results
    lui   $s1, 0x8002
    ori   $s1, $s1, 0x1000           # the buffer
    addiu $s2, $zero, 384            # its length
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFF00
    sw    $zero, 0x180($s0)          # a_extra's count
    sw    $zero, 0x184($s0)          # b_extra's count
    addu  $a0, $s1, $zero
    li    $a2, 0x01234567
    jal   fill
    addu  $a1, $s2, $zero

    # Both tables as the image has them, saved for the restore.
    la    $t0, tableA
    addiu $t1, $s0, 0x400
    addiu $t2, $zero, 16
1:  lw    $t3, 0($t0)
    addiu $t2, $t2, -1
    sw    $t3, 0($t1)
    addiu $t0, $t0, 4
    bgtz  $t2, 1b
    addiu $t1, $t1, 4

    addu  $a0, $s1, $zero
    jal   walk_a
    addu  $a1, $s2, $zero
    sw    $v0, 0x100($s0)
    addu  $a0, $s1, $zero
    jal   walk_b
    addu  $a1, $s2, $zero
    sw    $v0, 0x104($s0)

    # tableA: 1 and 2 swapped, 3 on case 5, 6 on a_extra.
    la    $t0, tableA
    lw    $t1, 4($t0)
    lw    $t2, 8($t0)
    lw    $t3, 20($t0)
    sw    $t2, 4($t0)
    sw    $t1, 8($t0)
    sw    $t3, 12($t0)
    la    $t1, a_extra
    sw    $t1, 24($t0)
    # tableB: 0 and 7 swapped, 4 on the second word of case 2, 5 on b_extra.
    la    $t0, tableB
    lw    $t1, 0($t0)
    lw    $t2, 28($t0)
    lw    $t3, 8($t0)
    sw    $t2, 0($t0)
    sw    $t1, 28($t0)
    addiu $t3, $t3, 4
    sw    $t3, 16($t0)
    la    $t1, b_extra
    sw    $t1, 20($t0)

    addu  $a0, $s1, $zero
    jal   walk_a
    addu  $a1, $s2, $zero
    sw    $v0, 0x108($s0)
    addu  $a0, $s1, $zero
    jal   walk_b
    addu  $a1, $s2, $zero
    sw    $v0, 0x10C($s0)
    lw    $t0, 0x180($s0)
    lw    $t1, 0x184($s0)
    sw    $t0, 0x110($s0)
    sw    $t1, 0x114($s0)

    # A copy of the rewritten tableA turned by one entry: copy[i] is
    # tableA[(i + 1) & 7]. walk_a's loop is entered past its prologue with
    # a3 on the copy.
    la    $t0, tableA
    addiu $t1, $s0, 0x800
    addu  $t2, $zero, $zero
2:  addiu $t3, $t2, 4
    andi  $t3, $t3, 28
    addu  $t3, $t3, $t0
    lw    $t4, 0($t3)
    addu  $t5, $t1, $t2
    addiu $t2, $t2, 4
    sltiu $t6, $t2, 32
    bnez  $t6, 2b
    sw    $t4, 0($t5)
    addu  $a0, $s1, $zero
    addu  $a1, $s2, $zero
    addu  $a3, $t1, $zero
    addu  $v0, $zero, $zero
    addiu $t1, $zero, 1
    addu  $t2, $zero, $zero
    la    $t9, a_loop
    jalr  $t9
    nop
    sw    $v0, 0x118($s0)
    lw    $t0, 0x180($s0)
    nop
    sw    $t0, 0x11C($s0)

    # The image's tables back.
    addiu $t0, $s0, 0x400
    la    $t1, tableA
    addiu $t2, $zero, 16
3:  lw    $t3, 0($t0)
    addiu $t2, $t2, -1
    sw    $t3, 0($t1)
    addiu $t0, $t0, 4
    bgtz  $t2, 3b
    addiu $t1, $t1, 4

    addu  $a0, $s1, $zero
    jal   walk_a
    addu  $a1, $s2, $zero
    sw    $v0, 0x120($s0)
    addu  $a0, $s1, $zero
    jal   walk_b
    addu  $a1, $s2, $zero
    sw    $v0, 0x124($s0)
    lw    $t0, 0x180($s0)
    lw    $t1, 0x184($s0)
    sw    $t0, 0x128($s0)
    sw    $t1, 0x12C($s0)
    jr    $zero
    nop

# a0 = bytes, a1 = count. The base is hoisted into the prologue, split
# around other set-up as a compiler schedules it.
walk_a:
    lui   $a3, %hi(tableA)
    addu  $v0, $zero, $zero
    addiu $t1, $zero, 1
    addu  $t2, $zero, $zero
    addiu $a3, $a3, %lo(tableA)
a_loop:
    beqz  $a1, a_done
    addiu $a1, $a1, -1
    lbu   $v1, 0($a0)
    addiu $a0, $a0, 1
    andi  $v1, $v1, 7
    sll   $v1, $v1, 2
    addu  $v1, $a3, $v1
    lw    $v1, 0($v1)
    nop
    jr    $v1
    nop
a_case0:
    addiu $v0, $v0, 1
    b     a_loop
    xor   $t1, $t1, $v0
a_case1:
    sll   $t3, $v0, 1
    addu  $v0, $v0, $t3
    b     a_loop
    addiu $t2, $t2, 3
a_case2:
    addu  $t1, $t1, $a1
    b     a_loop
    addiu $v0, $v0, -5
a_case3:
    addu  $t2, $t2, $v0
    b     a_loop
    xori  $v0, $v0, 0x55
a_case4:
    sll   $t3, $v0, 3
    srl   $v0, $v0, 29
    or    $v0, $v0, $t3
    b     a_loop
    nop
a_case5:
    subu  $t2, $t2, $t1
    b     a_loop
    addiu $t1, $t1, 7
a_case6:
    sll   $t1, $t1, 1
    ori   $t1, $t1, 1
    b     a_loop
    addu  $v0, $v0, $t1
a_case7:
    addu  $v0, $v0, $t2
    b     a_loop
    addiu $t2, $t2, 11
a_done:
    sll   $t1, $t1, 8
    xor   $v0, $v0, $t1
    jr    $ra
    addu  $v0, $v0, $t2

# Outside walk_a: counts its runs and goes back into the loop through the
# first entry of the table a3 points at.
a_extra:
    addiu $t2, $t2, 0x101
    lui   $t9, 0x8002
    lw    $t8, 0x180($t9)
    nop
    addiu $t8, $t8, 1
    sw    $t8, 0x180($t9)
    lw    $t9, 0($a3)
    nop
    jr    $t9
    nop

# a0 = bytes, a1 = count. The base is formed at the jump, in at.
walk_b:
    addu  $t0, $zero, $zero
    addiu $t1, $zero, 3
    addu  $t2, $zero, $zero
b_loop:
    beqz  $a1, b_done
    addiu $a1, $a1, -1
    lbu   $v1, 0($a0)
    addiu $a0, $a0, 1
    andi  $v1, $v1, 7
    sll   $v0, $v1, 2
    lui   $at, %hi(tableB)
    addu  $at, $at, $v0
    lw    $v0, %lo(tableB)($at)
    nop
    jr    $v0
    nop
b_case0:
    addiu $t0, $t0, 3
    b     b_loop
    xor   $t1, $t1, $t0
b_case1:
    subu  $t0, $t0, $t2
    b     b_loop
    addiu $t2, $t2, 1
b_case2:
    addiu $t0, $t0, 9                # the rewritten entry 4 skips this
    sll   $t3, $t1, 2
    addu  $t1, $t1, $t3
    b     b_loop
    addiu $t2, $t2, 5
b_case3:
    xori  $t2, $t2, 0x3C
    b     b_loop
    addu  $t0, $t0, $t1
b_case4:
    srl   $t3, $t0, 1
    b     b_loop
    addu  $t1, $t1, $t3
b_case5:
    addu  $t2, $t2, $t0
    b     b_loop
    sll   $t0, $t0, 1
b_case6:
    nor   $t1, $t1, $t2
    b     b_loop
    nop
b_case7:
    addiu $t0, $t0, -1
    addu  $t2, $t2, $a1
    b     b_loop
    nop
b_done:
    sll   $t1, $t1, 5
    xor   $v0, $t0, $t1
    jr    $ra
    addu  $v0, $v0, $t2

# Outside walk_b: counts its runs and goes back into the loop through case 1.
b_extra:
    addiu $t0, $t0, 0x77
    lui   $t9, 0x8002
    lw    $t8, 0x184($t9)
    nop
    addiu $t8, $t8, 1
    sw    $t8, 0x184($t9)
    lui   $t9, %hi(tableB)
    lw    $t9, %lo(tableB)+4($t9)
    nop
    jr    $t9
    nop

# a0 = bytes, a1 = count, a2 = seed: each byte the top of the next state
# of a linear congruential generator.
fill:
    li    $t0, 1103515245
1:  mult  $a2, $t0
    addiu $a1, $a1, -1
    mflo  $a2
    addiu $a2, $a2, 12345
    srl   $t1, $a2, 24
    sb    $t1, 0($a0)
    bgtz  $a1, 1b
    addiu $a0, $a0, 1
    jr    $ra
    nop

    .section .data
tableA:
    .word a_case0, a_case1, a_case2, a_case3, a_case4, a_case5, a_case6, a_case7
tableB:
    .word b_case0, b_case1, b_case2, b_case3, b_case4, b_case5, b_case6, b_case7
