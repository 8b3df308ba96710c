/* ---- Memory-card file device, third part: frame lookups, file read and
 * write, the helpers the device routines share, and the registration ---- */

/* Chain walk: a0 port index, a1 the file's first entry, a2 a frame of the
 * file. v0 = the card frame that holds it, or -1 when the chain ends first. */
    AT 0xBFC02594
rom_card_chain:
    sll   $t0, $a0, 4
    subu  $t0, $t0, $a0
    move  $v0, $a1
1:  slti  $t1, $a2, 64
    beq   $t1, $zero, 2f
    nop
    sll   $v0, $v0, 6
    addu  $v0, $v0, $a2
    jr    $ra
    addiu $v0, $v0, 64
2:  addu  $t1, $t0, $v0
    sll   $t1, $t1, 5
    lh    $v0, (CARD_DIR + 8)($t1)
    addiu $t2, $zero, -1
    bne   $v0, $t2, 1b
    addiu $a2, $a2, -64
    jr    $ra
    addiu $v0, $zero, -1

/* Map lookup: a0 port index, a1 card frame. v0 = 36 + the first broken-
 * sector entry naming it (its replacement frame), or -1. */
    AT 0xBFC025EC
rom_card_map:
    sll   $t0, $a0, 2
    addu  $t0, $t0, $a0
    sll   $t0, $t0, 4
    move  $v0, $zero
    addiu $t2, $zero, 20
1:  lw    $t1, CARD_MAP($t0)
    nop
    beq   $t1, $a1, 2f
    addiu $v0, $v0, 1
    bne   $v0, $t2, 1b
    addiu $t0, $t0, 4
    jr    $ra
    addiu $v0, $zero, -1
2:  jr    $ra
    addiu $v0, $v0, 35

    /* Shared set-up of the synchronous transfers: s7 port value, s2 port
     * index, s3 file frame, s4 frames to move (count at off(sp)), s5 done. */
    .macro XFER_SETUP off
    lw    $s7, 4($s0)
    nop
    PORT_INDEX $s2, $s7
    lw    $s3, 16($s0)
    lw    $t0, \off($sp)
    srl   $s3, $s3, 7
    bgez  $t0, 76f
    nop
    addiu $t0, $t0, 127
76: sra   $s4, $t0, 7
    move  $s5, $zero
    .endm
    /* a1 = the card frame \c, or its replacement */
    .macro XFER_FRAME c
    move  $a0, $s2
    jal   rom_card_map
    move  $a1, \c
    addiu $t0, $zero, -1
    bne   $v0, $t0, 75f
    move  $a1, $v0
    move  $a1, \c
75:
    .endm
    .macro XFER_SAVE size
    addiu $sp, $sp, -\size
    sw    $ra, (\size - 4)($sp)
    sw    $fp, (\size - 8)($sp)
    sw    $s7, (\size - 12)($sp)
    sw    $s6, (\size - 16)($sp)
    sw    $s5, (\size - 20)($sp)
    sw    $s4, (\size - 24)($sp)
    sw    $s3, (\size - 28)($sp)
    sw    $s2, (\size - 32)($sp)
    sw    $s1, (\size - 36)($sp)
    sw    $s0, (\size - 40)($sp)
    .endm
    .macro XFER_RESTORE size
    lw    $ra, (\size - 4)($sp)
    lw    $fp, (\size - 8)($sp)
    lw    $s7, (\size - 12)($sp)
    lw    $s6, (\size - 16)($sp)
    lw    $s5, (\size - 20)($sp)
    lw    $s4, (\size - 24)($sp)
    lw    $s3, (\size - 28)($sp)
    lw    $s2, (\size - 32)($sp)
    lw    $s1, (\size - 36)($sp)
    lw    $s0, (\size - 40)($sp)
    jr    $ra
    addiu $sp, $sp, \size
    .endm

/* Read: a0 file record, a1 destination, a2 byte count (whole frames from a
 * position that is a multiple of 128). v0 = the bytes read; 0 for a started
 * asynchronous read; -1 refused; minus the card port error when it ends
 * short. */
    AT 0xBFC02640
rom_card_file_read:
    XFER_SAVE 80
    sw    $a2, 88($sp)
    move  $s0, $a0
    move  $s1, $a1
    jal   rom_card_xfer_begin
    addiu $a3, $zero, 2
    addiu $t0, $zero, 1
    bne   $v0, $t0, 99f
    nop
    XFER_SETUP 88
