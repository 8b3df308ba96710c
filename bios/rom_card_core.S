/* ---- Memory-card core: frame checksums, directory chains, the RAM picture
 * of both cards (directory cache 0x4E28, broken-sector map 0x4C88, frame
 * buffers 0x4D28), formatting, frame replacement, directory write-back ---- */
#define CARD_DIR 0x4E28
#define CARD_MAP 0x4C88
#define CARD_BUF 0x4D28

    /* dst = port value / 16, rounded toward zero */
    .macro PORT_INDEX dst, src
    bgez  \src, 77f
    move  \dst, \src
    addiu \dst, \src, 15
77: sra   \dst, \dst, 4
    .endm
    /* Kernel call B(n) */
    .macro CARD_BCALL n
    addiu $t2, $zero, 0xB0
    jalr  $t2
    addiu $t1, $zero, \n
    .endm

/* Byte 127 of the frame at a0 = XOR of bytes 0..126; v0 = 127. */
    AT 0xBFC0039C
rom_card_sum_set:
    move  $v1, $zero
    addiu $a1, $a0, 127
    move  $t0, $a0
1:  lbu   $a2, 0($t0)
    addiu $t0, $t0, 1
    bne   $t0, $a1, 1b
    xor   $v1, $v1, $a2
    sb    $v1, 127($a0)
    jr    $ra
    addiu $v0, $zero, 127

/* v0 = 1 when byte 127 of the frame at a0 is the XOR of bytes 0..126. */
    AT 0xBFC003C4
rom_card_sum_test:
    move  $v1, $zero
    addiu $a1, $a0, 127
    move  $t0, $a0
1:  lbu   $a2, 0($t0)
    addiu $t0, $t0, 1
    bne   $t0, $a1, 1b
    xor   $v1, $v1, $a2
    lbu   $a2, 127($a0)
    nop
    xor   $v0, $a2, $v1
    jr    $ra
    sltiu $v0, $v0, 1

/* Chain check of directory entry a1 of port index a0: a file in use whose
 * chain meets a free block, or a deleted file whose chain meets a block in
 * use, is freed as a whole (v0 = 1); otherwise nothing changes (v0 = 0). */
    AT 0xBFC003F8
rom_card_chain_check:
    sll   $t0, $a0, 4
    subu  $t0, $t0, $a0
    sll   $t0, $t0, 5
    addiu $t0, $t0, CARD_DIR        # the port's 15 entries
    sll   $t1, $a1, 5
    addu  $t1, $t1, $t0             # the entry
    lw    $t2, 0($t1)
    addiu $t3, $zero, 0x51
    beq   $t2, $t3, 1f
    addiu $t4, $zero, 0xA0          # the class that must not follow
    addiu $t3, $zero, 0xA1
    bne   $t2, $t3, 9f
    addiu $t4, $zero, 0x50
1:  lw    $t2, 4($t1)
    nop
    bgez  $t2, 2f
    nop
    addiu $t2, $t2, 8191
2:  sra   $t2, $t2, 13
    addiu $t2, $t2, -1              # blocks after the first
    blez  $t2, 9f
    addiu $t5, $zero, -1
    lh    $t3, 8($t1)
    nop
    beq   $t3, $t5, 9f
    move  $t6, $t2
    move  $t7, $t3
3:  sll   $t8, $t7, 5
    addu  $t8, $t8, $t0
    lw    $t9, 0($t8)
    addiu $t6, $t6, -1
    andi  $t9, $t9, 0xF0
    beq   $t9, $t4, 4f
    nop
    beq   $t6, $t5, 9f
    nop
    lh    $t7, 8($t8)
    nop
    bne   $t7, $t5, 3b
    nop
    b     9f
    nop
4:  addiu $t9, $zero, 0xA0          # free the first entry, then the chain
    sw    $t9, 0($t1)
    sb    $zero, 10($t1)
    sw    $zero, 4($t1)
    sh    $t5, 8($t1)
    move  $t6, $t2
    move  $t7, $t3
