/* ---- Memory-card file device, first part: the asynchronous directory
 * load's start, the marked directory write-back, the auto-format flag, the
 * device's busy test, the card header check and the device's format ---- */

    /* Kernel call B(n) / C(n) */
    .macro CARD_CCALL n
    addiu $t2, $zero, 0xC0
    jalr  $t2
    addiu $t1, $zero, \n
    .endm
    /* dst = the directory cache of port index src: 0x4E28 + 480 src */
    .macro CARD_DIR_OF dst, src
    sll   \dst, \src, 4
    subu  \dst, \dst, \src
    sll   \dst, \dst, 5
    addiu \dst, \dst, CARD_DIR
    .endm
    /* t0 = the card busy word of port value src */
    .macro CARD_BUSY_OF src
    PORT_INDEX $t0, \src
    sll   $t0, $t0, 2
    lw    $t0, CARD_BUSY($t0)
    nop
    .endm

/* Start of an asynchronous directory load of port value a0: frame 0 is
 * requested, the completion handler carries on (busy word 4, load step 1).
 * v0 = 1 started, 0 refused (busy word 0). */
    AT 0xBFC016C0
rom_card_load_start:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    PORT_INDEX $t0, $a0
    sll   $s0, $t0, 2
    addiu $t1, $zero, 4
    sw    $t1, CARD_BUSY($s0)
    sll   $a2, $t0, 7
    addiu $a2, $a2, CARD_BUF
    move  $a1, $zero
    CARD_BCALL 0x4F
    beq   $v0, $zero, 1f
    addiu $t1, $zero, 4
    sw    $t1, CARD_BUSY($s0)
    addiu $t1, $zero, 1
    sw    $t1, 0x4C80($s0)
    b     2f
    addiu $v0, $zero, 1
1:  sw    $zero, CARD_BUSY($s0)
    move  $v0, $zero
2:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

/* Marked write-back: a0 port value, a1 the 15 write marks. Entries marked
 * 0x52 go to the card first, then those marked 0x51 (a file's first block
 * last). v0 = 0 written and checked, 1 a write or check failed. */
    AT 0xBFC0175C
rom_card_mark_write:
    addiu $sp, $sp, -80
    sw    $a0, 80($sp)
    sw    $a1, 84($sp)
    sw    $ra, 76($sp)
    jal   rom_save_context
    addiu $a0, $sp, 16
    bne   $v0, $zero, 1f
    lw    $a0, 80($sp)
    addiu $a1, $sp, 16
    LA_ROM_ANY $a2, rom_card_pred_middle
    jal   rom_card_write_back
    lw    $a3, 84($sp)
    lw    $a0, 80($sp)
    addiu $a1, $sp, 16
    LA_ROM_ANY $a2, rom_card_pred_first
    jal   rom_card_write_back
    lw    $a3, 84($sp)
    move  $v0, $zero
1:  lw    $ra, 76($sp)
    sltu  $v0, $zero, $v0
    jr    $ra
    addiu $sp, $sp, 80

/* Auto-format flag: a0 the new value; v0 the old one. */
    AT 0xBFC017C0
rom_card_auto_format:
    lw    $v0, 0x4BA0($zero)
    nop
    jr    $ra
    sw    $a0, 0x4BA0($zero)

/* Busy test of the device: a0 file record; v0 = 1 while its port has a
 * request outstanding, else 0 (and the card outcome words are cleared). */
    AT 0xBFC017D0
rom_card_busy_test:
    lw    $t1, 4($a0)
    nop
    CARD_BUSY_OF $t1
    beq   $t0, $zero, 1f
    nop
    jr    $ra
    addiu $v0, $zero, 1
1:  addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    jal   rom_card_reset
    nop
    lw    $ra, 28($sp)
    move  $v0, $zero
    jr    $ra
    addiu $sp, $sp, 32

/* Card header check of port value a0: frame 0 is read. v0 = 1 the card
 * carries "MC"; a new card is loaded and a card without the header is
 * formatted when the auto-format flag is set (their result); 0 otherwise.
 * A refused request forgets the card: entries zeroed, map empty. */
    AT 0xBFC01830
rom_card_header:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $s2, 24($sp)
    move  $s0, $a0
    PORT_INDEX $s1, $a0
    sll   $s2, $s1, 7
    addiu $s2, $s2, CARD_BUF
    move  $a1, $zero
    move  $a2, $s2
    CARD_BCALL 0x4F
    bne   $v0, $zero, 3f
    nop
    CARD_DIR_OF $s2, $s1
    addiu $s0, $s2, 480
1:  move  $a0, $s2
    jal   rom_bzero
    addiu $a1, $zero, 32
    addiu $s2, $s2, 32
    bne   $s2, $s0, 1b
    nop
    sll   $t0, $s1, 2
    addu  $t0, $t0, $s1
    sll   $t0, $t0, 4
    addiu $t0, $t0, CARD_MAP
    addiu $t1, $t0, 80
    addiu $t2, $zero, -1
2:  sw    $t2, 0($t0)
    addiu $t0, $t0, 4
    bne   $t0, $t1, 2b
    nop
    b     9f
    move  $v0, $zero
3:  jal   rom_card_wait_code
    nop
    beq   $v0, $zero, 4f
    addiu $t0, $zero, 3
    bne   $v0, $t0, 8f
    nop
    move  $a0, $s0                  # a new card: its directory is loaded
    lw    $ra, 28($sp)
    lw    $s0, 16($sp)
    lw    $s1, 20($sp)
    lw    $s2, 24($sp)
    j     rom_card_load
    addiu $sp, $sp, 32
4:  lbu   $t0, 0($s2)
    addiu $t1, $zero, 0x4D
    bne   $t0, $t1, 5f
    lbu   $t0, 1($s2)
    addiu $t1, $zero, 0x43
    bne   $t0, $t1, 5f
    nop
    b     9f
    addiu $v0, $zero, 1
5:  lw    $t0, 0x4BA0($zero)
    nop
    beq   $t0, $zero, 8f
    move  $a0, $s0
    lw    $ra, 28($sp)
    lw    $s0, 16($sp)
    lw    $s1, 20($sp)
    lw    $s2, 24($sp)
    j     rom_card_format
    addiu $sp, $sp, 32
8:  move  $v0, $zero
9:  lw    $ra, 28($sp)
    lw    $s0, 16($sp)
    lw    $s1, 20($sp)
    lw    $s2, 24($sp)
    jr    $ra
    addiu $sp, $sp, 32

/* Format through the device: a0 file record. v0 = 0 formatted; 1 with
 * error 16 when the port is busy or the format failed. */
    AT 0xBFC019B4
rom_card_dev_format:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    move  $s0, $a0
    lw    $t1, 4($a0)
    nop
    CARD_BUSY_OF $t1
    bne   $t0, $zero, 1f
    nop
    jal   rom_card_reset
    nop
    jal   rom_card_format
    lw    $a0, 4($s0)
    beq   $v0, $zero, 1f
    nop
    sw    $zero, 24($s0)
    b     2f
    move  $v0, $zero
1:  addiu $t0, $zero, 16
    sw    $t0, 24($s0)
    addiu $v0, $zero, 1
2:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24
