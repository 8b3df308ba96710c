/* ---- Memory-card completion: the end routine, the handler that the kernel
 * calls for every finished card command (call-table A 0xA7) and its exits ---- */
#define CARD_BUSY 0x4BA4
#define CARD_DONE 0x4C00

    /* The registers the completion handler saved in its 120-byte frame. */
    .macro HANDLER_RESTORE
    lw    $ra, 116($sp)
    lw    $fp, 112($sp)
    lw    $s7, 108($sp)
    lw    $s6, 104($sp)
    lw    $s5, 100($sp)
    lw    $s4, 96($sp)
    lw    $s3, 92($sp)
    lw    $s2, 88($sp)
    lw    $s1, 84($sp)
    lw    $s0, 80($sp)
    .endm

/* End of a card operation: a0 port index, a1 event spec. The port's busy,
 * load step and load index words are cleared, then the memory-card event
 * (0xF4000001, a1) is delivered; B(0x07) returns to the caller. */
    AT 0xBFC00E98
rom_card_end:
    sll   $a0, $a0, 2
    sw    $zero, CARD_BUSY($a0)
    sw    $zero, 0x4C80($a0)
    sw    $zero, 0x4C78($a0)
    lui   $a0, 0xF400
    ori   $a0, $a0, 1
    addiu $t2, $zero, 0xB0
    jr    $t2
    addiu $t1, $zero, 7

/* Completion handler: the card done word is set, then the port's busy word
 * picks the next step from the card state table. */
    AT 0xBFC00EE0
rom_card_done:
    addiu $sp, $sp, -120
    sw    $s5, 100($sp)
    sw    $ra, 116($sp)
    sw    $fp, 112($sp)
    sw    $s7, 108($sp)
    sw    $s6, 104($sp)
    sw    $s4, 96($sp)
    sw    $s3, 92($sp)
    sw    $s2, 88($sp)
    sw    $s1, 84($sp)
    sw    $s0, 80($sp)
    move  $s5, $zero
    addiu $t0, $zero, 1
    sw    $t0, CARD_DONE($s5)
    addiu $t2, $zero, 0xB0
    jalr  $t2
    addiu $t1, $zero, 0x58          # the port of the finished command
    move  $s4, $v0
    bgez  $v0, 1f
    move  $s0, $v0
    addiu $s0, $v0, 15
1:  sra   $s0, $s0, 4
    sll   $s1, $s0, 2
    addiu $s6, $zero, 0x4BAC
    addiu $s3, $zero, CARD_BUSY
    addu  $t0, $s6, $s1
    lw    $s2, 0($t0)
    addu  $t0, $s3, $s1
    lw    $v0, 0($t0)
    nop
    sltiu $t0, $v0, 9
    beq   $t0, $zero, rom_card_error
    sll   $v0, $v0, 2
    LA_ROM $t0, 0xBFC09FAC
    addu  $t0, $t0, $v0
    lw    $t0, 0($t0)
    nop
    jr    $t0
    nop

    /* The next card frame of the port's transfer (s2 = its record): the
     * pending buffer and the record's position move on by a frame, the
     * file frame by one; s2 = the card frame (or its replacement). */
    .macro CARD_NEXT_FRAME
    lw    $t1, 0x4BB4($s1)
    nop
    addiu $t1, $t1, 128
    sw    $t1, 0x4BB4($s1)
    lw    $t1, 16($s2)
    nop
    addiu $t1, $t1, 128
    sw    $t1, 16($s2)
    lw    $a2, 0x4BCC($s1)
    nop
    addiu $a2, $a2, 1
    sw    $a2, 0x4BCC($s1)
    lw    $a1, 36($s2)
    jal   rom_card_chain
    move  $a0, $s0
    move  $s2, $v0
    move  $a0, $s0
    jal   rom_card_map
    move  $a1, $v0
    addiu $t0, $zero, -1
    beq   $v0, $t0, 78f
    nop
    move  $s2, $v0
78:
    .endm