5:  sll   $t8, $t7, 5
    addu  $t8, $t8, $t0
    addiu $t6, $t6, -1
    lh    $t7, 8($t8)
    sw    $t9, 0($t8)
    sw    $zero, 4($t8)
    sh    $t5, 8($t8)
    beq   $t6, $zero, 8f
    nop
    bne   $t7, $t5, 5b
    nop
8:  jr    $ra
    addiu $v0, $zero, 1
9:  jr    $ra
    move  $v0, $zero

/* Write-back predicates: v0 = 0 selects the mark (0x52, then 0x51). */
    AT 0xBFC00514
rom_card_pred_middle:
    xori  $v0, $a0, 0x52
    jr    $ra
    sltu  $v0, $zero, $v0
    AT 0xBFC00520
rom_card_pred_first:
    xori  $v0, $a0, 0x51
    jr    $ra
    sltu  $v0, $zero, $v0

/* Frame replacement after a failed write: a0 port value, a1 the frame whose
 * write failed, a2 its 128 bytes. The data goes to replacement frame 36 + i
 * of the first unused broken-sector map word i, the map word names the
 * failed frame and is written to frame 16 + i. v0 = 1 done, 0 no unused
 * word, a refused write or a failed map write. */
    AT 0xBFC0052C
rom_card_replace:
    addiu $sp, $sp, -64
    sw    $ra, 60($sp)
    sw    $s0, 24($sp)
    sw    $s1, 28($sp)
    sw    $s2, 32($sp)
    sw    $s3, 36($sp)
    sw    $a1, 16($sp)
    sw    $a2, 20($sp)
    move  $s3, $a0
    PORT_INDEX $s0, $a0
    sll   $t0, $s0, 4
    sll   $t1, $s0, 6
    addu  $t0, $t0, $t1
    addiu $s1, $t0, CARD_MAP        # the port's 20 map words
1:  move  $s2, $zero
2:  sll   $t0, $s2, 2
    addu  $t0, $t0, $s1
    lw    $t1, 0($t0)
    addiu $t2, $zero, -1
    beq   $t1, $t2, 3f              # an unused replacement frame
    addiu $s2, $s2, 1
    sltiu $t1, $s2, 20
    bne   $t1, $zero, 2b
    nop
    b     9f
    move  $v0, $zero
3:  addiu $s2, $s2, -1
    addiu $t1, $zero, -2            # taken while its data is written
    sw    $t1, 0($t0)
    move  $a0, $s3
    addiu $a1, $s2, 36
    lw    $a2, 20($sp)
    CARD_BCALL 0x4E
    beq   $v0, $zero, 9f
    nop
    jal   rom_card_wait
    nop
    beq   $v0, $zero, 1b            # that frame is bad too: the next one
    nop
    sll   $t0, $s2, 2
    addu  $t0, $t0, $s1
    lw    $a1, 16($sp)
    nop
    sw    $a1, 0($t0)
    sll   $s1, $s0, 7
    addiu $s1, $s1, CARD_BUF
    move  $a0, $s1
    jal   rom_bzero
    addiu $a1, $zero, 128
    lw    $a1, 16($sp)
    nop
    sw    $a1, 0($s1)
    jal   rom_card_sum_set
    move  $a0, $s1
    move  $a0, $s3
    addiu $a1, $s2, 16
    move  $a2, $s1
    CARD_BCALL 0x4E
    beq   $v0, $zero, 9f
    nop
    jal   rom_card_wait
    nop
9:  lw    $ra, 60($sp)
    lw    $s0, 24($sp)
    lw    $s1, 28($sp)
    lw    $s2, 32($sp)
    lw    $s3, 36($sp)
    jr    $ra
    addiu $sp, $sp, 64

/* Format the card of port value a0: header frame 0, 15 free directory
 * frames, 20 empty broken-sector frames; the RAM picture follows. v0 = 1,
 * or 0 when a write was refused. */
    AT 0xBFC006C8
