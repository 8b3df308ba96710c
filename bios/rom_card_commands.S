/* ---- Card notices and the card command requests (after the flag routines
 * of recognised game code at 0xBFC07704) ---- */

/* New card: the card's flag byte is not looked at until the next serial
 * port reset. */
    AT 0xBFC07750
rom_card_new:
    lui   $v0, 0
    addiu $v1, $zero, 1
    jr    $ra
    sw    $v1, 0x4C44($v0)

/* Sector read and write requests: a0 port, a1 sector (0 to 0x400), a2
 * buffer of 128 bytes. v0 = 1 started, 0 refused (the port is busy or the
 * sector out of range). */
    .macro CARD_REQUEST step, code
    bgez  $a0, 1f
    move  $v0, $a0
    addiu $v0, $a0, 15
1:  sra   $v0, $v0, 4
    addiu $v1, $v0, 0x4C4C
    lbu   $t0, 0($v1)
    nop
    andi  $t0, $t0, 1
    beq   $t0, $zero, 2f
    sltiu $t0, $a1, 0x401
    beq   $t0, $zero, 2f
    sll   $v0, $v0, 2
    sw    $zero, 0x4C48($zero)
    sw    $a0, 0x4C10($v0)
    sw    $a2, 0x4C28($v0)
    addiu $t0, $zero, \step
    sw    $t0, 0x4C18($v0)
    sw    $a1, 0x4C08($v0)
    addiu $t0, $zero, \code
    sb    $t0, 0($v1)
    jr    $ra
    addiu $v0, $zero, 1
2:  jr    $ra
    move  $v0, $zero
    .endm
    AT 0xBFC07760
rom_card_read:
    CARD_REQUEST 0x2D00, 2
    AT 0xBFC07808
rom_card_write:
    CARD_REQUEST 0x2F44, 4

/* Card check request: a0 port; v0 = 1 started, 0 refused. */
    AT 0xBFC078B0
rom_card_probe:
    bgez  $a0, 1f
    move  $v0, $a0
    addiu $v0, $a0, 15
1:  sra   $v0, $v0, 4
    addiu $a1, $v0, 0x4C4C
    lbu   $t0, 0($a1)
    nop
    andi  $t0, $t0, 1
    beq   $t0, $zero, 2f
    sll   $v0, $v0, 2
    sw    $zero, 0x4C48($zero)
    sw    $a0, 0x4C10($v0)
    sw    $zero, 0x4C28($v0)
    addiu $t0, $zero, 0x330C
    sw    $t0, 0x4C18($v0)
    sw    $zero, 0x4C08($v0)
    sb    $zero, 0($a1)
    jr    $ra
    addiu $v0, $zero, 1
2:  jr    $ra
    move  $v0, $zero

/* The port value of the card command whose end is being reported. */
    AT 0xBFC07944
rom_card_port:
    lw    $v0, 0x4C54($zero)
    nop
    sll   $v0, $v0, 2
    lw    $v0, 0x4C10($v0)
    jr    $ra
    nop