/* Final step of a write (busy word 7, the card check after the last frame):
 * the record's own event, its position past that frame, then the end. */
    AT 0xBFC00F8C
rom_card_step_final:
    lw    $a0, 40($s2)
    addiu $a1, $zero, 4
    addiu $t2, $zero, 0xB0
    jalr  $t2
    addiu $t1, $zero, 7
    lw    $t0, 16($s2)
    nop
    addiu $t0, $t0, 128
    sw    $t0, 16($s2)
/* Step of a card check (busy word 1): the operation ends well. */
    AT 0xBFC00FB0
rom_card_done_ok:
    b     rom_card_exit_event
    addiu $a1, $zero, 4

/* Step of an asynchronous read (busy word 2): one frame has arrived. The
 * last one ends the read with the memory-card event and the record's own. */
    AT 0xBFC00FB8
rom_card_step_read:
    lw    $t1, 0x4BC4($s1)
    nop
    addiu $t1, $t1, -1
    bne   $t1, $zero, 1f
    sw    $t1, 0x4BC4($s1)
    move  $a0, $s0
    jal   rom_card_end
    addiu $a1, $zero, 4
    lw    $a0, 40($s2)
    HANDLER_RESTORE
    addiu $a1, $zero, 4
    addiu $t2, $zero, 0xB0
    addiu $t1, $zero, 7
    jr    $t2
    addiu $sp, $sp, 120
1:  CARD_NEXT_FRAME
    b     rom_card_issue_read
    nop
/* Issue of the next frame: read into the pending buffer (write steps enter
 * with t1 = 0x4E and a2 set, the directory load with a0..a2 set). A refused
 * command ends the operation with an error. */
    AT 0xBFC0109C
rom_card_issue_read:
    lw    $a2, 0x4BB4($s1)
    addiu $t1, $zero, 0x4F
rom_card_issue_frame:               # 0xBFC010A4
    move  $a1, $s2
rom_card_issue_call:                # 0xBFC010A8
    addiu $t2, $zero, 0xB0
    jalr  $t2
    move  $a0, $s4
    bne   $v0, $zero, rom_card_done_exit
    lui   $v0, 1
    j     rom_card_error_store
    addiu $v1, $zero, 1

/* Step of an asynchronous write (busy word 3): one frame is on the card.
 * After the last one the card is checked (busy word 7 until it ends). */
    AT 0xBFC010C4
rom_card_step_write3:
    addiu $t0, $zero, 3
    sw    $t0, CARD_BUSY($s1)
    nop
rom_card_step_write:                # 0xBFC010D0
    lw    $t1, 0x4BC4($s1)
    nop
    addiu $t1, $t1, -1
    bne   $t1, $zero, rom_card_write_next
    sw    $t1, 0x4BC4($s1)
    sw    $zero, CARD_DONE($s5)
    jal   rom_card_check
    move  $a0, $s4
    bne   $v0, $zero, 1f
    addiu $t0, $zero, 7
    lui   $v0, 1
    addiu $v1, $zero, 1
    sw    $v1, -0x5164($v0)         # card error word 0xAE9C
    move  $a0, $s0
    jal   rom_card_end
    ori   $a1, $zero, 0x8000
    addiu $t0, $zero, 7
1:  sw    $t0, CARD_BUSY($s1)
    b     rom_card_done_exit
    nop

/* Handler exit: the saved registers back, return to the kernel. */
    AT 0xBFC01124
rom_card_done_exit:
    HANDLER_RESTORE
    jr    $ra
    addiu $sp, $sp, 120

/* The write's next frame: the pending card frame is recorded and issued. */
    AT 0xBFC01154
rom_card_write_next:
    CARD_NEXT_FRAME
    sw    $s2, 0x4BBC($s1)
    lw    $a2, 0x4BB4($s1)
    b     rom_card_issue_frame
    addiu $t1, $zero, 0x4E

/* Step of the asynchronous directory load (busy word 4): s2 = the port's
 * frame buffer, fp its directory cache, s3 its broken-sector map; the load
 * step picks the header, a directory frame or a broken-sector frame. */
    AT 0xBFC011E0