rom_card_format:
    addiu $sp, $sp, -56
    sw    $ra, 52($sp)
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $s2, 24($sp)
    sw    $s3, 28($sp)
    sw    $s4, 32($sp)
    sw    $s5, 36($sp)
    move  $s3, $a0
    PORT_INDEX $s0, $a0
    sll   $s1, $s0, 7
    addiu $s1, $s1, CARD_BUF
    sll   $t0, $s0, 4
    subu  $t0, $t0, $s0
    sll   $t0, $t0, 5
    addiu $s2, $t0, CARD_DIR
    sll   $t0, $s0, 4
    sll   $t1, $s0, 6
    addu  $t0, $t0, $t1
    addiu $s4, $t0, CARD_MAP
    move  $a0, $s1
    jal   rom_bzero
    addiu $a1, $zero, 128
    addiu $t0, $zero, 0x434D        # "MC"
    sh    $t0, 0($s1)
    jal   rom_card_sum_set
    move  $a0, $s1
    CARD_BCALL 0x50
    move  $a0, $s3
    move  $a1, $zero
    move  $a2, $s1
    CARD_BCALL 0x4E
    beq   $v0, $zero, 9f
    nop
    jal   rom_card_wait
    nop
    addiu $s5, $zero, 1
1:  move  $a0, $s2                  # directory frames 1..15
    jal   rom_bzero
    addiu $a1, $zero, 32
    addiu $t0, $zero, 0xA0
    sw    $t0, 0($s2)
    sw    $zero, 4($s2)
    addiu $t0, $zero, -1
    sh    $t0, 8($s2)
    move  $a0, $s1
    move  $a1, $s2
    jal   rom_memcpy
    addiu $a2, $zero, 32
    jal   rom_card_sum_set
    move  $a0, $s1
    move  $a0, $s3
    move  $a1, $s5
    move  $a2, $s1
    CARD_BCALL 0x4E
    beq   $v0, $zero, 9f
    nop
    jal   rom_card_wait_code
    addiu $s2, $s2, 32
    addiu $s5, $s5, 1
    sltiu $t0, $s5, 16
    bne   $t0, $zero, 1b
    nop
2:  addiu $t0, $zero, -1            # broken-sector frames 16..35
    sw    $t0, 0($s4)
    move  $a0, $s1
    move  $a1, $s4
    jal   rom_memcpy
    addiu $a2, $zero, 4
    jal   rom_card_sum_set
    move  $a0, $s1
    move  $a0, $s3
    move  $a1, $s5
    move  $a2, $s1
    CARD_BCALL 0x4E
    beq   $v0, $zero, 9f
    nop
    jal   rom_card_wait_code
    addiu $s4, $s4, 4
    addiu $s5, $s5, 1
    sltiu $t0, $s5, 36
    bne   $t0, $zero, 2b
    nop
    addiu $v0, $zero, 1
9:  lw    $ra, 52($sp)
    lw    $s0, 16($sp)
    lw    $s1, 20($sp)
    lw    $s2, 24($sp)
    lw    $s3, 28($sp)
    lw    $s4, 32($sp)
    lw    $s5, 36($sp)
    jr    $ra
    addiu $sp, $sp, 56

/* Directory load of port value a0: frame 0 (the "MC" header; without it the
 * card is formatted when the auto-format flag is set), frame 0 again into
 * the write-test frame 63, the 15 directory frames into the cache (chains
 * checked, unreached blocks freed), the 20 broken-sector frames into the
 * map. v0 = 1 loaded; 0 unreadable (cache and map cleared). */
    AT 0xBFC00894
