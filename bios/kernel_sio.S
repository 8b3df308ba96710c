/* Serial port 0 service of the ZazeRAZI kernel: memory-card sector read,
 * sector write and probe steps (one byte exchange per serial interrupt), the
 * card data-phase fast path, the card interrupt handler, the pad exchange,
 * the per-frame pad and card service, its set-up services and the pad
 * button word. Included by kernel.S; every routine sits at the address the
 * ROM start services, the handler records and the call tables know.
 *
 * Card transfer block: 0x4BFC closing-byte switch, 0x4C04 delay count,
 * 0x4C08+4p sector, 0x4C10+4p port code, 0x4C18+4p step routine, 0x4C20+4p
 * checksum, 0x4C28+4p buffer, 0x4C30 count, 0x4C34 checksum pointer, 0x4C38
 * buffer pointer, 0x4C3C flag-byte pointer, 0x4C40 data phase active, 0x4C44
 * flag-ignore switch, 0x4C48 state, 0x4C4C+p port flag byte, 0x4C50 own-event
 * word, 0x4C54 event port, 0x4C58 current port, 0x4C5C transfer under way,
 * 0x4C60 port-select bit, 0x4C64 button word address. Pad and card service
 * words from 0xAE94 to 0xAF3D. */

#define SIO_DATA 0x1040
#define SIO_STAT 0x1044
#define SIO_MODE 0x1048
#define SIO_CTRL 0x104A
#define SIO_BAUD 0x104E
#define CARD_EV_CLASS_HI 0xF000
#define CARD_EV_CLASS_LO 0x11
#define KD(a) ((a) - 0x10000)   /* service words above 0x8000: base 0x10000 */

/* Card steps are chosen by the state word (t3). */
    .macro STEP n, label
    addiu $t1, $zero, \n
    beq   $t3, $t1, \label
    nop
    .endm

/* Card sector read: thirteen steps selected by the state word. */
    AT 0x2D00
    .globl k_card_read
k_card_read:
    lw    $t3, 0x4C48($zero)        # state
    lw    $t2, 0x4C58($zero)        # port
    move  $t9, $ra
    sll   $t4, $t2, 2
    lw    $t5, 0x4C08($t4)          # sector
    STEP  1, k_cr1
    STEP  2, k_cr2
    STEP  3, k_cr3
    STEP  4, k_cr4
    STEP  5, k_cr5
    STEP  6, k_cr6
    STEP  7, k_cr7
    STEP  8, k_cr8
    STEP  9, k_cr9
    STEP  10, k_cr10
    STEP  11, k_cr11
    STEP  12, k_cr12
    STEP  13, k_cr13
    b     k_card_fail               # no step of that state
    nop
k_cr1:
    jal   k_card_first
    nop
    jr    $t9
    move  $v0, $zero
k_cr2:
    jal   k_card_xchg
    addiu $a0, $zero, 0x52          # R: read
    jr    $t9
    move  $v0, $zero
k_cr3:
    jal   k_card_xchg
    move  $a0, $zero
    move  $a0, $v0
    move  $a1, $zero
    jal   k_card_flag
    nop
    jr    $t9
    nop
k_cr4:
    b     k_card_expect
    addiu $t6, $zero, 0x5A
k_cr5:
    sra   $a0, $t5, 8
    andi  $a0, $a0, 0xFF
    jal   k_card_xchg
    nop
    b     k_card_check
    addiu $t6, $zero, 0x5D
k_cr6:
    b     k_card_send
    andi  $a0, $t5, 0xFF
k_cr7:
    b     k_card_send
    move  $a0, $zero
k_cr8:
    b     k_card_expect
    addiu $t6, $zero, 0x5C
k_cr9:
    b     k_card_expect
    addiu $t6, $zero, 0x5D
k_cr10:
    jal   k_card_xchg
    move  $a0, $zero
    sra   $t6, $t5, 8
    bne   $v0, $t6, k_card_fail
    xor   $t6, $v0, $t5
    andi  $t6, $t6, 0xFF
    sw    $t6, 0x4C20($t4)
    lui   $t8, 1
    addu  $t8, $t8, $t2
    sb    $zero, KD(0xAE98)($t8)
    jr    $t9
    move  $v0, $zero
k_cr11:
    lui   $t8, 1
    addu  $t8, $t8, $t2
    lbu   $a0, KD(0xAE98)($t8)
    jal   k_card_xchg
    nop
    andi  $t6, $t5, 0xFF
    bne   $v0, $t6, k_card_fail
    addiu $t6, $zero, 1
    sw    $t6, 0x4C40($zero)        # the fast path takes bytes 0 to 126
    jr    $t9
    move  $v0, $zero
k_cr12:
    jal   k_card_xchg
    move  $a0, $zero
    lw    $t6, 0x4C28($t4)
    lw    $t7, 0x4C20($t4)
    sb    $v0, 127($t6)
    xor   $t7, $t7, $v0
    sw    $t7, 0x4C20($t4)
    jr    $t9
    move  $v0, $zero
k_cr13:
    jal   k_card_xchg
    move  $a0, $zero
    lw    $t6, 0x4C20($t4)
    nop
    bne   $v0, $t6, k_card_fail
    nop
k_card_end_byte:                    # the end byte comes without acknowledge
    lui   $t0, 0x1F80
1:  lhu   $t1, SIO_STAT($t0)
    nop
    andi  $t1, $t1, 2
    beq   $t1, $zero, 1b
    nop
    lbu   $t1, SIO_DATA($t0)
    addiu $t6, $zero, 0x47
    bne   $t1, $t6, k_card_fail
    nop
    jr    $t9
    addiu $v0, $zero, 1
/* Shared step tails: t9 = the step routine's return address. */
k_card_send:                        # send a0, go on
    jal   k_card_xchg
    nop
    jr    $t9
    move  $v0, $zero
k_card_expect:                      # send 0, the card must have sent t6
    jal   k_card_xchg
    move  $a0, $zero
k_card_check:
    bne   $v0, $t6, k_card_fail
    nop
    jr    $t9
    move  $v0, $zero
k_card_fail:
    jr    $t9
    addiu $v0, $zero, -1

/* Card sector write: ten steps. */
    AT 0x2F44
    .globl k_card_write
