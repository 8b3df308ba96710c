# A small BIOS: the start-up copies the kernel to low RAM and the shell to
# 0x80030000 as the real ROM does, installs the exception vector stub, then
# calls kernel and shell code while VBlank interrupts arrive, and returns to
# pc 0. Loads are followed by a word that does not use them, and no call's
# slot writes ra (the generated BIOS links again after the slot).
    .set noreorder
    .set noat

    .section .rom, "ax"
    .globl _start
_start:
    lui   $t0, 0xBFC1
    ori   $t0, $t0, 0xE4D4          # the kernel in ROM
    addiu $t1, $zero, 0x500
    addiu $t2, $t0, 0x400
1:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t1)
    bne   $t0, $t2, 1b
    addiu $t1, $t1, 4
    lui   $t0, 0xBFC0
    ori   $t0, $t0, 0xA500          # the shell in ROM
    lui   $t1, 0x8003
    addiu $t2, $t0, 0x100
2:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t1)
    bne   $t0, $t2, 2b
    addiu $t1, $t1, 4
    la    $t0, vector               # the vector stub at 0x80000080
    lui   $t2, 0x8000
    ori   $t2, $t2, 0x0080
    addiu $t1, $t0, 16
3:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t2)
    bne   $t0, $t1, 3b
    addiu $t2, $t2, 4
    lui   $t0, 0xBFC0
    lw    $t1, 0x7FFC($t0)          # a patch for the kernel's guarded range (0: none)
    nop
    beq   $t1, $zero, 6f
    nop
    sw    $t1, 0x708($zero)
6:  lui   $sp, 0x801F
    lui   $a1, 0xBFC0
    ori   $a1, $a1, %lo(r_text)
    jal   r_copy                    # its loop branches back to its entry
    addiu $a0, $zero, 0x260
    lui   $t1, 0x1F80
    addiu $t0, $zero, 1
    sw    $t0, 0x1074($t1)          # I_MASK: VBlank
    addiu $t0, $zero, 0x401
    mtc0  $t0, $12                  # IEc + IM2
    addiu $s5, $zero, 0             # passes
4:  addiu $t9, $zero, %lo(k_main)
    jalr  $s6, $t9                  # k_main returns through s6
    addiu $a0, $zero, 40
    addiu $a0, $zero, 0
    addiu $s4, $zero, 0
5:  addiu $t9, $zero, %lo(k_switch)
    jalr  $t9
    nop
    addu  $s4, $s4, $v0
    sltiu $t0, $a0, 4
    bne   $t0, $zero, 5b
    addiu $a0, $a0, 1
    addiu $t9, $zero, %lo(k_tail)   # ends with a slot that is the next entry
    jalr  $t9
    addiu $v0, $zero, 0
    addu  $s4, $s4, $v0
    addiu $t9, $zero, %lo(k_fall)   # falls through into k_next
    jalr  $t9
    addiu $v0, $zero, 0
    addu  $s4, $s4, $v0
    lui   $t9, 0x8003
    jalr  $t9                       # the shell's entry
    addiu $a0, $zero, 7
    addu  $s4, $s4, $v0
    addiu $t9, $zero, %lo(k_marks)
    addiu $a0, $zero, 3
    jalr  $t9
    addiu $a1, $zero, 5
    sw    $v0, 0x210($zero)
    sw    $s4, 0x20C($zero)
    addiu $s5, $s5, 1
    lw    $t0, 0x200($zero)
    nop
    sltiu $t0, $t0, 2
    bne   $t0, $zero, 4b
    nop
    mtc0  $zero, $12
    sw    $s5, 0x204($zero)
    jr    $zero
    nop
vector:
    lui   $k0, 0
    addiu $k0, $k0, %lo(k_exc)
    jr    $k0
    nop

    .org 0x400
r_copy:                             # 0xBFC00400: a byte copy to a0 from a1
    lbu   $t0, 0($a1)
    addiu $a1, $a1, 1
    sb    $t0, 0($a0)
    bne   $t0, $zero, r_copy
    addiu $a0, $a0, 1
    jr    $ra
    nop
    .org 0x440
r_text:
    .asciz "copied"

    .section .kernel, "ax"
k_data:                             # 0x500: data before the first function
    .word 0x11111111, 0x22222222, 0x33333333, 0x44444444
    .word k_recs, k_recs_end - k_recs    # k_marks' table and its size
    .word 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
k_main:                             # 0x540: a0 = passes of the loop
    jal   k_sum                     # returns to 0x548, a resume label
    addiu $a1, $a0, 1
    addu  $s0, $v0, $zero
    addiu $s1, $zero, 0
1:  jal   k_sum
    addu  $a1, $s1, $zero
    addu  $s0, $s0, $v0
    addiu $s1, $s1, 1
    bne   $s1, $a0, 1b
    nop
    addiu $v0, $zero, 5
    bne   $v0, $zero, 2f            # the slot overwrites the operand
    addiu $v0, $zero, 0
    addiu $s0, $s0, 1000
