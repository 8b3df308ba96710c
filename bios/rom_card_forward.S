/* ---- Card error forwarders (call-table A 0xA8, 0xA9, 0xAA): the error
 * word is set, and a running operation of the port ends with its event ---- */
    .macro CARD_FORWARD word, spec
    addiu $sp, $sp, -24
    lui   $t0, 1
    addiu $t1, $zero, 1
    sw    $t1, (\word - 0x10000)($t0)
    sw    $ra, 20($sp)
    addiu $t2, $zero, 0xB0
    jalr  $t2
    addiu $t1, $zero, 0x58
    bgez  $v0, 1f
    move  $a0, $v0
    addiu $a0, $v0, 15
1:  sra   $a0, $a0, 4
    sll   $t0, $a0, 2
    lw    $t0, CARD_BUSY($t0)
    lw    $ra, 20($sp)
    bne   $t0, $zero, 2f
    nop
    jr    $ra
    addiu $sp, $sp, 24
2:  ori   $a1, $zero, \spec
    j     rom_card_end
    addiu $sp, $sp, 24
    .endm
    AT 0xBFC01570
rom_card_error_write:
    CARD_FORWARD 0xAE9C, 0x8000
    AT 0xBFC015E0
rom_card_error_busy:
    CARD_FORWARD 0xAEA0, 0x0100
    AT 0xBFC01650
rom_card_error_new:
    CARD_FORWARD 0xAEA4, 0x2000