k_card_write:
    lw    $t3, 0x4C48($zero)
    lw    $t2, 0x4C58($zero)
    move  $t9, $ra
    sll   $t4, $t2, 2
    lw    $t5, 0x4C08($t4)
    STEP  1, k_cr1
    STEP  2, k_cw2
    STEP  3, k_cw3
    STEP  4, k_cr4
    STEP  5, k_cw5
    STEP  6, k_cw6
    STEP  7, k_cw7
    STEP  8, k_cr7
    STEP  9, k_cr8
    STEP  10, k_cw10
    b     k_card_fail
    nop
k_cw2:
    b     k_card_send
    addiu $a0, $zero, 0x57          # W: write
k_cw3:
    jal   k_card_xchg
    move  $a0, $zero
    lui   $t8, 1
    addu  $t8, $t8, $t2
    sb    $v0, KD(0xAE94)($t8)      # kept for the last step
    move  $a0, $v0
    move  $a1, $zero
    jal   k_card_flag
    nop
    jr    $t9
    nop
k_cw5:
    sra   $a0, $t5, 8
    andi  $a0, $a0, 0xFF
    jal   k_card_xchg
    nop
    addiu $t6, $zero, 0x5D
    bne   $v0, $t6, k_card_fail
    sra   $t6, $t5, 8
    sw    $t6, 0x4C20($t4)
    jr    $t9
    move  $v0, $zero
k_cw6:
    jal   k_card_xchg
    andi  $a0, $t5, 0xFF
    lw    $t6, 0x4C20($t4)
    andi  $t7, $t5, 0xFF
    xor   $t6, $t6, $t7
    sw    $t6, 0x4C20($t4)
    addiu $t6, $zero, 1
    sw    $t6, 0x4C40($zero)        # the fast path sends the 128 bytes
    jr    $t9
    move  $v0, $zero
k_cw7:
    lbu   $a0, 0x4C20($t4)
    b     k_card_send
    nop
k_cw10:
    jal   k_card_xchg
    move  $a0, $zero
    addiu $t6, $zero, 0x5D
    bne   $v0, $t6, k_card_fail
    nop
    lui   $t0, 0x1F80
1:  lhu   $t1, SIO_STAT($t0)
    nop
    andi  $t1, $t1, 2
    beq   $t1, $zero, 1b
    nop
    lw    $t1, 0x4C44($zero)
    lui   $t8, 1
    addu  $t8, $t8, $t2
    lbu   $t6, KD(0xAE94)($t8)
    bne   $t1, $zero, 2f
    andi  $t6, $t6, 0x04
    beq   $t6, $zero, 2f
    nop
    /* Flag bit 2 saved at state 3: the card reports a write error. */
    sw    $t2, 0x4C54($zero)
    addiu $t6, $zero, 1
    sb    $t6, 0x4C4C($t2)
    addiu $sp, $sp, -24
    sw    $t9, 20($sp)
    addiu $t1, $zero, 0xAA
    addiu $t6, $zero, 0xA0
    jalr  $t6
    nop
    lui   $a0, CARD_EV_CLASS_HI
    ori   $a0, $a0, CARD_EV_CLASS_LO
    jal   k_deliver_event
    ori   $a1, $zero, 0x8001
    lw    $t9, 20($sp)
    addiu $t6, $zero, 1
    sw    $t6, 0x4C50($zero)
    addiu $sp, $sp, 24
2:  lui   $t0, 0x1F80
    lbu   $t1, SIO_DATA($t0)
    addiu $t6, $zero, 0x47
    bne   $t1, $t6, k_card_fail
    nop
    jr    $t9
    addiu $v0, $zero, 1

/* One card byte exchange: a0 = byte to send; v0 = the byte the card sent in
 * the exchange before. The port's interrupt and line 7 are acknowledged.
 * Uses t0 and t1 only. */
k_card_xchg:
    lui   $t0, 0x1F80
    lbu   $v0, SIO_DATA($t0)
    nop
    sb    $a0, SIO_DATA($t0)
    lhu   $t1, SIO_CTRL($t0)
    nop
    ori   $t1, $t1, 0x10
    sh    $t1, SIO_CTRL($t0)
    addiu $t1, $zero, -0x81         # 0xFFFFFF7F: line 7 acknowledged
    jr    $ra
    sw    $t1, I_STAT($t0)

/* The first step of every card transfer: port select, then 0x81 plus the
 * port code's low nibble. t2 = port. */
k_card_first:
    lui   $t0, 0x1F80
    sltu  $t1, $zero, $t2
    sll   $t1, $t1, 13
    sw    $t1, 0x4C60($zero)
    ori   $t1, $t1, 0x1003
    sh    $t1, SIO_CTRL($t0)
    sll   $t1, $t2, 2
    lw    $a0, 0x4C10($t1)
    nop
    andi  $a0, $a0, 0xF
    move  $t8, $ra
    jal   k_card_xchg
    addiu $a0, $a0, 0x81
    addiu $t1, $zero, 1
    sw    $t1, 0x4C5C($zero)
    jr    $t8
    move  $v0, $zero

/* The card's flag byte at state 3 (a0): bit 3 (new card) is reported as the
 * memory-card event 0x2000 and ends the transfer; with a1 nonzero bit 2 is
 * reported first, as 0x8000 (the probe does that). The flag-ignore switch
 * turns the test off. v0 = 0 go on, -1 the step delivered its own event. */
k_card_flag:
    lw    $t1, 0x4C44($zero)
    move  $v0, $zero
    bne   $t1, $zero, 9f
    andi  $t1, $a0, 0x08
    beq   $a1, $zero, 1f
    nop
    andi  $t1, $a0, 0x0C
1:  beq   $t1, $zero, 9f
    nop
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $t9, 16($sp)
    lw    $t1, 0x4C58($zero)
    addiu $t0, $zero, 1
    sb    $t0, 0x4C4C($t1)
    sw    $t1, 0x4C54($zero)
    andi  $t0, $a0, 0x04            # bit 2 wins (probe only)
    sltu  $t0, $zero, $t0
    and   $t0, $t0, $a1
    addiu $t1, $zero, 0xAA
    beq   $t0, $zero, 2f
    ori   $a1, $zero, 0x2000
    addiu $t1, $zero, 0xA8
    ori   $a1, $zero, 0x8000