rom_card_load:
    addiu $sp, $sp, -120
    sw    $ra, 116($sp)
    sw    $s0, 80($sp)
    sw    $s1, 84($sp)
    sw    $s2, 88($sp)
    sw    $s3, 92($sp)
    sw    $s4, 96($sp)
    sw    $s5, 100($sp)
    sw    $s6, 104($sp)
    move  $s3, $a0
    CARD_BCALL 0x50
    PORT_INDEX $s0, $s3
    sll   $s1, $s0, 7
    addiu $s1, $s1, CARD_BUF
    sll   $t0, $s0, 4
    subu  $t0, $t0, $s0
    sll   $t0, $t0, 5
    addiu $s2, $t0, CARD_DIR
    sll   $t0, $s0, 4
    sll   $t1, $s0, 6
    addu  $t0, $t0, $t1
    addiu $s4, $t0, CARD_MAP
    move  $a1, $zero                # frame 0
    jal   rom_card_read_frame
    nop
    beq   $v0, $zero, 8f
    nop
    lbu   $t0, 0($s1)
    lbu   $t1, 1($s1)
    addiu $t2, $zero, 0x4D
    bne   $t0, $t2, 1f
    addiu $t2, $zero, 0x43
    beq   $t1, $t2, 2f
    nop
1:  lw    $t0, 0x4BA0($zero)        # no header: format when asked to
    nop
    beq   $t0, $zero, 8f
    nop
    move  $a0, $s3
    lw    $ra, 116($sp)
    lw    $s0, 80($sp)
    lw    $s1, 84($sp)
    lw    $s2, 88($sp)
    lw    $s3, 92($sp)
    lw    $s4, 96($sp)
    lw    $s5, 100($sp)
    lw    $s6, 104($sp)
    j     rom_card_format
    addiu $sp, $sp, 120
2:  CARD_BCALL 0x50
    move  $a0, $s3
    addiu $a1, $zero, 63            # the write-test frame
    move  $a2, $s1
    CARD_BCALL 0x4E
    jal   rom_card_wait
    nop
    move  $s5, $zero                # the cache, emptied
3:  sll   $s6, $s5, 5
    addu  $s6, $s6, $s2
    move  $a0, $s6
    jal   rom_bzero
    addiu $a1, $zero, 32
    addiu $t0, $zero, 0xA0
    sw    $t0, 0($s6)
    sw    $zero, 4($s6)
    addiu $s5, $s5, 1
    sltiu $t0, $s5, 15
    bne   $t0, $zero, 3b
    nop
    addiu $s5, $zero, 1             # directory frames 1..15
4:  jal   rom_card_read_frame
    move  $a1, $s5
    beq   $v0, $zero, 8f
    nop
    jal   rom_card_sum_test
    move  $a0, $s1
    beq   $v0, $zero, 8f
    sll   $a0, $s5, 5
    addiu $a0, $a0, -32
    addu  $a0, $a0, $s2
    move  $a1, $s1
    jal   rom_memcpy
    addiu $a2, $zero, 32
    addiu $s5, $s5, 1
    sltiu $t0, $s5, 16
    bne   $t0, $zero, 4b
    nop
    move  $s5, $zero                # chains
5:  move  $a0, $s0
    jal   rom_card_chain_check
    move  $a1, $s5
    addiu $s5, $s5, 1
    sltiu $t0, $s5, 15
    bne   $t0, $zero, 5b
    nop
    /* Reference counts in the 15 words at sp + 16: a block that no file
     * reaches is freed. */
    move  $s5, $zero
6:  sll   $t0, $s5, 2
    addu  $t0, $t0, $sp
    sw    $zero, 16($t0)
    addiu $s5, $s5, 1
    sltiu $t0, $s5, 15
    bne   $t0, $zero, 6b
    nop
    move  $s5, $zero
7:  sll   $t1, $s5, 5
    addu  $t1, $t1, $s2
    lw    $t2, 0($t1)
    addiu $t3, $zero, 0x51
    beq   $t2, $t3, 71f
    addiu $t3, $zero, 0xA1
    bne   $t2, $t3, 75f
    nop