rom_card_step_load:
    sll   $s2, $s0, 7
    addiu $s2, $s2, CARD_BUF
    sll   $t0, $s0, 4
    subu  $t0, $t0, $s0
    sll   $t0, $t0, 5
    addiu $fp, $t0, CARD_DIR
    sll   $t0, $s0, 2
    addu  $t0, $t0, $s0
    sll   $t0, $t0, 4
    addiu $s3, $t0, CARD_MAP
    addiu $s6, $zero, 0x4C80
    addu  $t0, $s6, $s1
    lw    $v0, 0($t0)
    addiu $t1, $zero, 2
    beq   $v0, $t1, rom_card_load_dir
    addiu $t1, $zero, 3
    beq   $v0, $t1, rom_card_load_map
    addiu $t1, $zero, 1
    beq   $v0, $t1, rom_card_load_header
    nop
    b     rom_card_done_exit
    nop
/* Header frame: without "MC" the load ends with the new-card event. */
    AT 0xBFC01248
rom_card_load_header:
    lbu   $t0, 0($s2)
    addiu $t1, $zero, 0x4D
    bne   $t0, $t1, 1f
    lbu   $t0, 1($s2)
    addiu $t1, $zero, 0x43
    beq   $t0, $t1, rom_card_load_clear
    nop
1:  sw    $zero, CARD_DONE($s5)
    lui   $v0, 1
    addiu $v1, $zero, 1
    sw    $v1, -0x515C($v0)         # card error word 0xAEA4
    b     rom_card_exit_event
    ori   $a1, $zero, 0x2000

/* Exits with an event (a1 = spec) and with an error: the end routine runs
 * for the port and returns to the kernel. */
    AT 0xBFC0127C
rom_card_exit_event:
    move  $a0, $s0
    HANDLER_RESTORE
    j     rom_card_end
    addiu $sp, $sp, 120
/* Header found: every directory entry free, then directory frame 1. */
rom_card_load_clear:
    move  $s7, $fp
    addiu $s6, $fp, 480
1:  move  $a0, $s7
    jal   rom_bzero
    addiu $a1, $zero, 32
    addiu $t1, $zero, -1
    sh    $t1, 8($s7)
    addiu $t1, $zero, 0xA0
    sw    $t1, 0($s7)
    addiu $s7, $s7, 32
    bne   $s7, $s6, 1b
    nop
    sw    $zero, 0x4C78($s1)
    addiu $t0, $zero, 2
    sw    $t0, 0x4C80($s1)
    move  $a0, $s4
    addiu $a1, $zero, 1
    move  $a2, $s2
    b     rom_card_issue_call
    addiu $t1, $zero, 0x4F
    AT 0xBFC01300
rom_card_error:
    lui   $v0, 1
    addiu $v1, $zero, 1
rom_card_error_store:               # 0xBFC01308
    sw    $zero, CARD_DONE($zero)
    sw    $v1, -0x5164($v0)         # card error word 0xAE9C
    b     rom_card_exit_event
    ori   $a1, $zero, 0x8000

/* Directory frame (load index + 1): a frame with a good checksum becomes
 * its entry. After the 15th the chains are checked, blocks that no first
 * block reaches are freed, and the broken-sector frames follow. */
    AT 0xBFC01334
rom_card_load_dir:
    jal   rom_card_sum_test
    move  $a0, $s2
    beq   $v0, $zero, 1f
    lw    $t0, 0x4C78($s1)
    nop
    sll   $a0, $t0, 5
    addu  $a0, $a0, $fp
    move  $a1, $s2
    jal   rom_memcpy
    addiu $a2, $zero, 32
1:  lw    $t0, 0x4C78($s1)
    nop
    addiu $t0, $t0, 1
    sw    $t0, 0x4C78($s1)
    slti  $t1, $t0, 15
    beq   $t1, $zero, 2f
    addiu $a1, $t0, 1
    move  $a0, $s4
    move  $a2, $s2
    b     rom_card_issue_call
    addiu $t1, $zero, 0x4F