2:  sw    $a1, 12($sp)
    addiu $t0, $zero, 0xA0
    jalr  $t0
    nop
    lui   $a0, CARD_EV_CLASS_HI
    ori   $a0, $a0, CARD_EV_CLASS_LO
    jal   k_deliver_event
    lw    $a1, 12($sp)
    lw    $ra, 20($sp)
    lw    $t9, 16($sp)
    addiu $t0, $zero, 1
    sw    $t0, 0x4C50($zero)
    addiu $sp, $sp, 24
    jr    $ra
    addiu $v0, $zero, -1
9:  jr    $ra
    nop

/* Card probe: four steps; the card answers when its identification 0x5A
 * comes. */
    AT 0x330C
    .globl k_card_probe
k_card_probe:
    lw    $t3, 0x4C48($zero)
    lw    $t2, 0x4C58($zero)
    move  $t9, $ra
    addiu $t1, $zero, 1
    beq   $t3, $t1, k_cr1
    addiu $t1, $zero, 2
    beq   $t3, $t1, k_cr2
    addiu $t1, $zero, 3
    beq   $t3, $t1, 1f
    addiu $t1, $zero, 4
    bne   $t3, $t1, k_card_fail
    lw    $t1, 0x4BFC($zero)
    lui   $t0, 0x1F80
    lbu   $v0, SIO_DATA($t0)        # the identification byte
    bne   $t1, $zero, 2f            # closing byte switched off
    nop
    sb    $zero, SIO_DATA($t0)
2:  lhu   $t1, SIO_CTRL($t0)
    nop
    ori   $t1, $t1, 0x10
    sh    $t1, SIO_CTRL($t0)
    addiu $t1, $zero, -0x81
    sw    $t1, I_STAT($t0)
    addiu $t6, $zero, 0x5A
    bne   $v0, $t6, k_card_fail
    nop
    jr    $t9                       # the card answered
    addiu $v0, $zero, 1
1:  jal   k_card_xchg
    move  $a0, $zero
    move  $a0, $v0
    addiu $a1, $zero, 1
    jal   k_card_flag
    nop
    jr    $t9
    nop

/* Start of the per-frame service (pads or cards): serial port reset, the
 * pad record once at the head of priority 2, line 0 enabled, the vertical
 * blank acknowledged by the service. a0 = 1: acknowledge line 0 first. */
k_pad_service_on:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    jal   k_sio_reset
    move  $s0, $a0
    addiu $a0, $zero, 1
    syscall
    addiu $a0, $zero, 2
    jal   k_dequeue
    ori   $a1, $zero, 0xAECC
    addiu $a0, $zero, 2
    jal   k_enqueue
    ori   $a1, $zero, 0xAECC
    lui   $v0, 0xBF80
    beq   $s0, $zero, 1f
    addiu $t0, $zero, -2
    sw    $t0, I_STAT($v0)
1:  lw    $t0, I_MASK($v0)
    nop
    ori   $t0, $t0, 1
    sw    $t0, I_MASK($v0)
    addiu $t0, $zero, 1
    lui   $t7, 1
    sw    $t0, KD(0xAEC8)($t7)
    addiu $a0, $zero, 3
    jal   k_set_rcnt_ack
    move  $a1, $zero
    sw    $v0, 8($sp)               # the old acknowledge flag 3
    addiu $a0, $zero, 2
    syscall
    lw    $v0, 8($sp)
    lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24
/* Stop: the counter code acknowledges the vertical blank again and the pad
 * record leaves priority 2. */
k_pad_service_off:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    addiu $a0, $zero, 1
    syscall
    addiu $a0, $zero, 3
    jal   k_set_rcnt_ack
    addiu $a1, $zero, 1
    addiu $a0, $zero, 2
    jal   k_dequeue
    ori   $a1, $zero, 0xAECC
    sw    $v0, 16($sp)
    addiu $a0, $zero, 2
    syscall
    lw    $v0, 16($sp)
    lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24
/* The port flag byte of port a0; the wait returns it once bit 0 (the
 * operation has ended) is set. */
    AT 0x350C
k_card_flag_get:
    lbu   $v0, 0x4C4C($a0)
    jr    $ra
    nop
    AT 0x3524
k_card_flag_wait:
    addiu $a0, $a0, 0x4C4C
1:  lbu   $v0, 0($a0)
    nop
    andi  $v1, $v0, 1
    beq   $v1, $zero, 1b
    nop
    jr    $ra
    nop

/* Data-phase fast path, called from the exception entry (the card set-up
 * patches the call in) with only at, v0, v1, ra and the pc saved: one data
 * byte per serial interrupt, then straight back to the interrupted code. */
    AT 0x3554
    .globl k_card_fast
k_card_fast:
    lw    $v0, 0x4C40($zero)
    lui   $v1, 0x1F80
    beq   $v0, $zero, 8f
    nop
    lw    $v0, I_STAT($v1)
    nop
    andi  $v0, $v0, 0x80
    beq   $v0, $zero, 8f
    nop
    lw    $v0, I_MASK($v1)
    nop
    andi  $v0, $v0, 0x80
    beq   $v0, $zero, 8f
    nop
    lw    $v0, 0x4C3C($zero)
    addiu $at, $zero, 2
    lbu   $v0, 0($v0)               # the mode: 2 receive, 4 send
    nop
    beq   $v0, $at, 2f
    addiu $at, $zero, 4
    bne   $v0, $at, 7f
    nop
    lw    $k0, 0x4C38($zero)        # send
    nop
    lbu   $v0, 0($k0)
    addiu $k0, $k0, 1
    sw    $k0, 0x4C38($zero)
    lbu   $zero, SIO_DATA($v1)
    sb    $v0, SIO_DATA($v1)
    addiu $at, $zero, 0x80          # 128 bytes
    b     3f
    nop
2:  lbu   $v0, SIO_DATA($v1)        # receive
    lw    $k0, 0x4C38($zero)
    nop
    sb    $v0, 0($k0)
    addiu $k0, $k0, 1
    sw    $k0, 0x4C38($zero)
    sb    $zero, SIO_DATA($v1)
    addiu $at, $zero, 0x7F          # 127 bytes: the last is a step's