71: sll   $t0, $s5, 2
    addu  $t0, $t0, $sp
    addiu $t3, $zero, 1
    sw    $t3, 16($t0)
    lw    $t3, 4($t1)
    nop
    bgez  $t3, 72f
    nop
    addiu $t3, $t3, 8191
72: sra   $t3, $t3, 13
    addiu $t3, $t3, -1              # n
    lh    $t4, 8($t1)               # next
    addiu $t5, $zero, -1
73: blez  $t3, 75f
    nop
    beq   $t4, $t5, 75f
    sll   $t0, $t4, 2
    addu  $t0, $t0, $sp
    lw    $t6, 16($t0)
    nop
    addiu $t6, $t6, 1
    sw    $t6, 16($t0)
    sll   $t0, $t4, 5
    addu  $t0, $t0, $s2
    lh    $t4, 8($t0)
    b     73b
    addiu $t3, $t3, -1
75: addiu $s5, $s5, 1
    sltiu $t0, $s5, 15
    bne   $t0, $zero, 7b
    nop
    move  $s5, $zero
76: sll   $t0, $s5, 2
    addu  $t0, $t0, $sp
    lw    $t0, 16($t0)
    sll   $t1, $s5, 5
    bne   $t0, $zero, 77f
    addu  $t1, $t1, $s2
    addiu $t2, $zero, 0xA0
    sw    $zero, 4($t1)
    sw    $t2, 0($t1)
    addiu $t2, $zero, -1
    sh    $t2, 8($t1)
77: addiu $s5, $s5, 1
    sltiu $t0, $s5, 15
    bne   $t0, $zero, 76b
    nop
    addiu $s5, $zero, 16            # broken-sector frames 16..35
78: jal   rom_card_read_frame
    move  $a1, $s5
    beq   $v0, $zero, 8f
    nop
    jal   rom_card_sum_test
    move  $a0, $s1
    beq   $v0, $zero, 8f
    nop
    lw    $t0, 0($s1)
    addiu $t1, $s5, -16
    sll   $t1, $t1, 2
    addu  $t1, $t1, $s4
    sw    $t0, 0($t1)
    addiu $s5, $s5, 1
    sltiu $t0, $s5, 36
    bne   $t0, $zero, 78b
    nop
    b     9f
    addiu $v0, $zero, 1
8:  move  $s5, $zero                # unreadable: everything cleared
81: sll   $a0, $s5, 5
    addu  $a0, $a0, $s2
    jal   rom_bzero
    addiu $a1, $zero, 32
    addiu $s5, $s5, 1
    sltiu $t0, $s5, 15
    bne   $t0, $zero, 81b
    nop
    move  $s5, $zero
    addiu $t1, $zero, -1
82: sll   $t0, $s5, 2
    addu  $t0, $t0, $s4
    sw    $t1, 0($t0)
    addiu $s5, $s5, 1
    sltiu $t0, $s5, 20
    bne   $t0, $zero, 82b
    nop
    move  $v0, $zero
9:  lw    $ra, 116($sp)
    lw    $s0, 80($sp)
    lw    $s1, 84($sp)
    lw    $s2, 88($sp)
    lw    $s3, 92($sp)
    lw    $s4, 96($sp)
    lw    $s5, 100($sp)
    lw    $s6, 104($sp)
    jr    $ra
    addiu $sp, $sp, 120
/* One frame a1 of port value s3 into the frame buffer s1, awaited; v0 = 1
 * read, 0 refused or failed. */
rom_card_read_frame:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    move  $a0, $s3
    move  $a2, $s1
    CARD_BCALL 0x4F
    beq   $v0, $zero, 1f
    nop
    jal   rom_card_wait
    nop
1:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

/* Card state set-up: both ports idle, no auto-format, the cache emptied,
 * then both cards loaded. */
    AT 0xBFC00C48
rom_card_state_init:
    addiu $sp, $sp, -40
    sw    $ra, 36($sp)
    sw    $s0, 16($sp)
    sw    $zero, 0x4BA4($zero)
    sw    $zero, 0x4BA8($zero)
    jal   rom_card_reset
    sw    $zero, 0x4BA0($zero)
    addiu $s0, $zero, CARD_DIR
