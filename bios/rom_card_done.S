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

/* Step of a card check (busy word 1): the operation ends well. */
    AT 0xBFC00FB0
rom_card_done_ok:
    b     rom_card_exit_event
    addiu $a1, $zero, 4

/* Handler exit: the saved registers back, return to the kernel. */
    AT 0xBFC01124
rom_card_done_exit:
    HANDLER_RESTORE
    jr    $ra
    addiu $sp, $sp, 120

/* Exits with an event (a1 = spec) and with an error: the end routine runs
 * for the port and returns to the kernel. */
    AT 0xBFC0127C
rom_card_exit_event:
    move  $a0, $s0
    HANDLER_RESTORE
    j     rom_card_end
    addiu $sp, $sp, 120
    AT 0xBFC01300
rom_card_error:
    lui   $v0, 1
    addiu $v1, $zero, 1
    sw    $zero, CARD_DONE($zero)
    sw    $v1, -0x5164($v0)         # card error word 0xAE9C
    b     rom_card_exit_event
    ori   $a1, $zero, 0x8000