3:  lhu   $k0, SIO_CTRL($v1)
    nop
    ori   $k0, $k0, 0x10
    sh    $k0, SIO_CTRL($v1)
    lw    $k0, 0x4C34($zero)
    nop
    lw    $v1, 0($k0)
    nop
    xor   $v1, $v1, $v0
    sw    $v1, 0($k0)
    lui   $v1, 0x1F80
    addiu $k0, $zero, -0x81
    sw    $k0, I_STAT($v1)
    lw    $v0, 0x4C30($zero)
    nop
    addiu $v0, $v0, 1
    sw    $v0, 0x4C30($zero)
    sltu  $v0, $v0, $at
    bne   $v0, $zero, 7f
    nop
    sw    $zero, 0x4C40($zero)
7:  addiu $k0, $zero, 0x100         # back to the interrupted code
    lw    $k0, 8($k0)
    nop
    lw    $k0, 0($k0)
    nop
    lw    $at, 0x0C($k0)
    lw    $v0, 0x10($k0)
    lw    $v1, 0x14($k0)
    lw    $ra, 0x84($k0)
    lw    $k0, 0x88($k0)
    nop
    jr    $k0
    rfe
8:  jr    $ra
    nop

/* Check functions: the card record's (line 7 enabled and pending outside
 * the data phase) and the pad record's (line 0 enabled and pending). */
    AT 0x36D8
    .globl k_card_check_irq
k_card_check_irq:
    lui   $v1, 0xBF80
    lw    $v0, I_MASK($v1)
    nop
    andi  $v0, $v0, 0x80
    beq   $v0, $zero, 1f
    nop
    lw    $v0, I_STAT($v1)
    nop
    andi  $v0, $v0, 0x80
    beq   $v0, $zero, 1f
    nop
    lw    $v0, 0x4C40($zero)
    nop
    sltiu $v0, $v0, 1
1:  jr    $ra
    nop
    AT 0x371C
    .globl k_pad_check_irq
k_pad_check_irq:
    lui   $v1, 0xBF80
    lw    $v0, I_MASK($v1)
    nop
    andi  $v0, $v0, 1
    beq   $v0, $zero, 1f
    nop
    lw    $v0, I_STAT($v1)
    nop
    andi  $v0, $v0, 1
1:  jr    $ra
    nop

/* Port release after a failed pad exchange: a0 = port. The reply buffer
 * says failed; the select line drops, after a short pulse when asked. */
    AT 0x3748
k_pad_release:
    lui   $t7, 1
    sll   $t0, $a0, 2
    addu  $t0, $t0, $t7
    lw    $v0, KD(0xAEDC)($t0)
    addiu $t0, $zero, 0xFF
    sb    $t0, 0($v0)
    lw    $t0, KD(0xAEF0)($t7)
    lui   $v0, 0x1F80
    bne   $t0, $zero, 1f
    nop
    jr    $ra
    sh    $zero, SIO_CTRL($v0)
1:  addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sltu  $t0, $zero, $a0
    sll   $t0, $t0, 13
    ori   $t0, $t0, 2
    sh    $t0, SIO_CTRL($v0)
    jal   k_delay
    addiu $a0, $zero, 10
    lui   $v0, 0x1F80
    lw    $ra, 20($sp)
    sh    $zero, SIO_CTRL($v0)
    jr    $ra
    addiu $sp, $sp, 24

/* Serial port reset: port reset, baud 0x88, mode 0x0D, then a select pulse
 * on port 0 and on port 1. */
    AT 0x37C0
    .globl k_sio_reset
k_sio_reset:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    lui   $s0, 0x1F80
    addiu $t0, $zero, 0x40
    sh    $t0, SIO_CTRL($s0)
    addiu $t0, $zero, 0x88
    sh    $t0, SIO_BAUD($s0)
    addiu $t0, $zero, 0x0D
    sh    $t0, SIO_MODE($s0)
    sh    $zero, SIO_CTRL($s0)
    jal   k_delay
    addiu $a0, $zero, 10
    addiu $t0, $zero, 2
    sh    $t0, SIO_CTRL($s0)
    jal   k_delay
    addiu $a0, $zero, 10
    addiu $t0, $zero, 0x2002
    sh    $t0, SIO_CTRL($s0)
    jal   k_delay
    addiu $a0, $zero, 10
    sh    $zero, SIO_CTRL($s0)
    lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    sw    $zero, 0x4C44($zero)
    move  $v0, $zero
    jr    $ra
    addiu $sp, $sp, 24

/* Card interrupt handler (action of the card record 0xAEB0): one step of
 * the current port's transfer per serial interrupt. The per-frame service
 * jumps here to start a transfer. */
    AT 0x3834
    .globl k_card_irq
k_card_irq:
    addiu $sp, $sp, -40
    sw    $ra, 36($sp)
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    lw    $s0, 0x4C58($zero)        # port
    lui   $s1, 0x1F80
    sltu  $a0, $zero, $s0
    sll   $a0, $a0, 13
    sw    $a0, 0x4C60($zero)
    lhu   $v1, SIO_CTRL($s1)
    nop
    or    $v1, $v1, $a0
    ori   $v1, $v1, 0x12
    sh    $v1, SIO_CTRL($s1)
    lw    $a0, 0x4C04($zero)        # configured delay before the step
    move  $v1, $zero
1:  beq   $a0, $v1, 2f
    nop
    b     1b
    addiu $v1, $v1, 1
2:  lw    $v1, 0x4C48($zero)
    sll   $v0, $s0, 2
    addiu $v1, $v1, 1
    sw    $v1, 0x4C48($zero)
    lw    $v0, 0x4C18($v0)
    nop
    jalr  $v0
    nop
    bne   $v0, $zero, 3f
    addiu $v1, $zero, 1
    /* 0: the transfer goes on; line 7 stays enabled. */
    addiu $t0, $zero, -0x81
    sw    $t0, I_STAT($s1)
    lw    $t0, I_MASK($s1)
    nop
    ori   $t0, $t0, 0x80
    b     9f
    sw    $t0, I_MASK($s1)