10: blez  $s4, 50f
    move  $a0, $s3
    jal   rom_card_chunk
    move  $a1, $s4
    move  $s6, $v0
    move  $a0, $s2
    lw    $a1, 36($s0)
    jal   rom_card_chain
    move  $a2, $s3
    move  $fp, $v0                  # card frame
    addu  $t0, $v0, $s6
    sw    $t0, 32($sp)              # end of the chunk
    sw    $zero, 20($sp)            # bytes of the chunk
13: XFER_FRAME $fp
    lw    $a2, 20($sp)
    move  $a0, $s7
    addu  $a2, $a2, $s1
    CARD_BCALL 0x4F
    bne   $v0, $zero, 15f
    nop
    b     16f
    sw    $zero, 20($sp)
15: jal   rom_card_wait_code
    nop
    beq   $v0, $zero, 17f
    nop
    b     50f
    sw    $v0, 0x51E8($zero)
17: addiu $fp, $fp, 1
    lw    $t0, 20($sp)
    lw    $t1, 32($sp)
    addiu $t0, $t0, 128
    bne   $fp, $t1, 13b
    sw    $t0, 20($sp)
16: lw    $t0, 20($sp)
    sll   $t1, $s6, 7
    bne   $t0, $t1, 50f
    nop
    subu  $s4, $s4, $s6
    addu  $s5, $s5, $s6
    addu  $s3, $s3, $s6
    b     10b
    addu  $s1, $s1, $t1
50: move  $a0, $s0
    move  $a1, $s5
    lw    $a2, 88($sp)
    jal   rom_card_xfer_end
    move  $a3, $s2
99: XFER_RESTORE 80

/* Start of a transfer: a0 file record, a1 buffer, a2 byte count, a3 the
 * busy word of an asynchronous one (2 read, 3 write). v0 = 1 go on
 * synchronously; else the transfer's result: -1 refused (busy port; a bad
 * position, error 22; a refused first frame, error 16), 0 started. */
rom_card_xfer_begin:
    addiu $sp, $sp, -40
    sw    $ra, 36($sp)
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $s2, 24($sp)
    sw    $s3, 28($sp)
    sw    $s4, 32($sp)
    move  $s0, $a0
    move  $s1, $a1
    move  $s3, $a3
    lw    $t0, 4($a0)
    nop
    PORT_INDEX $s4, $t0
    sll   $t0, $s4, 2
    lw    $t0, CARD_BUSY($t0)
    nop
    bne   $t0, $zero, 80f
    move  $s2, $a2
    bgez  $s2, 1f
    nop
    addiu $s2, $s2, 127
1:  jal   rom_card_reset
    sra   $s2, $s2, 7               # frames
    lw    $t0, 16($s0)
    lw    $t1, 32($s0)
    andi  $t2, $t0, 0x7F
    bne   $t2, $zero, 70f
    sltu  $t2, $t0, $t1
    beq   $t2, $zero, 70f
    lw    $t2, 0($s0)
    nop
    andi  $t2, $t2, 0x8000
    bne   $t2, $zero, 20f
    nop
    b     90f
    addiu $v0, $zero, 1
20: sll   $t3, $s4, 2               # asynchronous: the request is recorded
    lw    $t0, CARD_BUSY($t3)
    nop
    bne   $t0, $zero, 80f
    nop
    sw    $s3, CARD_BUSY($t3)
    lw    $t0, 16($s0)
    nop
    srl   $t0, $t0, 7
    sw    $t0, 0x4BCC($t3)
    sw    $s2, 0x4BC4($t3)
    sw    $s1, 0x4BB4($t3)
    jal   rom_card_reset
    sw    $s0, 0x4BAC($t3)
    bne   $s2, $zero, 30f
    nop
    sw    $zero, 24($s0)            # nothing to move: done at once
    addiu $t0, $zero, 1
    sw    $t0, CARD_DONE($zero)
    move  $a0, $s4
    jal   rom_card_end
    addiu $a1, $zero, 4
    b     90f
    move  $v0, $zero
30: sll   $t3, $s4, 2
    move  $a0, $s4
    lw    $a1, 36($s0)
    jal   rom_card_chain
    lw    $a2, 0x4BCC($t3)
    move  $s2, $v0
    move  $a0, $s4
    jal   rom_card_map
    move  $a1, $v0
    addiu $t0, $zero, -1
    bne   $v0, $t0, 31f
    nop
    move  $v0, $s2