2:  move  $s7, $zero
3:  move  $a0, $s0                  # chains checked, reference counts 0
    jal   rom_card_chain_check
    move  $a1, $s7
    sll   $t0, $s7, 2
    addu  $t0, $t0, $sp
    sw    $zero, 16($t0)
    addiu $s7, $s7, 1
    slti  $t0, $s7, 15
    bne   $t0, $zero, 3b
    nop
    move  $s7, $zero
5:  sll   $t0, $s7, 5
    addu  $t0, $t0, $fp
    lw    $t1, 0($t0)
    addiu $t2, $zero, 0x51
    bne   $t1, $t2, 8f
    sll   $t3, $s7, 2
    addu  $t3, $t3, $sp
    addiu $t2, $zero, 1
    sw    $t2, 16($t3)
    lw    $t1, 4($t0)               # blocks of the file
    lh    $t4, 8($t0)
    bgez  $t1, 6f
    nop
    addiu $t1, $t1, 8191
6:  sra   $t1, $t1, 13
7:  addiu $t1, $t1, -1
    blez  $t1, 8f
    addiu $t2, $zero, -1
    beq   $t4, $t2, 8f
    sll   $t3, $t4, 2
    addu  $t3, $t3, $sp
    lw    $t2, 16($t3)
    nop
    addiu $t2, $t2, 1
    sw    $t2, 16($t3)
    sll   $t3, $t4, 5
    addu  $t3, $t3, $fp
    b     7b
    lh    $t4, 8($t3)
8:  addiu $s7, $s7, 1
    slti  $t0, $s7, 15
    bne   $t0, $zero, 5b
    nop
    move  $s7, $zero
9:  sll   $t3, $s7, 2
    addu  $t3, $t3, $sp
    lw    $t2, 16($t3)
    sll   $t0, $s7, 5
    bne   $t2, $zero, 10f
    addu  $t0, $t0, $fp
    sw    $zero, 4($t0)
    addiu $t1, $zero, 0xA0
    sw    $t1, 0($t0)
    addiu $t1, $zero, -1
    sh    $t1, 8($t0)
10: addiu $s7, $s7, 1
    slti  $t1, $s7, 15
    bne   $t1, $zero, 9b
    nop
    addiu $t0, $zero, -1
    move  $t1, $s3
    addiu $t2, $s3, 80
11: sw    $t0, 0($t1)
    addiu $t1, $t1, 4
    bne   $t1, $t2, 11b
    nop
    move  $a0, $s4
    addiu $a1, $zero, 16
    move  $a2, $s2
    addiu $t2, $zero, 0xB0
    jalr  $t2
    addiu $t1, $zero, 0x4F
    bne   $v0, $zero, 12f
    nop
    move  $a0, $s0
    jal   rom_card_end
    ori   $a1, $zero, 0x8000
12: sw    $zero, 0x4C78($s1)
    addiu $t0, $zero, 3
    b     rom_card_done_exit
    sw    $t0, 0x4C80($s1)

/* Broken-sector frame (16 + load index): a good frame's first word enters
 * the map; after the 20th the load ends well. */
    AT 0xBFC014DC
rom_card_load_map:
    jal   rom_card_sum_test
    move  $a0, $s2
    beq   $v0, $zero, 1f
    lw    $t0, 0x4C78($s1)
    nop
    sll   $a0, $t0, 2
    addu  $a0, $a0, $s3
    move  $a1, $s2
    jal   rom_memcpy
    addiu $a2, $zero, 4
1:  lw    $t0, 0x4C78($s1)
    nop
    addiu $t0, $t0, 1
    sw    $t0, 0x4C78($s1)
    slti  $t1, $t0, 20
    beq   $t1, $zero, rom_card_done_ok
    addiu $a1, $t0, 16
    move  $a0, $s4
    move  $a2, $s2
    b     rom_card_issue_call
    addiu $t1, $zero, 0x4F