3:  sw    $zero, 0x4C5C($zero)      # ended: the port goes quiet
    sh    $zero, SIO_CTRL($s1)
    sw    $zero, 0x4C48($zero)
    sw    $v0, 24($sp)
    addiu $a0, $zero, 1
    jal   k_dequeue
    ori   $a1, $zero, 0xAEB0
    addiu $t0, $zero, -0x81
    sw    $t0, I_STAT($s1)
    lw    $t0, I_MASK($s1)
    addiu $t1, $zero, -0x81
    and   $t0, $t0, $t1
    sw    $t0, I_MASK($s1)          # line 7 masked
    lw    $t0, 0x4C50($zero)
    lw    $v0, 24($sp)
    bne   $t0, $zero, 8f            # the step reported it already
    addiu $t1, $zero, 1
    sw    $zero, 0x4C44($zero)
    sw    $s0, 0x4C54($zero)
    bne   $v0, $t1, 4f
    nop
    sb    $t1, 0x4C4C($s0)          # ended well
    addiu $a0, $zero, -0x81
    addiu $t1, $zero, 0xA7
    addiu $t0, $zero, 0xA0
    jalr  $t0
    nop
    lui   $a0, CARD_EV_CLASS_HI
    ori   $a0, $a0, CARD_EV_CLASS_LO
    jal   k_deliver_event
    addiu $a1, $zero, 4
    b     9f
    nop
4:  addiu $a0, $zero, 0x21          # failed
    sb    $a0, 0x4C4C($s0)
    addiu $t1, $zero, 0xA8
    addiu $t0, $zero, 0xA0
    jalr  $t0
    nop
    lui   $a0, CARD_EV_CLASS_HI
    ori   $a0, $a0, CARD_EV_CLASS_LO
    jal   k_deliver_event
    ori   $a1, $zero, 0x8000
    b     9f
    nop
8:  sw    $zero, 0x4C50($zero)
9:  lw    $ra, 36($sp)
    lw    $s0, 16($sp)
    lw    $s1, 20($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Pad exchange on port a0: 0x01, 0x42, then the device's data words with
 * the command buffer's bytes, into the port's receive buffer (status 0x00
 * once complete). A missing acknowledge or a wrong header ends it through
 * the port release. */
    AT 0x3A4C
    .globl k_pad_exchange
k_pad_exchange:
    addiu $sp, $sp, -64
    sw    $s0, 24($sp)
    sw    $s1, 28($sp)
    sw    $s2, 32($sp)
    sw    $s3, 36($sp)
    sw    $s4, 40($sp)
    sw    $s5, 44($sp)
    sw    $s6, 48($sp)
    sw    $s7, 52($sp)
    sw    $fp, 56($sp)
    sw    $ra, 60($sp)
    move  $s6, $a0
    sll   $s5, $a0, 2
    lui   $s4, 1
    addu  $s4, $s4, $s5
    lw    $s2, KD(0xAEDC)($s4)      # receive buffer
    sll   $s7, $a0, 13
    andi  $s7, $s7, 0xFFFF
    addiu $t0, $zero, 0xFF
    sb    $t0, 0($s2)               # failed until complete
    lui   $fp, 0x1F80
    ori   $t0, $s7, 2
    sh    $t0, SIO_CTRL($fp)
    lw    $s3, KD(0xAEC0)($s4)      # command buffer
    move  $s1, $zero
    beq   $s3, $zero, 1f
    nop
    lbu   $t0, 0($s3)
    nop
    beq   $t0, $zero, 1f
    nop
    addiu $s1, $zero, -1
1:  lbu   $zero, SIO_DATA($fp)
    jal   k_delay
    addiu $a0, $zero, 40
    ori   $t0, $s7, 0x1003
    sh    $t0, SIO_CTRL($fp)
2:  lhu   $t0, SIO_STAT($fp)
    nop
    andi  $t0, $t0, 1
    beq   $t0, $zero, 2b
    nop
    sw    $s7, 0x4C60($zero)
    addiu $a0, $zero, 0x01
    jal   k_pad_send
    addiu $a1, $zero, 20
    jal   k_delay
    addiu $a0, $zero, 40
    jal   k_pad_ack_wait
    nop
    beq   $v0, $zero, 9f
    addiu $a0, $zero, 0x42
    jal   k_pad_send
    addiu $a1, $zero, 25
    sb    $v0, 1($s2)               # identification
    andi  $s0, $v0, 0xF
    bne   $s0, $zero, 3f
    nop
    addiu $s0, $zero, 16
3:  jal   k_pad_ack_wait
    nop
    beq   $v0, $zero, 9f
    move  $a0, $zero
    jal   k_pad_send
    addiu $a1, $zero, 20
    addiu $t0, $zero, 0x5A
    bne   $v0, $t0, 9f
    sll   $s0, $s0, 1
    addu  $s0, $s0, $s2             # end of the data area
4:  jal   k_pad_ack_wait
    nop
    beq   $v0, $zero, 9f
    nop
    jal   k_pad_command
    addiu $a0, $s3, 1
    lui   $t0, 0x1F80
    sb    $v0, SIO_DATA($t0)
    jal   k_delay
    addiu $a0, $zero, 10
    jal   k_pad_ack_port
    nop
5:  lhu   $t1, SIO_STAT($fp)        # the byte must come before the acknowledge
    nop
    andi  $t1, $t1, 2
    bne   $t1, $zero, 6f
    nop
    lw    $t1, I_STAT($fp)
    nop
    andi  $t1, $t1, 0x80
    beq   $t1, $zero, 5b
    nop
    jal   k_pad_byte
    nop
    b     9f
    nop
6:  lbu   $t1, SIO_DATA($fp)
    nop
    sb    $t1, 2($s2)
    jal   k_pad_ack_wait
    nop
    beq   $v0, $zero, 9f
    addiu $s3, $s3, 2
    jal   k_pad_command
    move  $a0, $s3
    move  $a0, $v0
    jal   k_pad_send
    addiu $a1, $zero, 10
    addiu $s2, $s2, 2
    bne   $s2, $s0, 4b
    sb    $v0, 1($s2)
    lw    $v0, KD(0xAEDC)($s4)
    nop
    sb    $zero, 0($v0)             # complete
    sh    $zero, SIO_CTRL($fp)
    lw    $ra, 60($sp)
    b     k_pad_restore
    nop
9:  jal   k_pad_restore_regs
    nop
    lw    $ra, 60($sp)
    move  $a0, $s6
    lw    $s6, 48($sp)
    j     k_pad_release
    addiu $sp, $sp, 64
k_pad_restore:
    move  $t9, $ra
    jal   k_pad_restore_regs
    nop
    lw    $s6, 48($sp)
    jr    $t9
    addiu $sp, $sp, 64
/* Restores the saved s-registers but s6 (ra kept in t9). */
k_pad_restore_regs:
    lw    $s0, 24($sp)
    lw    $s1, 28($sp)
    lw    $s2, 32($sp)
    lw    $s3, 36($sp)
    lw    $s4, 40($sp)
    lw    $s5, 44($sp)
    lw    $s7, 52($sp)
    lw    $fp, 56($sp)
    jr    $ra
    nop
/* Pad helpers: send a0 then wait a1 passes, acknowledge the port, wait for
 * the reply and return it (k_pad_send); acknowledge the port; wait for a
 * byte and return it; wait for line 7 a set time of the console (v0 = 1
 * when it came);
 * the command byte at a0 as the send mode and the switch s1 make it. */
k_pad_send:
    lui   $t0, 0x1F80
    sb    $a0, SIO_DATA($t0)
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   k_delay
    move  $a0, $a1
    jal   k_pad_ack_port
    nop
    jal   k_pad_byte
    nop
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
k_pad_ack_port:
    lui   $t0, 0x1F80
    lhu   $t1, SIO_CTRL($t0)
    nop
    ori   $t1, $t1, 0x10
    sh    $t1, SIO_CTRL($t0)
    lui   $t0, 0xBF80
    addiu $t1, $zero, -0x81
    jr    $ra
    sw    $t1, I_STAT($t0)
k_pad_byte:
    lui   $t0, 0x1F80
1:  lhu   $t1, SIO_STAT($t0)
    nop
    andi  $t1, $t1, 2
    beq   $t1, $zero, 1b
    nop
    lbu   $v0, SIO_DATA($t0)
    jr    $ra
    nop
k_pad_ack_wait:
    j     k_pad_ack_timed
    nop
    AT 0x3D30
k_pad_command:
    beq   $s1, $zero, 2f
    move  $v0, $zero
    lbu   $v0, 0($a0)
    lui   $t7, 1
    lw    $t0, KD(0xAEEC)($t7)        # send mode: bytes as they are
    nop
    bne   $t0, $zero, 2f
    nop
    sltu  $v0, $zero, $v0           # else 1 for nonzero
2:  jr    $ra
    nop

/* The acknowledge comes a set time of the console after the byte, or not
 * at all: the wait counts the console's cycles on the port's baud timer
 * (status bits 11 on, counting down and starting again), so that it lasts
 * as long whatever the instructions cost; should the timer stand (no baud
 * rate), a bound on the passes ends it. */
#define PAD_ACK_CYCLES 640
k_pad_ack_timed:
    lui   $t0, 0xBF80
    lui   $t3, 0x1F80
    lw    $t4, SIO_STAT($t3)
    ori   $t2, $zero, 0x2000        # passes, should the timer stand
    move  $t5, $zero                # cycles counted
    srl   $t4, $t4, 11
1:  lw    $t1, I_STAT($t0)
    nop
    andi  $t1, $t1, 0x80
    bne   $t1, $zero, 2f
    addiu $t2, $t2, -1
    beq   $t2, $zero, 3f
    nop
    lw    $t6, SIO_STAT($t3)
    nop
    srl   $t6, $t6, 11
    sltu  $t7, $t4, $t6             # it started again since the last look
    bne   $t7, $zero, 4f
    subu  $t7, $t4, $t6
    b     5f
    addu  $t5, $t5, $t7
4:  addu  $t5, $t5, $t4             # down to 0, then the reload
    addiu $t5, $t5, 1
5:  move  $t4, $t6
    sltiu $t7, $t5, PAD_ACK_CYCLES
    bne   $t7, $zero, 1b
    nop
3:  jr    $ra
    move  $v0, $zero
2:  jr    $ra
    addiu $v0, $zero, 1

/* Per-frame service (action of the pad record 0xAECC, on every vertical
 * blank): both pad ports, the button word, the vertical-blank acknowledge,
 * then the card part: abort a transfer that has not ended since the last
 * frame, or start the next one on the other port. */
    AT 0x3E6C
    .globl k_pad_frame
k_pad_frame:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sw    $s1, 24($sp)
    sw    $s0, 20($sp)
    lui   $t7, 1
    lw    $v0, KD(0xAEE8)($t7)
    nop
    beq   $v0, $zero, 1f
    nop
    jal   k_pad_exchange
    move  $a0, $zero
    jal   k_pad_exchange
    addiu $a0, $zero, 1
    lw    $v0, 0x4C64($zero)
    nop
    beq   $v0, $zero, 1f
    nop
    jal   k_pad_word
    nop
1:  lui   $t7, 1
    lw    $v0, KD(0xAEF4)($t7)
    lw    $v1, KD(0xAEC8)($t7)
    bne   $v0, $zero, 2f
    nop
    beq   $v1, $zero, 2f
    lui   $v0, 0xBF80
    addiu $v1, $zero, -2
    sw    $v1, I_STAT($v0)          # vertical blank acknowledged
2:  lw    $v0, KD(0xAEE4)($t7)
    nop
    beq   $v0, $zero, 9f
    lui   $s0, CARD_EV_CLASS_HI
    ori   $s0, $s0, CARD_EV_CLASS_LO
    move  $a0, $s0
    jal   k_undeliver_event
    addiu $a1, $zero, 0x0004
    move  $a0, $s0
    jal   k_undeliver_event
    ori   $a1, $zero, 0x8000
    move  $a0, $s0
    jal   k_undeliver_event
    addiu $a1, $zero, 0x0100
    move  $a0, $s0
    jal   k_undeliver_event
    addiu $a1, $zero, 0x0200
    move  $a0, $s0
    jal   k_undeliver_event
    addiu $a1, $zero, 0x2000
    lw    $a1, 0x4C5C($zero)
    nop
    beq   $a1, $zero, 5f
    nop
    /* A transfer that did not end since the last frame: abort it. */
    sw    $zero, 0x4C5C($zero)
    sw    $zero, 0x4C48($zero)
    lui   $s1, 0x1F80
    addiu $a2, $zero, -0x81
    sw    $a2, I_STAT($s1)
    lw    $a1, I_MASK($s1)
    nop
    and   $a1, $a1, $a2
    sw    $a1, I_MASK($s1)
    sh    $zero, SIO_CTRL($s1)
    sw    $zero, 0x4C44($zero)
    lw    $v1, 0x4C58($zero)
    addiu $a0, $zero, 0x11
    sb    $a0, 0x4C4C($v1)
    sw    $v1, 0x4C54($zero)
    addiu $t1, $zero, 0xA9
    addiu $t0, $zero, 0xA0
    jalr  $t0
    nop
    move  $a0, $s0
    jal   k_deliver_event
    addiu $a1, $zero, 0x0100
    addiu $a0, $zero, 1
    jal   k_dequeue
    ori   $a1, $zero, 0xAEB0
    addiu $t0, $zero, 0x40
    sh    $t0, SIO_CTRL($s1)
    addiu $t0, $zero, 0x88
    sh    $t0, SIO_BAUD($s1)
    addiu $t0, $zero, 0x0D
    sh    $t0, SIO_MODE($s1)
    b     9f
    sh    $zero, SIO_CTRL($s1)
5:  lw    $a1, 0x4C58($zero)        # the other port's turn
    addiu $v1, $zero, 1
    subu  $v1, $v1, $a1
    sw    $v1, 0x4C58($zero)
    lbu   $a0, 0x4C4C($v1)
    addiu $v0, $v1, 0x4C4C
    andi  $a0, $a0, 1
    bne   $a0, $zero, 9f            # nothing asked on that port
    sll   $v1, $v1, 2
    sw    $zero, 0x4C30($zero)
    sw    $zero, 0x4C40($zero)
    lw    $t0, 0x4C28($v1)
    sw    $v0, 0x4C3C($zero)
    sw    $t0, 0x4C38($zero)
    addiu $v0, $v1, 0x4C20
    sw    $v0, 0x4C34($zero)
    addiu $a0, $zero, 1
    jal   k_dequeue
    ori   $a1, $zero, 0xAEB0
    addiu $a0, $zero, 1
    jal   k_enqueue
    ori   $a1, $zero, 0xAEB0
    lw    $ra, 28($sp)
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    sw    $zero, 0x4C48($zero)
    addiu $a0, $zero, 1
    addiu $sp, $sp, 32
    j     k_card_irq
    sw    $zero, 0x4C50($zero)
9:  lw    $ra, 28($sp)
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    jr    $ra
    addiu $sp, $sp, 32

/* Set-up services of the pad and card service. */
    AT 0x40A0
k_pad_set_vblank_ack:               # a0 = new word; v0 = old
    lui   $t7, 1
    lw    $v0, KD(0xAEC8)($t7)
    jr    $ra
    sw    $a0, KD(0xAEC8)($t7)
    AT 0x40B0
k_pad_set_commands:                 # a0 port 0, a2 port 1 command buffer
    lui   $t7, 1
    sw    $a0, KD(0xAEC0)($t7)
    ori   $v0, $zero, 0xAEC0
    jr    $ra
    sw    $a2, KD(0xAEC4)($t7)
    AT 0x40C4
    .globl k_pad_init
k_pad_init:                         # a0/a1 port 0 buffer/length, a2/a3 port 1
    addiu $sp, $sp, -32
    sw    $s1, 24($sp)
    sw    $s0, 20($sp)
    move  $s1, $a1
    move  $s0, $a0
    lui   $a1, 0xBFC1
    addiu $a1, $a1, -0x6390         # 0xBFC09C70
    sw    $a2, 40($sp)
    sw    $a3, 44($sp)
    sw    $ra, 28($sp)
    lui   $a0, 0xBFC1
    jal   k_call_a3f
    addiu $a0, $a0, -0x6480         # 0xBFC09B80
    sw    $zero, 0x4C64($zero)
    lui   $t7, 1
    sw    $zero, KD(0xAEC0)($t7)
    sw    $zero, KD(0xAEC4)($t7)
    lw    $a2, 40($sp)
    lw    $a3, 44($sp)
    sw    $s0, KD(0xAEDC)($t7)
    sw    $a2, KD(0xAEE0)($t7)
    beq   $s0, $zero, 2f
    nop
    blez  $s1, 2f
    addu  $s1, $s1, $s0
1:  sb    $zero, 0($s0)
    addiu $s0, $s0, 1
    bne   $s0, $s1, 1b
    nop
2:  beq   $a2, $zero, 4f
    nop
    blez  $a3, 4f
    addu  $a3, $a3, $a2
3:  sb    $zero, 0($a2)
    addiu $a2, $a2, 1
    bne   $a2, $a3, 3b
    nop
4:  jal   k_pad_record
    nop
    lw    $ra, 28($sp)
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    addiu $t0, $zero, 1
    lui   $t7, 1
    sw    $t0, KD(0xAEE8)($t7)
    addiu $v0, $zero, 1
    jr    $ra
    addiu $sp, $sp, 32
/* The pad handler record: per-frame service and its check. */
k_pad_record:
    lui   $t7, 1
    sw    $zero, KD(0xAECC)($t7)
    addiu $t0, $zero, 0x3E6C
    sw    $t0, KD(0xAED0)($t7)
    addiu $t0, $zero, 0x371C
    sw    $t0, KD(0xAED4)($t7)
    jr    $ra
    sw    $zero, KD(0xAED8)($t7)
    AT 0x41B8
    .globl k_pad_start
k_pad_start:
    j     k_pad_service_on
    addiu $a0, $zero, 1
    AT 0x4234
k_pad_stop:
    j     k_pad_service_off
    nop
/* Card set-up: a0 = pad polling switch. Both records written, both ports
 * idle, the data-phase call patched into the exception entry. */
    AT 0x4278
    .globl k_card_init
k_card_init:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    jal   k_pad_record
    move  $s0, $a0
    sw    $zero, 0x4C5C($zero)
    sw    $zero, 0x4C58($zero)
    addiu $t0, $zero, 0x0101
    sh    $t0, 0x4C4C($zero)
    addiu $t0, $zero, 0x3834
    lui   $t7, 1
    sw    $t0, KD(0xAEB4)($t7)
    addiu $t0, $zero, 0x36D8
    sw    $t0, KD(0xAEB8)($t7)
    sw    $zero, KD(0xAEB0)($t7)
    sw    $zero, KD(0xAEBC)($t7)
    lui   $t2, 0xBFC0
    addiu $t2, $t2, 0x76F4
    move  $v0, $zero
1:  addu  $t0, $t2, $v0
    lw    $a3, 0($t0)
    addiu $t1, $v0, 0x281C
    addiu $v0, $v0, 4
    sltiu $t0, $v0, 16
    bne   $t0, $zero, 1b
    sw    $a3, 0($t1)
    addiu $a0, $zero, 0x281C
    addiu $a1, $zero, 16
    addiu $t0, $zero, 0xA0
    jalr  $t0
    addiu $t1, $zero, 0x44          # instruction cache flush
    lui   $t7, 1
    lw    $v0, KD(0xAEAC)($t7)
    addiu $t0, $zero, 1
    sw    $t0, KD(0xAEAC)($t7)
    sw    $s0, KD(0xAEE8)($t7)
    lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24
    AT 0x435C
    .globl k_card_start
k_card_start:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   k_pad_service_on
    move  $a0, $zero
    addiu $t0, $zero, 1
    lui   $t7, 1
    sw    $t0, KD(0xAEE4)($t7)
    lw    $ra, 20($sp)
    addiu $v0, $zero, 1
    jr    $ra
    addiu $sp, $sp, 24
    AT 0x43DC
k_card_stop:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   k_pad_service_off
    nop
    lui   $t7, 1
    sw    $zero, KD(0xAEE4)($t7)
    lw    $ra, 20($sp)
    addiu $v0, $zero, 1
    jr    $ra
    addiu $sp, $sp, 24

/* One port's reply as a 16-bit button half: a0 = destination, a1 = the
 * port's receive buffer. Digital (0x41) and 0x23 replies only; anything
 * else leaves the destination as it is. */
    AT 0x4428
k_pad_half:
    lbu   $v0, 0($a1)
    nop
    bne   $v0, $zero, 9f
    nop
    lbu   $a2, 1($a1)
    addiu $t0, $zero, 0x41
    beq   $a2, $t0, 1f
    addiu $t0, $zero, 0x23
    bne   $a2, $t0, 9f
    nop
1:  lbu   $v0, 2($a1)
    lbu   $v1, 3($a1)
    sll   $v0, $v0, 8
    or    $v0, $v0, $v1
    bne   $a2, $t0, 8f              # 0x41: the two data bytes
    nop
    ori   $v1, $v0, 0x07C7          # 0x23: some bits forced
    sh    $v1, 0($a0)
    lbu   $v1, 5($a1)
    nop
    sltiu $v1, $v1, 17
    bne   $v1, $zero, 2f
    nop
    andi  $v0, $v0, 0xFFBF
    ori   $v0, $v0, 0x0787
    sh    $v0, 0($a0)
2:  lbu   $v0, 6($a1)
    nop
    sltiu $v0, $v0, 17
    bne   $v0, $zero, 9f
    nop
    lhu   $v0, 0($a0)
    nop
    andi  $v0, $v0, 0xFF7F
8:  sh    $v0, 0($a0)
9:  jr    $ra
    nop

/* Pad set-up with a mode: 0x20000000 and 0x20000001 set the service up on
 * the kernel's own buffers, register the caller's button word and start it
 * (v0 = 2); 0x10000001 only reports; other modes are reported and ignored. */
    AT 0x44C8
    .globl k_pad_init_word
k_pad_init_word:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sw    $s0, 16($sp)
    sw    $a1, 4($sp)
    lui   $t0, 0x1000
    ori   $t0, $t0, 1
    beq   $a0, $t0, 5f
    lui   $t0, 0xE000
    addu  $t0, $t0, $a0
    sltiu $t0, $t0, 2
    beq   $t0, $zero, 6f
    move  $s0, $a1
    lui   $a0, 0xBFC1
    jal   k_call_a3f
    addiu $a0, $a0, -0x6378         # 0xBFC09C88
    ori   $a0, $zero, 0xAF1C
    addiu $a1, $zero, 0xFF
    jal   k_fill
    addiu $a2, $zero, 34
    ori   $a0, $zero, 0xAEF8
    addiu $a1, $zero, 0xFF
    jal   k_fill
    addiu $a2, $zero, 34
    ori   $a0, $zero, 0xAF1C
    addiu $a1, $zero, 34
    ori   $a2, $zero, 0xAEF8
    jal   k_pad_init
    addiu $a3, $zero, 34
    jal   k_pad_start
    sw    $s0, 0x4C64($zero)
    b     9f
    addiu $v0, $zero, 2
5:  lui   $a0, 0xBFC1
    jal   k_call_a3f
    addiu $a0, $a0, -0x6350         # 0xBFC09CB0
    b     9f
    move  $v0, $zero
6:  move  $a1, $a0
    lui   $a0, 0xBFC1
    jal   k_call_a3f
    addiu $a0, $a0, -0x6324         # 0xBFC09CDC
    move  $v0, $zero
9:  lw    $ra, 28($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 32

/* The registered button word from the two kernel buffers: all ones first,
 * then each port's half. */
    AT 0x45A4
k_pad_word:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    lw    $a0, 0x4C64($zero)
    addiu $v0, $zero, -1
    sw    $v0, 0($a0)
    sw    $a0, 16($sp)
    ori   $a1, $zero, 0xAF1C
    jal   k_pad_half
    andi  $a1, $a1, 0xFFFF
    lw    $a0, 16($sp)
    ori   $a1, $zero, 0xAEF8
    jal   k_pad_half
    addiu $a0, $a0, 2
    lw    $a0, 16($sp)
    lw    $ra, 20($sp)
    lw    $v0, 0($a0)
    jr    $ra
    addiu $sp, $sp, 24
