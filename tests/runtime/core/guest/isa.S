# Every instruction class; results go to 0x80001000 + 4*n, checked by the host.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s0, 0x8000
    ori   $s0, $s0, 0x1000
    li    $t0, 0x7FFFFFFF
    addiu $t1, $zero, 1
    add   $t2, $t0, $t1          # 0: wraps, no trap
    sw    $t2, 0($s0)
    sub   $t2, $zero, $t1        # 1: -1
    sw    $t2, 4($s0)
    addi  $t2, $t0, 1            # 2: wraps
    sw    $t2, 8($s0)
    li    $t3, 0xF0F0F0F0
    li    $t4, 0xFF00FF00
    and   $t2, $t3, $t4          # 3
    sw    $t2, 12($s0)
    or    $t2, $t3, $t4          # 4
    sw    $t2, 16($s0)
    xor   $t2, $t3, $t4          # 5
    sw    $t2, 20($s0)
    nor   $t2, $t3, $t4          # 6
    sw    $t2, 24($s0)
    addiu $t5, $zero, -1
    slt   $t2, $t5, $t1          # 7: -1 < 1
    sw    $t2, 28($s0)
    sltu  $t2, $t5, $t1          # 8: 0xFFFFFFFF < 1 unsigned
    sw    $t2, 32($s0)
    slti  $t2, $t5, 0            # 9
    sw    $t2, 36($s0)
    sltiu $t2, $t1, -1           # 10: 1 < 0xFFFFFFFF
    sw    $t2, 40($s0)
    andi  $t2, $t3, 0xFFFF       # 11
    sw    $t2, 44($s0)
    ori   $t2, $zero, 0x8000     # 12: zero-extended
    sw    $t2, 48($s0)
    xori  $t2, $t5, 0xFFFF       # 13
    sw    $t2, 52($s0)
    lui   $t2, 0x1234            # 14
    sw    $t2, 56($s0)
    li    $t6, 0x80000001
    sll   $t2, $t6, 4            # 15
    sw    $t2, 60($s0)
    lui   $t6, 0x8000
    srl   $t2, $t6, 4            # 16
    sw    $t2, 64($s0)
    sra   $t2, $t6, 4            # 17
    sw    $t2, 68($s0)
    addiu $t7, $zero, 36         # shift amounts use the low 5 bits
    sllv  $t2, $t1, $t7          # 18
    sw    $t2, 72($s0)
    srlv  $t2, $t6, $t7          # 19
    sw    $t2, 76($s0)
    srav  $t2, $t6, $t7          # 20
    sw    $t2, 80($s0)
    addiu $t2, $zero, 5
    addiu $t2, $t2, -7           # 21
    sw    $t2, 84($s0)
    addiu $t8, $zero, 3
    addiu $t9, $zero, 5
    subu  $t2, $t8, $t9          # 22
    sw    $t2, 88($s0)
    addiu $zero, $zero, 5        # 23: r0 stays 0
    sw    $zero, 92($s0)

    # ---- branches and delay slots ----
    addiu $t3, $zero, 0
    beq   $zero, $zero, 1f
    addiu $t3, $t3, 1            # delay slot runs
    addiu $t3, $t3, 100          # skipped
1:  sw    $t3, 96($s0)           # 24: 1
    addiu $t3, $zero, 0
    bne   $zero, $zero, 1f
    addiu $t3, $t3, 1
    addiu $t3, $t3, 10
1:  sw    $t3, 100($s0)          # 25: 11
    # taken-mask of blez/bgtz/bltz/bgez on -1, 0, 1
    addiu $t3, $zero, 0
    addiu $t4, $zero, -1
    blez  $t4, 1f
    nop
    ori   $t3, $t3, 0x1000       # not reached
1:  bgtz  $t4, 1f
    nop
    ori   $t3, $t3, 0x1          # reached
1:  bltz  $t4, 1f
    nop
    ori   $t3, $t3, 0x2000
1:  bgez  $t4, 1f
    nop
    ori   $t3, $t3, 0x2          # reached
1:  blez  $zero, 1f
    nop
    ori   $t3, $t3, 0x4000
1:  bgtz  $t1, 1f
    nop
    ori   $t3, $t3, 0x8000
1:  bgez  $zero, 1f
    nop
    ori   $t3, $t3, 0x800
1:  bltz  $zero, 1f
    nop
    ori   $t3, $t3, 0x4          # reached
1:  sw    $t3, 104($s0)          # 26: 0x7
    # bltzal not taken still links
    addiu $t4, $zero, 1
    bltzal $t4, 9f
    nop
2:  sw    $ra, 108($s0)          # 27: address of 2
    la    $t5, 2b
    sw    $t5, 112($s0)          # 28
    # bgezal taken calls
    addiu $v0, $zero, 0
    bgezal $zero, sub55
    nop
    sw    $v0, 116($s0)          # 29: 0x55
    # jal, jalr, j
    addiu $v0, $zero, 0
    jal   sub66
    nop
    sw    $v0, 120($s0)          # 30: 0x66
    la    $t9, sub55
    addiu $v0, $zero, 0
    jalr  $t9
    nop
    sw    $v0, 124($s0)          # 31: 0x55
    j     3f
    addiu $v1, $zero, 0x33       # delay slot of j
