# Copies a snippet into the first 64 KiB of RAM, where loads have a delay
# slot, and runs it. Results at 0x80001000 + 4*n.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    la    $t0, snip
    la    $t1, snip_end
    lui   $t2, 0x8000
    ori   $t2, $t2, 0x8000
1:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t2)
    bne   $t0, $t1, 1b
    addiu $t2, $t2, 4
    lui   $t9, 0x8000
    ori   $t9, $t9, 0x8000
    jalr  $t9
    nop
    jr    $zero
    nop

snip:
    lui   $s0, 0x8000
    ori   $s0, $s0, 0x1000
    addiu $t1, $zero, 0x77
    sw    $t1, 0x100($s0)
    addiu $t2, $zero, 1
    lw    $t2, 0x100($s0)        # delayed load
    addu  $t3, $t2, $zero        # delay slot sees the old value
    addu  $t4, $t2, $zero        # sees the loaded value
    sw    $t3, 0($s0)            # 0: 1
    sw    $t4, 4($s0)            # 1: 0x77
    addiu $t5, $zero, 2
    lw    $t5, 0x100($s0)
    addiu $t5, $zero, 5          # ALU write in the delay slot loses
    addu  $t6, $t5, $zero
    sw    $t6, 8($s0)            # 2: 0x77
    sw    $t5, 12($s0)           # 3: 0x77
    # lwr in the delay slot merges into the freshly loaded word
    li    $t0, 0x44332211
    sw    $t0, 0x104($s0)
    li    $t0, 0xDDCCBBAA
    sw    $t0, 0x108($s0)
    addiu $t7, $zero, 0
    lw    $t7, 0x104($s0)        # t7 <- 0x44332211 (delayed)
    lwr   $t7, 0x10B($s0)        # merges the top byte 0xDD into the low byte
    nop
    sw    $t7, 16($s0)           # 4: 0x443322DD
    jr    $ra
    nop
snip_end:
