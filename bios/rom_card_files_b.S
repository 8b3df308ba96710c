/* ---- Memory-card file device, second part: the directory search, open
 * (and create), delete, the listing (next and first file) and rename ---- */

    /* Marks at sp+16..sp+75 cleared */
    .macro CLEAR_MARKS
    addiu $t0, $sp, 16
    addiu $t1, $sp, 76
79: sw    $zero, 0($t0)
    addiu $t0, $t0, 4
    bne   $t0, $t1, 79b
    nop
    .endm

/* Directory search: a0 port value, a1 first entry to test, a2 name pattern
 * ('?' stands for one character or the end of the name). Only first blocks
 * match: of files in use, or of deleted files when the card search mode
 * (C 0x1D) says so. v0 = the entry (also kept at 0x51F0), or -1. */
    AT 0xBFC01A84
rom_card_search:
    addiu $sp, $sp, -40
    sw    $ra, 36($sp)
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $s2, 24($sp)
    move  $s1, $a1
    move  $s2, $a2
    PORT_INDEX $t0, $a0
    sll   $t1, $t0, 4
    subu  $t1, $t1, $t0
    addu  $t1, $t1, $a1
    sll   $t1, $t1, 5
    addiu $s0, $t1, CARD_DIR
1:  slti  $t0, $s1, 15
    beq   $t0, $zero, 8f
    nop
    CARD_CCALL 0x1D
    addiu $t0, $zero, 0x51
    beq   $v0, $zero, 2f
    nop
    addiu $t0, $zero, 0xA1
2:  lw    $t1, 0($s0)
    nop
    bne   $t1, $t0, 7f
    lb    $t2, 10($s0)
    nop
    beq   $t2, $zero, 7f
    addiu $t3, $s0, 10
    move  $t4, $s2
3:  lb    $t2, 0($t3)
    lb    $t5, 0($t4)
    beq   $t2, $zero, 5f
    addiu $t6, $zero, 0x3F
    beq   $t5, $t6, 4f
    nop
    bne   $t5, $t2, 7f
    nop
4:  addiu $t3, $t3, 1
    b     3b
    addiu $t4, $t4, 1
5:  beq   $t5, $zero, 6f
    nop
    bne   $t5, $t6, 7f
    nop
6:  sw    $s1, 0x51F0($zero)
    b     9f
    move  $v0, $s1
7:  addiu $s1, $s1, 1
    b     1b
    addiu $s0, $s0, 32
8:  addiu $v0, $zero, -1
9:  lw    $ra, 36($sp)
    lw    $s0, 16($sp)
    lw    $s1, 20($sp)
    lw    $s2, 24($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Open: a0 file record, a1 name, a2 mode (0x8000 skips the header check,
 * 0x200 creates a file of mode >> 16 blocks). The blocks of a new file take
 * the lowest free entries, chained; its middle and last entries reach the
 * card before the first. v0 = 0 opened (position 0, size, first block in
 * the record), 1 failed with the error code in the record. */
    AT 0xBFC01BC4
rom_card_open:
    addiu $sp, $sp, -136
    sw    $ra, 132($sp)
    sw    $s0, 100($sp)
    sw    $s1, 104($sp)
    sw    $s2, 108($sp)
    sw    $s3, 112($sp)
    sw    $s4, 116($sp)
    sw    $s5, 120($sp)
    sw    $s6, 124($sp)
    sw    $s7, 128($sp)
    move  $s0, $a0
    move  $s1, $a1
    move  $s2, $a2
    lw    $s3, 4($a0)
    addiu $t0, $zero, 16
    sw    $t0, 24($s0)
    PORT_INDEX $s4, $s3
    sll   $t0, $s4, 2
    lw    $t0, CARD_BUSY($t0)
    nop
    bne   $t0, $zero, 90f
    nop
    jal   rom_card_reset
    nop
    andi  $t0, $s2, 0x8000
    bne   $t0, $zero, 1f
    nop
    jal   rom_card_header
    move  $a0, $s3
    beq   $v0, $zero, 90f
    nop
1:  move  $a0, $zero
    CARD_CCALL 0x1A
    CARD_DIR_OF $s5, $s4
    move  $a0, $s3
    move  $a1, $zero
    jal   rom_card_search
    move  $a2, $s1
    andi  $t0, $s2, 0x200
    bne   $t0, $zero, 10f
    addiu $t1, $zero, -1
    bne   $v0, $t1, 50f             # an existing file
    move  $s6, $v0
    b     91f
    addiu $t0, $zero, 2
10: beq   $v0, $t1, 11f
    nop
    b     91f
    addiu $t0, $zero, 17
11: move  $t3, $zero                # marks cleared, free entries counted
    move  $t4, $zero
    move  $t5, $s5
12: sll   $t0, $t3, 2
    addu  $t0, $t0, $sp
    sw    $zero, 16($t0)
    lw    $t1, 0($t5)
    nop
    andi  $t1, $t1, 0xF0
    xori  $t1, $t1, 0xA0
    bne   $t1, $zero, 13f
    nop
    addiu $t4, $t4, 1
13: addiu $t3, $t3, 1
    slti  $t0, $t3, 15
    bne   $t0, $zero, 12b
    addiu $t5, $t5, 32
    srl   $s7, $s2, 16              # blocks wanted
    sll   $t0, $s7, 13
    sw    $t0, 32($s0)
    sltu  $t0, $t4, $s7
    beq   $t0, $zero, 14f
    nop
    b     91f
    addiu $t0, $zero, 28
14: addiu $s6, $zero, -1            # first block
    move  $t3, $zero                # entry
    move  $t4, $zero                # blocks taken
    addiu $t6, $zero, -1            # previous block
20: sll   $t5, $t3, 5
    addu  $t5, $t5, $s5
    lw    $t0, 0($t5)
    nop
    andi  $t0, $t0, 0xF0
    xori  $t0, $t0, 0xA0
    bne   $t0, $zero, 29f
    sll   $t7, $t3, 2
    addu  $t7, $t7, $sp             # its mark at 16(t7)
    bne   $t4, $zero, 22f
    nop
    addiu $t0, $zero, 0x51          # the first block: state, size, name
    sw    $t0, 0($t5)
    lw    $t0, 32($s0)
    nop
    sw    $t0, 4($t5)
    move  $a0, $t5
    jal   rom_card_name_copy
    move  $a1, $s1
    addiu $t0, $zero, 0x51
    sw    $t0, 16($t7)
    b     23f
    move  $s6, $t3
22: sll   $t0, $t6, 5
    addu  $t0, $t0, $s5
    sh    $t3, 8($t0)
    addiu $t0, $zero, 0x52
    sw    $t0, 0($t5)
    lw    $t1, 16($t7)
    addiu $t2, $zero, 0x51
    beq   $t1, $t2, 23f
    nop
    sw    $t0, 16($t7)
23: addiu $t0, $t4, 1
    sltu  $t1, $t0, $s7
    beq   $t1, $zero, 24f
    nop
    move  $t6, $t3
    b     29f
    move  $t4, $t0
24: addiu $t1, $zero, -1            # the last block
    sh    $t1, 8($t5)
    slti  $t1, $t0, 2
    bne   $t1, $zero, 25f
    addiu $t1, $zero, 0x53
    sw    $t1, 0($t5)
25: move  $a0, $s3
    jal   rom_card_mark_write
    addiu $a1, $sp, 16
    beq   $v0, $zero, 50f
    move  $a0, $s5
    jal   rom_card_free_marked      # not on the card: the blocks are free again
    addiu $a1, $sp, 16
    b     91f
    addiu $t0, $zero, 16
29: addiu $t3, $t3, 1
    slti  $t0, $t3, 15
    bne   $t0, $zero, 20b
    nop
50: sw    $s6, 36($s0)              # opened at entry s6
    sw    $zero, 16($s0)
    sw    $zero, 24($s0)
    sll   $t0, $s6, 5
    addu  $t0, $t0, $s5
    lw    $t0, 4($t0)
    nop
    sw    $t0, 32($s0)
    b     99f
    move  $v0, $zero
91: sw    $t0, 24($s0)
90: addiu $v0, $zero, 1
99: lw    $ra, 132($sp)
    lw    $s0, 100($sp)
    lw    $s1, 104($sp)
    lw    $s2, 108($sp)
    lw    $s3, 112($sp)
    lw    $s4, 116($sp)
    lw    $s5, 120($sp)
    lw    $s6, 124($sp)
    lw    $s7, 128($sp)
    jr    $ra
    addiu $sp, $sp, 136

/* Delete: a0 file record, a1 name or pattern. The first match's blocks are
 * marked deleted (0xA1 first, 0xA2 middle, 0xA3 last) and written back.
 * v0 = 0 done; 1 with error 2 (no such file) or 16. */
    AT 0xBFC01EEC
rom_card_delete:
    addiu $sp, $sp, -120
    sw    $ra, 116($sp)
    sw    $s0, 92($sp)
    sw    $s1, 96($sp)
    sw    $s2, 100($sp)
    sw    $s3, 104($sp)
    sw    $s4, 108($sp)
    move  $s0, $a0
    jal   rom_card_op_begin
    move  $s1, $a1
    bne   $v0, $zero, 90f
    lw    $s2, 4($s0)
    nop
    PORT_INDEX $t0, $s2
    CARD_DIR_OF $s3, $t0
    move  $a0, $s2
    move  $a1, $zero
    jal   rom_card_search
    move  $a2, $s1
    addiu $t0, $zero, -1
    bne   $v0, $t0, 1f
    move  $s4, $v0
    b     91f
    addiu $t0, $zero, 2
1:  CLEAR_MARKS
    sll   $t5, $s4, 5
    addu  $t5, $t5, $s3
    addiu $t0, $zero, 0xA1
    sw    $t0, 0($t5)
    sll   $t7, $s4, 2
    addu  $t7, $t7, $sp
    addiu $t0, $zero, 0x51
    sw    $t0, 16($t7)
    lw    $t1, 4($t5)
    nop
    bgez  $t1, 3f
    nop
    addiu $t1, $t1, 8191
3:  sra   $t1, $t1, 13
    addiu $t1, $t1, -1              # blocks after the first
    blez  $t1, 6f
    lh    $t3, 8($t5)
4:  nop
    sll   $t5, $t3, 5
    addu  $t5, $t5, $s3
    lh    $t4, 8($t5)
    lw    $t0, 0($t5)
    addiu $t2, $zero, -1
    beq   $t4, $t2, 5f
    addiu $t2, $zero, 0x52
    bne   $t0, $t2, 6f
    sll   $t7, $t3, 2
    addu  $t7, $t7, $sp
    addiu $t0, $zero, 0xA2
    sw    $t0, 0($t5)
    sw    $t2, 16($t7)
    addiu $t1, $t1, -1
    beq   $t1, $zero, 6f
    nop
    b     4b
    move  $t3, $t4
5:  addiu $t2, $zero, 0x53
    bne   $t0, $t2, 6f
    sll   $t7, $t3, 2
    addu  $t7, $t7, $sp
    addiu $t0, $zero, 0xA3
    sw    $t0, 0($t5)
    sw    $t2, 16($t7)
6:  move  $a0, $s2
    jal   rom_card_mark_write
    addiu $a1, $sp, 16
    bne   $v0, $zero, 7f
    nop
    sw    $zero, 24($s0)
    b     99f
    move  $v0, $zero
7:  move  $a0, $s3
    jal   rom_card_free_marked
    addiu $a1, $sp, 16
    addiu $t0, $zero, 16
91: sw    $t0, 24($s0)
90: addiu $v0, $zero, 1
99: lw    $ra, 116($sp)
    lw    $s0, 92($sp)
    lw    $s1, 96($sp)
    lw    $s2, 100($sp)
    lw    $s3, 104($sp)
    lw    $s4, 108($sp)
    jr    $ra
    addiu $sp, $sp, 120

/* Next file of the listing: a0 file record, a1 directory entry. The search
 * goes on after the last match with the listing's pattern (0x51F4). v0 = a1
 * filled (name, attribute, size, first frame), or 0 (error 2 or 16). */
    AT 0xBFC02144
rom_card_next:
    addiu $sp, $sp, -40
    sw    $s0, 24($sp)
    sw    $s1, 28($sp)
    sw    $s2, 32($sp)
    sw    $ra, 36($sp)
    move  $s0, $a0
    move  $s1, $a1
    lw    $a0, 4($a0)
    nop
    sw    $a0, 16($sp)
    PORT_INDEX $s2, $a0
    sll   $t0, $s2, 2
    lw    $t0, CARD_BUSY($t0)
    nop
    beq   $t0, $zero, 1f
    addiu $t0, $zero, 16
    sw    $t0, 24($s0)
    b     9f
    move  $v0, $zero
1:  jal   rom_card_reset
    nop
    lw    $a1, 0x51F0($zero)
    lw    $a0, 16($sp)
    addiu $a1, $a1, 1
    jal   rom_card_search
    addiu $a2, $zero, 0x51F4
    addiu $t0, $zero, -1
    bne   $v0, $t0, 2f
    sll   $t1, $s2, 4
    addiu $t0, $zero, 2
    sw    $t0, 24($s0)
    b     9f
    move  $v0, $zero
2:  subu  $t1, $t1, $s2
    addu  $t1, $t1, $v0
    sll   $t1, $t1, 5
    addiu $t1, $t1, CARD_DIR
    lw    $t0, 0($t1)
    nop
    andi  $t0, $t0, 0xF0
    sw    $t0, 20($s1)
    addiu $t0, $v0, 1
    sll   $t0, $t0, 6
    sw    $t0, 32($s1)
    lw    $t0, 4($t1)
    nop
    sw    $t0, 24($s1)
    addiu $t1, $t1, 10
    move  $t2, $s1
3:  lb    $t0, 0($t1)
    addiu $t1, $t1, 1
    sb    $t0, 0($t2)
    bne   $t0, $zero, 3b
    addiu $t2, $t2, 1
    sw    $zero, 24($s0)
    move  $v0, $s1
9:  lw    $ra, 36($sp)
    lw    $s0, 24($sp)
    lw    $s1, 28($sp)
    lw    $s2, 32($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* First file: a0 file record, a1 pattern ('*' ends it with wildcards),
 * a2 directory entry. The card is checked, the pattern becomes the
 * listing's (at most 20 characters), then as next file. */
    AT 0xBFC02258
rom_card_first:
    addiu $sp, $sp, -40
    sw    $s0, 24($sp)
    sw    $s1, 28($sp)
    sw    $s2, 32($sp)
    sw    $ra, 36($sp)
    move  $s0, $a0
    move  $s1, $a1
    sw    $a2, 16($sp)
    lw    $a0, 4($a0)
    addiu $t0, $zero, 16
    sw    $t0, 24($s0)
    CARD_BUSY_OF $a0
    bne   $t0, $zero, 8f
    nop
    jal   rom_card_reset
    nop
    jal   rom_card_header
    lw    $a0, 4($s0)
    beq   $v0, $zero, 8f
    addiu $t0, $zero, 0x51F4
    addiu $t1, $zero, 0x5207
    addiu $t2, $zero, 0x3F
1:  sb    $t2, 0($t0)
    addiu $t0, $t0, 1
    bne   $t0, $t1, 1b
    nop
    lb    $t3, 0($s1)
    addiu $t0, $zero, 0x51F4
    bne   $t3, $zero, 2f
    addiu $t1, $zero, 0x5208
    b     7f
    sb    $zero, 0x5207($zero)
2:  lb    $t3, 0($s1)
    addiu $t4, $zero, 0x2A
    beq   $t3, $zero, 5f
    nop
    beq   $t3, $t4, 4f
    nop
    beq   $t0, $t1, 5f              # no more than 20 characters
    nop
    sb    $t3, 0($t0)
    addiu $t0, $t0, 1
    b     2b
    addiu $s1, $s1, 1
4:  sltu  $t5, $t0, $t1             # '*': '?' up to the end
    beq   $t5, $zero, 5f
    nop
    sb    $t2, 0($t0)
    b     4b
    addiu $t0, $t0, 1
5:  sb    $zero, 0($t0)
7:  addiu $t0, $zero, -1
    sw    $t0, 0x51F0($zero)
    move  $a0, $s0
    lw    $a1, 16($sp)
    lw    $ra, 36($sp)
    lw    $s0, 24($sp)
    lw    $s1, 28($sp)
    lw    $s2, 32($sp)
    j     rom_card_next
    addiu $sp, $sp, 40
8:  move  $v0, $zero
    lw    $ra, 36($sp)
    lw    $s0, 24($sp)
    lw    $s1, 28($sp)
    lw    $s2, 32($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Rename: a0 file record, a1 old name or pattern, a2 a second record (not
 * used), a3 the new name. Only the first block's frame is written. v0 = 0
 * done; 1 with error 2, 16 or 17 (the new name exists). */
    AT 0xBFC023C8
rom_card_rename:
    addiu $sp, $sp, -112
    sw    $ra, 108($sp)
    sw    $s0, 84($sp)
    sw    $s1, 88($sp)
    sw    $s2, 92($sp)
    sw    $s3, 96($sp)
    sw    $s4, 100($sp)
    sw    $s5, 104($sp)
    move  $s0, $a0
    move  $s1, $a1
    jal   rom_card_op_begin
    move  $s5, $a3
    bne   $v0, $zero, 90f
    lw    $s2, 4($s0)
    move  $a1, $zero
    move  $a0, $s2
    jal   rom_card_search
    move  $a2, $s5
    addiu $t0, $zero, -1
    beq   $v0, $t0, 1f
    nop
    b     91f
    addiu $t0, $zero, 17
1:  move  $a0, $s2
    move  $a1, $zero
    jal   rom_card_search
    move  $a2, $s1
    addiu $t0, $zero, -1
    bne   $v0, $t0, 2f
    move  $s4, $v0
    b     91f
    addiu $t0, $zero, 2
2:  CLEAR_MARKS
    PORT_INDEX $t0, $s2
    CARD_DIR_OF $s3, $t0
    sll   $t0, $s4, 5
    addu  $s3, $s3, $t0             # the file's first entry
    move  $a0, $s3
    jal   rom_card_name_copy
    move  $a1, $s5
    sll   $t0, $s4, 2
    addu  $t0, $t0, $sp
    addiu $t1, $zero, 0x51
    sw    $t1, 16($t0)
    move  $a0, $s2
    jal   rom_card_mark_write
    addiu $a1, $sp, 16
    bne   $v0, $zero, 3f
    nop
    sw    $zero, 24($s0)
    b     99f
    move  $v0, $zero
3:  move  $a0, $s3                  # not on the card: the old name back
    jal   rom_card_name_copy
    move  $a1, $s1
    addiu $t0, $zero, 16
91: sw    $t0, 24($s0)
90: addiu $v0, $zero, 1
99: lw    $ra, 108($sp)
    lw    $s0, 84($sp)
    lw    $s1, 88($sp)
    lw    $s2, 92($sp)
    lw    $s3, 96($sp)
    lw    $s4, 100($sp)
    lw    $s5, 104($sp)
    jr    $ra
    addiu $sp, $sp, 112