9:  addiu $v1, $zero, 0x99       # not reached
3:  sw    $v1, 128($s0)          # 32: 0x33

    # ---- loads and stores ----
    la    $a0, buf
    li    $t0, 0x89ABCDEF
    sw    $t0, 0($a0)
    lb    $t2, 0($a0)
    sw    $t2, 132($s0)          # 33: 0xFFFFFFEF
    lbu   $t2, 0($a0)
    sw    $t2, 136($s0)          # 34: 0xEF
    lh    $t2, 0($a0)
    sw    $t2, 140($s0)          # 35: 0xFFFFCDEF
    lhu   $t2, 0($a0)
    sw    $t2, 144($s0)          # 36: 0xCDEF
    lh    $t2, 2($a0)
    sw    $t2, 148($s0)          # 37: 0xFFFF89AB
    lw    $t2, 0($a0)
    sw    $t2, 152($s0)          # 38
    addiu $t1, $zero, 0x5A
    sb    $t1, 1($a0)
    addiu $t1, $zero, 0x1234
    sh    $t1, 2($a0)
    lw    $t2, 0($a0)
    sw    $t2, 156($s0)          # 39: 0x12345AEF
    # unaligned pair loads: bytes 00 11 22 33 44 55 66 77
    li    $t0, 0x33221100
    sw    $t0, 4($a0)
    li    $t0, 0x77665544
    sw    $t0, 8($a0)
    addiu $t2, $zero, 0
    lwr   $t2, 5($a0)
    lwl   $t2, 8($a0)
    sw    $t2, 160($s0)          # 40: 0x44332211
    li    $t2, 0xAABBCCDD
    swr   $t2, 5($a0)
    swl   $t2, 8($a0)
    lw    $t3, 4($a0)
    sw    $t3, 164($s0)          # 41: 0xBBCCDD00
    lw    $t3, 8($a0)
    sw    $t3, 168($s0)          # 42: 0x776655AA
    # a load takes effect at once outside the delayed-load areas
    addiu $t2, $zero, 1
    lw    $t2, 0($a0)
    addu  $t3, $t2, $zero
    sw    $t3, 172($s0)          # 43: 0x12345AEF

    # ---- multiply and divide ----
    addiu $t0, $zero, -3
    addiu $t1, $zero, 5
    mult  $t0, $t1
    mfhi  $t2
    sw    $t2, 176($s0)          # 44: 0xFFFFFFFF
    mflo  $t2
    sw    $t2, 180($s0)          # 45: 0xFFFFFFF1
    addiu $t0, $zero, -1
    addiu $t1, $zero, 2
    multu $t0, $t1
    mfhi  $t2
    sw    $t2, 184($s0)          # 46: 1
    mflo  $t2
    sw    $t2, 188($s0)          # 47: 0xFFFFFFFE
    addiu $t0, $zero, -7
    div   $zero, $t0, $t1
    mflo  $t2
    sw    $t2, 192($s0)          # 48: -3
    mfhi  $t2
    sw    $t2, 196($s0)          # 49: -1
    addiu $t0, $zero, 7
    divu  $zero, $t0, $t1
    mflo  $t2
    sw    $t2, 200($s0)          # 50: 3
    mfhi  $t2
    sw    $t2, 204($s0)          # 51: 1
    addiu $t0, $zero, -7
    div   $zero, $t0, $zero
    mflo  $t2
    sw    $t2, 208($s0)          # 52: 1
    mfhi  $t2
    sw    $t2, 212($s0)          # 53: -7
    addiu $t0, $zero, 7
    div   $zero, $t0, $zero
    mflo  $t2
    sw    $t2, 216($s0)          # 54: 0xFFFFFFFF
    divu  $zero, $t0, $zero
    mflo  $t2
    sw    $t2, 220($s0)          # 55: 0xFFFFFFFF
    mfhi  $t2
    sw    $t2, 224($s0)          # 56: 7
    lui   $t0, 0x8000
    addiu $t1, $zero, -1
    div   $zero, $t0, $t1
    mflo  $t2
    sw    $t2, 228($s0)          # 57: 0x80000000
    mfhi  $t2
    sw    $t2, 232($s0)          # 58: 0
    addiu $t0, $zero, 0x123
    mthi  $t0
    addiu $t0, $zero, 0x456
    mtlo  $t0
    mfhi  $t2
    sw    $t2, 236($s0)          # 59: 0x123
    mflo  $t2
    sw    $t2, 240($s0)          # 60: 0x456

    # ---- COP0 ----
    li    $t0, 0x0000003C
    mtc0  $t0, $12
    mfc0  $t2, $12
    sw    $t2, 244($s0)          # 61: 0x3C
    rfe
    mfc0  $t2, $12
    sw    $t2, 248($s0)          # 62: 0x3F (stack popped)
    mtc0  $zero, $12
    addiu $t0, $zero, -1
    mtc0  $t0, $13               # only bits 8-9 of CAUSE are writable
    mfc0  $t2, $13
    sw    $t2, 252($s0)          # 63: 0x300
    mtc0  $zero, $13
    li    $t0, 0x12345678
    mtc0  $t0, $14
    mfc0  $t2, $14
    sw    $t2, 256($s0)          # 64: EPC readable/writable

    # 0 / 0: the dividend counts as non-negative
    addiu $t0, $zero, 0x55       # leave other values in HI and LO first
    mthi  $t0
    mtlo  $t0
    div   $zero, $zero, $zero
    mflo  $t2
    sw    $t2, 260($s0)          # 65: 0xFFFFFFFF
    mfhi  $t2
    sw    $t2, 264($s0)          # 66: 0
    mthi  $t0
    mtlo  $t0
    divu  $zero, $zero, $zero
    mflo  $t2
    sw    $t2, 268($s0)          # 67: 0xFFFFFFFF
    mfhi  $t2
    sw    $t2, 272($s0)          # 68: 0

    jr    $zero
    nop

sub55:
    jr    $ra
    addiu $v0, $zero, 0x55
sub66:
    jr    $ra
    addiu $v0, $zero, 0x66

    .data
    .align 4
buf: .space 32
