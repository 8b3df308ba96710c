/* ---- Card completion flags, card requests and the outcome waits ---- */

/* Clears the card done word and the four card error words and takes back
 * the memory-card events of the four specs; the last B(0x20) is a tail call. */
    AT 0xBFC07578
rom_card_reset:
    addiu $sp, $sp, -32
    sw    $zero, 0x4C00($zero)
    lui   $v0, 1
    sw    $zero, -0x5164($v0)       # 0xAE9C
    sw    $zero, -0x5160($v0)
    sw    $zero, -0x515C($v0)
    sw    $zero, -0x5158($v0)
    sw    $ra, 28($sp)
    sw    $s1, 24($sp)
    sw    $s0, 20($sp)
    lui   $s1, 0xF400
    addiu $s0, $zero, 0xB0
    addiu $t1, $zero, 0x20
    addiu $a1, $zero, 0x0004
    jalr  $s0
    ori   $a0, $s1, 1
    addiu $t1, $zero, 0x20
    ori   $a1, $zero, 0x8000
    jalr  $s0
    ori   $a0, $s1, 1
    addiu $t1, $zero, 0x20
    addiu $a1, $zero, 0x2000
    jalr  $s0
    ori   $a0, $s1, 1
    addiu $t1, $zero, 0x20
    lw    $ra, 28($sp)
    ori   $a0, $s1, 1
    move  $t9, $s0
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    addiu $a1, $zero, 0x0100
    jr    $t9
    addiu $sp, $sp, 32

/* Waits for the card done word (v0 = 1) or a card error word (v0 = 0). */
    AT 0xBFC07604
rom_card_wait:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
1:  lw    $v0, 0x4C00($zero)
    lui   $v1, 1
    bne   $v0, $zero, 3f
    addiu $v1, $v1, -0x5164         # 0xAE9C
    addiu $a2, $v1, 16
2:  lw    $a3, 0($v1)
    nop
    bne   $a3, $zero, 4f
    addiu $v1, $v1, 4
    bne   $v1, $a2, 2b
    nop
    b     1b
    nop
3:  jal   rom_card_reset
    nop
    b     5f
    addiu $v0, $zero, 1
4:  jal   rom_card_reset
    nop
    move  $v0, $zero
5:  lw    $ra, 28($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 32

/* Waits for the card done word (v0 = 0) or a card error word (v0 = its
 * number, 1 to 4). */
    AT 0xBFC0767C
rom_card_wait_code:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
1:  lw    $v0, 0x4C00($zero)
    move  $s0, $zero
    bne   $v0, $zero, 3f
    lui   $v0, 1
    addiu $v0, $v0, -0x5164         # 0xAE9C
    addiu $a1, $zero, 4
2:  lw    $a2, 0($v0)
    addiu $s0, $s0, 1
    bne   $a2, $zero, 3f
    addiu $v0, $v0, 4
    bne   $s0, $a1, 2b
    nop
    b     1b
    nop
3:  jal   rom_card_reset
    nop
    move  $v0, $s0
    lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24
/* The call of the kernel's card data-phase fast path that the card set-up
 * copies into the exception entry (RAM 0x281C). */
    AT 0xBFC076F4
rom_card_fast_call:
    lui   $v0, 0
    addiu $v0, $v0, 0x3554
    jalr  $v0
    nop