1:  move  $a0, $s0
    jal   rom_bzero
    addiu $a1, $zero, 32
    addiu $t0, $zero, 0xA0
    sw    $t0, 0($s0)
    addiu $t0, $zero, -1
    sh    $t0, 8($s0)
    addiu $s0, $s0, 32
    addiu $t0, $zero, 0x51E8
    bne   $s0, $t0, 1b
    nop
    jal   rom_card_load
    move  $a0, $zero
    jal   rom_card_load
    addiu $a0, $zero, 0x10
    lw    $ra, 36($sp)
    lw    $s0, 16($sp)
    move  $v0, $zero
    jr    $ra
    addiu $sp, $sp, 40

/* Card check request on port value a0: busy word 1 until the check ends;
 * v0 = 1 started, 0 refused (busy word 0 again). */
    AT 0xBFC00CFC
rom_card_check:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    PORT_INDEX $s0, $a0
    sll   $s0, $s0, 2
    addiu $t0, $zero, 1
    sw    $t0, 0x4BA4($s0)
    CARD_BCALL 0x4D
    bne   $v0, $zero, 1f
    nop
    sw    $zero, 0x4BA4($s0)
1:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    sltu  $v0, $zero, $v0
    jr    $ra
    addiu $sp, $sp, 24

/* Directory write-back: a0 port value, a1 jump buffer, a2 predicate, a3 the
 * 15 write marks. Every entry whose mark the predicate selects (returns 0)
 * goes to its directory frame, then the card is checked. Any failure
 * returns through the jump buffer with 1. */
    AT 0xBFC00D60
rom_card_write_back:
    addiu $sp, $sp, -56
    sw    $ra, 52($sp)
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $s2, 24($sp)
    sw    $s3, 28($sp)
    sw    $s4, 32($sp)
    sw    $s5, 36($sp)
    sw    $s6, 40($sp)
    sw    $a1, 60($sp)
    move  $s3, $a0
    move  $s4, $a2
    move  $s5, $a3
    PORT_INDEX $s0, $a0
    sll   $s1, $s0, 7
    addiu $s1, $s1, CARD_BUF
    sll   $t0, $s0, 4
    subu  $t0, $t0, $s0
    sll   $t0, $t0, 5
    addiu $s2, $t0, CARD_DIR
    move  $s6, $zero
1:  sll   $t0, $s6, 2
    addu  $t0, $t0, $s5
    lw    $a0, 0($t0)
    jalr  $s4
    nop
    bne   $v0, $zero, 2f
    sll   $a1, $s6, 5
    addu  $a1, $a1, $s2
    move  $a0, $s1
    jal   rom_memcpy
    addiu $a2, $zero, 32
    jal   rom_card_sum_set
    move  $a0, $s1
    move  $a0, $s3
    addiu $a1, $s6, 1
    move  $a2, $s1
    CARD_BCALL 0x4E
    beq   $v0, $zero, 9f
    nop
    jal   rom_card_wait
    nop
    beq   $v0, $zero, 9f
    nop
2:  addiu $s6, $s6, 1
    sltiu $t0, $s6, 15
    bne   $t0, $zero, 1b
    nop
    jal   rom_card_check
    move  $a0, $s3
    beq   $v0, $zero, 9f
    nop
    jal   rom_card_wait
    nop
    beq   $v0, $zero, 9f
    nop
    lw    $ra, 52($sp)
    lw    $s0, 16($sp)
    lw    $s1, 20($sp)
    lw    $s2, 24($sp)
    lw    $s3, 28($sp)
    lw    $s4, 32($sp)
    lw    $s5, 36($sp)
    lw    $s6, 40($sp)
    jr    $ra
    addiu $sp, $sp, 56
9:  lw    $a0, 60($sp)
    j     rom_restore_context
    addiu $a1, $zero, 1