31: sll   $t3, $s4, 2
    sw    $v0, 0x4BBC($t3)
    addiu $t0, $zero, 16
    sw    $t0, 24($s0)
    lw    $a0, 4($s0)
    move  $a1, $v0
    move  $a2, $s1
    addiu $t1, $zero, 0x4F
    addiu $t0, $zero, 3
    bne   $s3, $t0, 32f
    addiu $t2, $zero, 0xB0
    addiu $t1, $zero, 0x4E
32: jalr  $t2
    nop
    beq   $v0, $zero, 80f
    nop
    sw    $zero, 24($s0)
    b     90f
    move  $v0, $zero
70: addiu $t0, $zero, 22
    sw    $t0, 24($s0)
80: addiu $v0, $zero, -1
90: lw    $ra, 36($sp)
    lw    $s0, 16($sp)
    lw    $s1, 20($sp)
    lw    $s2, 24($sp)
    lw    $s3, 28($sp)
    lw    $s4, 32($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Write: as the read, from a1. Each chunk ends with a card check; a frame
 * the card reports bad is written again to a spare frame. */
    AT 0xBFC029A4
rom_card_file_write:
    XFER_SAVE 88
    sw    $a2, 96($sp)
    move  $s0, $a0
    move  $s1, $a1                  # source of the chunk
    jal   rom_card_xfer_begin
    addiu $a3, $zero, 3
    addiu $t0, $zero, 1
    bne   $v0, $t0, 99f
    nop
    XFER_SETUP 96
10: blez  $s4, 50f
    move  $a0, $s3
    jal   rom_card_chunk
    move  $a1, $s4
    move  $s6, $v0
    move  $a0, $s2
    lw    $a1, 36($s0)
    jal   rom_card_chain
    move  $a2, $s3
    move  $fp, $v0                  # card frame
    addu  $t0, $v0, $s6
    sw    $t0, 40($sp)              # end of the chunk
    sw    $s1, 20($sp)              # source of the frame
20: XFER_FRAME $fp
    move  $a0, $s7
    lw    $a2, 20($sp)
    CARD_BCALL 0x4E
    sw    $v0, 24($sp)              # bytes of the chunk
    beq   $v0, $zero, 60f
    nop
    jal   rom_card_wait_code
    nop
    addiu $t0, $zero, 4
    bne   $v0, $t0, 21f
    nop
    addiu $fp, $fp, -1              # a bad frame: the previous one again,
    XFER_FRAME $fp                  # to a spare frame
    addiu $fp, $fp, 1
    lw    $a2, 20($sp)
    move  $a0, $s7
    jal   rom_card_replace
    addiu $a2, $a2, -128
    beq   $v0, $zero, 40f
    nop
    b     22f
    nop
21: bne   $v0, $zero, 41f
    nop
22: lw    $t0, 20($sp)
    addiu $t1, $fp, 1
    addiu $t0, $t0, 128
    subu  $t2, $t0, $s1
    sw    $t2, 24($sp)
    sw    $t1, 32($sp)              # next card frame
    lw    $t3, 40($sp)
    nop
    beq   $t1, $t3, 23f
    nop
    addiu $fp, $fp, 1
    b     20b
    sw    $t0, 20($sp)
23: jal   rom_card_check            # the chunk's last frame: a card check
    move  $a0, $s7
    beq   $v0, $zero, 50f
    nop
    jal   rom_card_wait_code
    nop
    beq   $v0, $zero, 60f
    addiu $t0, $zero, 4
    bne   $v0, $t0, 41f
    nop
    move  $a0, $s2
    jal   rom_card_map
    move  $a1, $fp
    addiu $t0, $zero, -1
    beq   $v0, $t0, 24f
    lw    $a1, 32($sp)
    move  $a1, $v0
24: move  $a0, $s7
    jal   rom_card_replace
    lw    $a2, 20($sp)
    bne   $v0, $zero, 60f
    nop
40: addiu $v0, $zero, 1
41: b     50f
    sw    $v0, 0x51E8($zero)
60: lw    $t0, 24($sp)
    sll   $t1, $s6, 7
    bne   $t0, $t1, 50f
    nop
    addu  $s1, $s1, $t1
    subu  $s4, $s4, $s6
    addu  $s5, $s5, $s6
    b     10b
    addu  $s3, $s3, $s6
50: move  $a0, $s0
    move  $a1, $s5
    lw    $a2, 96($sp)
    jal   rom_card_xfer_end
    move  $a3, $s2
99: XFER_RESTORE 88

/* Frames of the next chunk: a0 file frame, a1 frames left. A chunk runs to
 * the block's end from a block start, else 128 - (frame & 63) frames. */
rom_card_chunk:
    andi  $t0, $a0, 63
    beq   $t0, $zero, 1f
    addiu $v0, $zero, 64
    addiu $v0, $zero, 128
    subu  $v0, $v0, $t0
1:  slt   $t0, $a1, $v0
    beq   $t0, $zero, 2f
    nop
    move  $v0, $a1
2:  jr    $ra
    nop

/* End of a synchronous transfer: a0 file record, a1 frames done, a2 byte
 * count, a3 port index. The position moves past the frames done, the port
 * is idle; v0 = the bytes, or minus the card port error when short. */
rom_card_xfer_end:
    sw    $zero, 24($a0)
    sll   $a1, $a1, 7
    lw    $t0, 16($a0)
    nop
    addu  $t0, $t0, $a1
    sw    $t0, 16($a0)
    sll   $t0, $a3, 2
    sw    $zero, CARD_BUSY($t0)
    beq   $a2, $a1, 1f
    move  $v0, $a1
    lw    $v0, 0x51E8($zero)
    nop
    subu  $v0, $zero, $v0
1:  jr    $ra
    nop

/* Opening of delete and rename: a0 file record. v0 = 0 the card is ready
 * (search mode 0); 1 busy or unusable (error 16 in the record). */
rom_card_op_begin:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    move  $s0, $a0
    addiu $t0, $zero, 16
    sw    $t0, 24($a0)
    lw    $a0, 4($a0)
    nop
    CARD_BUSY_OF $a0
    bne   $t0, $zero, 1f
    addiu $v0, $zero, 1
    jal   rom_card_reset
    nop
    jal   rom_card_header
    lw    $a0, 4($s0)
    beq   $v0, $zero, 1f
    addiu $v0, $zero, 1
    move  $a0, $zero
    CARD_CCALL 0x1A
    move  $v0, $zero
1:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

/* Every entry whose write mark is set becomes free: a0 the port's
 * directory cache, a1 the 15 marks. */
rom_card_free_marked:
    addiu $t3, $a1, 60
1:  lw    $t0, 0($a1)
    addiu $a1, $a1, 4
    beq   $t0, $zero, 2f
    nop
    sw    $zero, 4($a0)
    addiu $t0, $zero, -1
    sh    $t0, 8($a0)
    addiu $t0, $zero, 0xA0
    sw    $t0, 0($a0)
2:  bne   $a1, $t3, 1b
    addiu $a0, $a0, 32
    jr    $ra
    nop

/* The name field of the entry at a0 from the name a1: 20 bytes, zero after
 * the name's end (a longer name is cut). Uses a0-a2 and v0 only. */
rom_card_name_copy:
    addiu $a2, $a0, 30
    addiu $a0, $a0, 10
1:  lb    $v0, 0($a1)
    nop
    beq   $v0, $zero, 2f
    nop
    addiu $a1, $a1, 1
2:  sb    $v0, 0($a0)
    addiu $a0, $a0, 1
    bne   $a0, $a2, 1b
    nop
    jr    $ra
    nop

/* The card search mode of the directory search (0 files in use, else
 * deleted files): C 0x1A sets it, C 0x1D reads it. */
    AT 0xBFC02DB0
rom_card_name:
    .asciz "bu"
    .byte 0
rom_card_info:
    .asciz "memory card"
    AT 0xBFC02DC0
rom_card_set_mode:
    jr    $ra
    sw    $a0, 0x4BE8($zero)
rom_card_get_mode:                  # 0xBFC02DC8
    lw    $v0, 0x4BE8($zero)
    jr    $ra
    nop

/* Registration of the memory-card device (its descriptor at 0xBFC09FD0). */
    AT 0xBFC02DD8
rom_card_register:
    addiu $t9, $zero, 0xB0
    lui   $a0, 0xBFC1
    addiu $t1, $zero, 0x47
    jr    $t9
    addiu $a0, $a0, -0x6030