2:  addiu $a0, $zero, 1
    syscall                         # a0 = 1, 2: the runtime's critical section
    addiu $a0, $zero, 2
    syscall
    lui   $t0, 0
    sw    $s0, 0x1000($t0)
    sh    $s0, 0x1004($t0)
    sb    $s0, 0x1006($t0)
    lhu   $t1, 0x1004($t0)
    lbu   $t2, 0x1006($t0)
    nop
    addu  $t1, $t1, $t2
    multu $zero, $zero
    addiu $t3, $zero, 7
    mult  $t1, $t3
    mflo  $t4
    divu  $t4, $t3
    mfhi  $t5
    mflo  $t6
    addu  $s0, $t5, $t6
    sw    $s0, 0x1008($t0)
    jr    $s6
    nop
    .org 0x100
k_sum:                              # 0x600: v0 = a1 + the words at 0x500
    lw    $t0, 0x500($zero)
    lw    $t1, 0x504($zero)
    addu  $v0, $t0, $a1
    jr    $ra
    addu  $v0, $v0, $t1
    .org 0x140
k_switch:                           # 0x640: v0 = case a0 & 3, through a jump table
    andi  $t0, $a0, 3
    sll   $t0, $t0, 2
    lw    $t0, %lo(k_table)($t0)
    nop
    jr    $t0
    nop
k_c0:
    b     k_sw_out
    addiu $v0, $zero, 10
k_c1:
    b     k_sw_out
    addiu $v0, $zero, 21
k_c2:
    addiu $v0, $zero, 32
k_c3:
    addiu $v0, $v0, 43
k_sw_out:
    jr    $ra
    nop
k_table:
    .word k_c0, k_c1, k_c2, k_c3
    .org 0x1A0
k_tail:                             # 0x6A0: its last jump's slot is k_tail2's entry
    addiu $v0, $v0, 3
    jr    $ra
k_tail2:
    addiu $v0, $v0, 5
    jr    $ra
    nop
    .org 0x1C0
k_fall:                             # 0x6C0
    addiu $v0, $v0, 100
    addiu $v0, $v0, 200
k_next:
    jr    $ra
    addiu $v0, $v0, 300
    .org 0x200
k_exc:                              # 0x700: entered by the vector stub, k0 = k_exc
    nop
k_guarded:                          # the patch range 0x704..0x714
    lui   $k0, 0x1F80
    addiu $k1, $zero, -2
    sw    $k1, 0x1070($k0)          # acknowledge VBlank
    lw    $k1, 0x200($zero)
k_guard_end:
    nop
    addiu $k1, $k1, 1
    sw    $k1, 0x200($zero)
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
    .org 0x240
k_marks:                            # 0x740: v0 = records of class a0 and spec a1
    lw    $v0, 0x510($zero)         # that are delivered and in mode 0x2000
    lw    $v1, 0x514($zero)
    nop
    addu  $v1, $v1, $v0
    addu  $t4, $zero, $zero
1:  sltu  $t0, $v0, $v1
    beq   $t0, $zero, 9f
    nop
    lw    $t0, 4($v0)
    lw    $t1, 0($v0)
    lw    $t2, 8($v0)
    addiu $t3, $zero, 0x4000
    bne   $t0, $t3, 8f
    nop
    bne   $t1, $a0, 8f
    nop
    bne   $t2, $a1, 8f
    addiu $t3, $zero, 0x2000
    lw    $t0, 12($v0)              # loaded, a nop, then tested by a branch
    nop
    bne   $t0, $t3, 8f              # 0x790: first word of a cache line
    nop
    addiu $t4, $t4, 1
8:  b     1b
    addiu $v0, $v0, 28
9:  jr    $ra
    addu  $v0, $t4, $zero
k_end:
    .org 0x2C0
k_recs:                             # 0x7C0: class, status, spec, mode and three spare words
    .word 3, 0x4000, 5, 0x2000, 0, 0, 0
    .word 3, 0x4000, 5, 0x1000, 0, 0, 0   # another mode
    .word 3, 0x2000, 5, 0x2000, 0, 0, 0   # not delivered
    .word 4, 0x4000, 5, 0x2000, 0, 0, 0   # another class
    .word 3, 0x4000, 6, 0x2000, 0, 0, 0   # another spec
    .word 3, 0x4000, 5, 0x2000, 0, 0, 0
k_recs_end:

    .section .shell, "ax"
s_entry:                            # 0x80030000: v0 = a0 * 3 through a call
    addu  $t7, $ra, $zero
    jal   s_triple
    addu  $a1, $a0, $zero
    jr    $t7
    nop
s_triple:                           # 0x80030014
    addu  $v0, $a1, $a1
    jr    $ra
    addu  $v0, $v0, $a1
