/* ZazeRAZI kernel: runs from low RAM 0x500, stored in the ROM at offset
 * 0x1E4D4 and copied there at boot. Every routine starts at the address its
 * callers and the call tables know; the gaps between them are zero words.
 * Loads are followed by a word that does not use the loaded register. */
    .set noreorder
    .set noat
    .section .kernel, "ax"

    /* The next routine or datum starts at addr; the assembler refuses a
     * routine that runs into the next one. */
    .macro AT addr
    .org (\addr - 0x500)
    .endm

#define I_STAT 0x1070
#define I_MASK 0x1074

k_base:
    .word 0x5A4B524E                /* "NRKZ": kernel image tag */

/* The next word must sit at addr, counted from the label base at entry:
 * a layout the routine's callers and resume points rely on. */
    .macro IS base, entry, addr
    .if (. - \base) - (\addr - \entry)
    .error "kernel word not at \addr"
    .endif
    .endm

/* Memory fill: a0 address, a1 fill value, a2 byte count; v0 = a0.
 * Under 32 bytes it goes byte by byte; longer runs get the head bytes up to
 * a word boundary, 256-byte blocks of word stores, then the tail bytes.
 * Byte stores take a1's low byte; the word is built from the whole of a1. */
    AT 0x540
    .globl k_fill
k_fill:
    beq   $a2, $zero, 9f
    move  $v0, $a0
    sltiu $v1, $a2, 32
    beq   $v1, $zero, 3f
    move  $t0, $a1
    addu  $a2, $a0, $a2
    addiu $a2, $a2, -1              # the last byte's address
1:  sb    $a1, 0($a0)
    bne   $a0, $a2, 1b
    addiu $a0, $a0, 1
    jr    $ra
    IS k_fill, 0x540, 0x56C
3:  sll   $t0, $t0, 8               # the word path starts in the slot
    or    $t0, $a1, $t0
    move  $a1, $t0
    sll   $t0, $t0, 16
    or    $a1, $a1, $t0
    /* The head count picks the entry and is taken off the count (the
     * address's low bits would store two bytes too many after an address
     * ending in 1 and two too few after one ending in 3). */
    subu  $v1, $zero, $a0
    andi  $v1, $v1, 3               # head bytes up to the word boundary
    addiu $t1, $zero, %lo(.Lfill_heads)
    sll   $t2, $v1, 2
    subu  $a2, $a2, $v1
    addu  $t2, $t1, $t2
    lw    $t1, 0($t2)
    srl   $t0, $a2, 8               # 256-byte blocks
    jr    $t1
    andi  $t1, $a2, 0xFF            # tail bytes
    IS k_fill, 0x540, 0x5A8
.Lfill_heads:                       # by head count
    .word .Lfill_head0, .Lfill_head1, .Lfill_head2, .Lfill_head3
    IS .Lfill_heads, 0x5A8, 0x5B8
.Lfill_head3:
    sb    $a1, 0($a0)
    addiu $a0, $a0, 1
.Lfill_head2:
    sb    $a1, 0($a0)
    addiu $a0, $a0, 1
.Lfill_head1:
    sb    $a1, 0($a0)
    addiu $a0, $a0, 1
    IS .Lfill_head3, 0x5B8, 0x5D0
.Lfill_head0:
    beq   $t0, $zero, 6f
5:  addiu $t0, $t0, -1              # the loop's back edge enters the slot
    .set k, 0
    .rept 64
    sw    $a1, k($a0)
    .set k, k + 4
    .endr
    bne   $t0, $zero, 5b
    addiu $a0, $a0, 256
    IS .Lfill_head0, 0x5D0, 0x6E0
6:  beq   $t1, $zero, 9f
    addu  $a2, $t1, $a0
    b     1b                        # the tail through the byte loop
    addiu $a2, $a2, -1
    IS .Lfill_head0, 0x5D0, 0x6F0
9:  jr    $ra
    nop
    IS .Lfill_head0, 0x5D0, 0x6F8

/* ---- CD-ROM driver ----
 * One command in flight on the controller; the command state word (0x5F10,
 * 0xFFFF = idle) says what the next interrupt answers. Completion reaches
 * the callers as events of class 0xF0000003 delivered through B(0x07). */
#define CD_STATE   0x5F10
#define CD_SAVED   0x5F0C
#define CD_ACTIVE  0x5F08
#define CD_WORDS   0x5F04
#define CD_STATADR 0x5F00
#define CD_COUNT   0x5EFC
#define CD_REMAIN  0x5EF8
#define CD_BUFFER  0x5EF4
#define CD_MODE    0x5EF0
#define CD_RETRY   0x5EE8
#define CD_INITRES 0x5EE4
/* How long the start-up Init waits for the drive's answer, in system clock
 * cycles: 12.4 ms, what 30000 passes of a polling loop take at the
 * console's pace. */
#define CD_INIT_TICKS 420000
#define CD_FLAGS   0x5EE0
/* The runtime's clock word in expansion region 2 (offset from 0xBF800000). */
#define SYSTEM_CLOCK 0x2090

/* Clear the CD-ROM events that a new command may raise (short list). */
    AT 0x6F8
k_cd_clear_short:
    addiu $sp, $sp, -32
    addiu $t1, $zero, 0x20
    sw    $ra, 28($sp)
    sw    $s1, 24($sp)
    sw    $s0, 20($sp)
    lui   $s1, 0xF000
    addiu $s0, $zero, 0xB0
    addiu $a1, $zero, 0x20
    jalr  $s0
    addiu $a0, $s1, 3
    addiu $t1, $zero, 0x20
    addiu $a1, $zero, 0x80
    jalr  $s0
    ori   $a0, $s1, 3
    addiu $t1, $zero, 0x20
    ori   $a1, $zero, 0x8000
    jalr  $s0
    ori   $a0, $s1, 3
    addiu $t1, $zero, 0x20
    addiu $a1, $zero, 0x100
    jalr  $s0
    ori   $a0, $s1, 3
    addiu $t1, $zero, 0x20
    lw    $ra, 28($sp)
    ori   $a0, $s1, 3
    move  $t9, $s0
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    addiu $a1, $zero, 0x200
    jr    $t9
    addiu $sp, $sp, 32

/* The same for every CD-ROM event spec. */
    AT 0x774
k_cd_clear_long:
    addiu $sp, $sp, -32
    addiu $t1, $zero, 0x20
    sw    $ra, 28($sp)
    sw    $s1, 24($sp)
    sw    $s0, 20($sp)
    lui   $s1, 0xF000
    addiu $s0, $zero, 0xB0
    addiu $a1, $zero, 0x40
    jalr  $s0
    ori   $a0, $s1, 3
    addiu $t1, $zero, 0x20
    addiu $a1, $zero, 0x10
    jalr  $s0
    ori   $a0, $s1, 3
    addiu $t1, $zero, 0x20
    addiu $a1, $zero, 0x20
    jalr  $s0
    ori   $a0, $s1, 3
    addiu $t1, $zero, 0x20
    addiu $a1, $zero, 0x80
    jalr  $s0
    ori   $a0, $s1, 3
    addiu $t1, $zero, 0x20
    ori   $a1, $zero, 0x8000
    jalr  $s0
    ori   $a0, $s1, 3
    addiu $t1, $zero, 0x20
    addiu $a1, $zero, 0x100
    jalr  $s0
    ori   $a0, $s1, 3
    addiu $t1, $zero, 0x20
    lw    $ra, 28($sp)
    ori   $a0, $s1, 3
    move  $t9, $s0
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    addiu $a1, $zero, 0x200
    jr    $t9
    addiu $sp, $sp, 32

/* Start the DMA of one data sector into the read buffer; after the last
 * sector the drive is paused. */
    AT 0x810
k_cd_sector_start:
    move  $v1, $zero
    lw    $v0, CD_COUNT($v1)
    nop
    bne   $v0, $zero, 1f
    addiu $v0, $zero, -1
    sw    $v0, CD_COUNT($v1)        # 0: no limit
1:  lui   $v0, 0x1F80
    sb    $zero, 0x1800($v0)
    lbu   $a0, 0x1800($v0)
    sb    $zero, 0x1803($v0)
    lbu   $a1, 0x1803($v0)          # read, not used
    addiu $a0, $zero, -128
    sb    $zero, 0x1800($v0)
    sb    $a0, 0x1803($v0)          # data request
    lui   $a0, 0x2
    ori   $a0, $a0, 0x943
    sw    $a0, 0x1018($v0)
    addiu $a0, $zero, 0x132C
    sw    $a0, 0x1020($v0)
    lw    $a0, CD_COUNT($v1)
    lui   $a3, 0xFF
    addiu $a0, $a0, -1
    sw    $a0, CD_COUNT($v1)
    lw    $a0, 0x10F4($v0)
    ori   $a3, $a3, 0xFFFF
    and   $a0, $a0, $a3
    lui   $a3, 0x88
    move  $a1, $zero
    move  $t0, $zero
    or    $a0, $a0, $a3
    lw    $a2, CD_WORDS($t0)
    lw    $t1, CD_BUFFER($a1)
    sw    $a0, 0x10F4($v0)
    lw    $a0, 0x10F0($v0)
    nop
    ori   $a0, $a0, 0x8000
    sw    $a0, 0x10F0($v0)
    lui   $a0, 0x1
    or    $a0, $a0, $a2
    sw    $t1, 0x10B0($v0)
    sw    $a0, 0x10B4($v0)
    lui   $a0, 0x1100
    sw    $a0, 0x10B8($v0)          # start: CD-ROM to RAM
    lw    $a2, CD_WORDS($t0)
    lw    $a0, CD_BUFFER($a1)
    sll   $a2, $a2, 2
    lw    $v1, CD_COUNT($v1)
    addu  $a0, $a0, $a2
    bne   $v1, $zero, 2f
    sw    $a0, CD_BUFFER($a1)
    addiu $v1, $zero, 9
    sb    $zero, 0x1800($v0)
    sb    $v1, 0x1801($v0)          # last sector: pause
    lui   $v0, 0
    addiu $v1, $zero, 0x0FFF
    sw    $v1, CD_STATE($v0)
2:  jr    $ra
    nop

/* Send the drive Init after an error or a lost drive. */
    AT 0x8F8
k_cd_send_init:
    lui   $v0, 0x1F80
    addiu $v1, $zero, 10
    sb    $zero, 0x1800($v0)
    sb    $v1, 0x1801($v0)
    lui   $v0, 0
    addiu $v1, $zero, 0x0DDD
    sw    $v1, CD_STATE($v0)
    ori   $v1, $zero, 0xFFFF
    sw    $v1, CD_SAVED($v0)
    addiu $v1, $zero, 1
    sb    $v1, 0x5EED($v0)
    addiu $v1, $zero, -128
    sb    $v1, 0x5EEC($v0)
    addiu $v1, $zero, 1
    jr    $ra
    sw    $v1, CD_RETRY($v0)

/* The running operation is over: the put-aside read state comes back. */
    AT 0x948
k_cd_finish:
    lui   $v0, 0
    lw    $a0, CD_SAVED($v0)
    lui   $v1, 0
    sw    $a0, CD_STATE($v1)
    ori   $v1, $zero, 0xFFFF
    sw    $v1, CD_SAVED($v0)
    addiu $t1, $zero, 7
    lui   $a0, 0xF000
    addiu $a1, $zero, 0x20
    addiu $t9, $zero, 0xB0
    jr    $t9
    addiu $a0, $a0, 3

/* DMA interrupt check: one sector has arrived; the last one ends the read. */
    AT 0x978
k_cd_dma_check:
    lui   $v1, 0xBF80
    lw    $v0, 0x1074($v1)
    nop
    andi  $v0, $v0, 8
    beq   $v0, $zero, 9f
    nop
    lw    $v0, 0x1070($v1)
    nop
    andi  $v0, $v0, 8
    beq   $v0, $zero, 9f
    lui   $a0, 0x1F80
    lw    $v0, 0x10F4($a0)
    lui   $v1, 0xFF
    ori   $v1, $v1, 0xFFFF
    and   $v0, $v0, $v1
    lui   $v1, 0x8800
    or    $v0, $v0, $v1
    sw    $v0, 0x10F4($a0)
    move  $v1, $zero
    lw    $v0, CD_REMAIN($v1)
    nop
    addiu $v0, $v0, -1
    bne   $v0, $zero, 8f
    sw    $v0, CD_REMAIN($v1)
    addiu $sp, $sp, -24
    addiu $t1, $zero, 7
    sw    $ra, 20($sp)
    lui   $a0, 0xF000
    addiu $v0, $zero, 0xB0
    addiu $a1, $zero, 0x10
    jalr  $v0
    addiu $a0, $a0, 3
    lw    $ra, 20($sp)
    addiu $v0, $zero, 1
    jr    $ra
    addiu $sp, $sp, 24
8:  addiu $v0, $zero, 1
9:  jr    $ra
    nop

/* Action functions: acknowledge the line and leave the exception. */
    AT 0xA14
k_cd_action:
    lui   $v0, 0
    lw    $v0, 0x5ED8($v0)
    nop
    beq   $v0, $zero, 1f
    lui   $v0, 0xBF80
    addiu $sp, $sp, -24
    addiu $v1, $zero, -5
    addiu $t1, $zero, 0x17
    sw    $ra, 20($sp)
    sw    $v1, 0x1070($v0)
    addiu $v0, $zero, 0xB0
    jalr  $v0
    nop
1:  jr    $ra
    nop
    AT 0xA50
k_cd_dma_action:
    lui   $v0, 0
    lw    $v0, 0x5EDC($v0)
    nop
    beq   $v0, $zero, 1f
    lui   $v0, 0xBF80
    addiu $sp, $sp, -24
    addiu $v1, $zero, -9
    addiu $t1, $zero, 0x17
    sw    $ra, 20($sp)
    sw    $v1, 0x1070($v0)
    addiu $v0, $zero, 0xB0
    jalr  $v0
    nop
1:  jr    $ra
    nop

/* CD-ROM interrupt check: read and acknowledge the drive's flags, then the
 * handler of the response type (ROM table at 0xBFC0A070). */
    AT 0xA8C
k_cd_check:
    lui   $v1, 0xBF80
    lw    $v0, 0x1074($v1)
    nop
    andi  $v0, $v0, 4
    beq   $v0, $zero, k_cd_ret
    nop
    lw    $v0, 0x1070($v1)
    nop
    andi  $v0, $v0, 4
    beq   $v0, $zero, k_cd_ret
    nop
    lui   $v1, 0x1F80
    addiu $a1, $zero, 1
    sb    $a1, 0x1800($v1)
    lbu   $a0, 0x1803($v1)
    lui   $v0, 0
    sb    $a0, CD_FLAGS($v0)
    andi  $a0, $a0, 7
    beq   $a0, $zero, 1f
    addiu $a0, $zero, 7
    sb    $a1, 0x1800($v1)
    sb    $a0, 0x1803($v1)
    move  $v1, $zero
    sw    $zero, 0($v1)
    sw    $zero, 0($v1)
    sw    $zero, 0($v1)
    sw    $zero, 0($v1)
1:  lbu   $v1, CD_FLAGS($v0)
    nop
    andi  $v1, $v1, 0x18
    beq   $v1, $zero, 2f
    lui   $a0, 0x1F80
    addiu $v1, $zero, 1
    sb    $v1, 0x1800($a0)
    lbu   $v1, CD_FLAGS($zero)
    nop
    andi  $v1, $v1, 0x18
    sb    $v1, 0x1803($a0)
2:  lbu   $v0, CD_FLAGS($zero)
    nop
    andi  $v0, $v0, 7
    addiu $v0, $v0, -1
    andi  $v0, $v0, 0xFF
    sltiu $v1, $v0, 5
    beq   $v1, $zero, k_cd_ret1
    lui   $v1, 0xBFC1
    sll   $v0, $v0, 2
    addiu $v1, $v1, -0x5F90         # 0xBFC0A070
    addu  $v0, $v0, $v1
    lw    $v0, 0($v0)
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sw    $s1, 24($sp)
    jr    $v0
    sw    $s0, 20($sp)

/* Response type 1, data ready (and reports). */
    AT 0xB7C
k_cd_int1:
    lui   $v0, 0x1F80
    lbu   $v1, 0x1801($v0)
    lui   $v0, 0
    lw    $v0, CD_SAVED($v0)
    addiu $a0, $zero, 0xF6
    beq   $v0, $a0, k_cd_int1_data
    addiu $a0, $zero, 0xFB
    beq   $v0, $a0, k_cd_int1_data
    addiu $a0, $zero, 0xE6
    beq   $v0, $a0, k_cd_sig40
    addiu $a0, $zero, 0xEB
    beq   $v0, $a0, k_cd_sig40
    nop
    lw    $v0, CD_STATE($zero)
    addiu $a0, $zero, 0xEB
    beq   $v0, $a0, k_cd_sig40
    addiu $a0, $zero, 0xE6
    beq   $v0, $a0, k_cd_sig40
    addiu $a0, $zero, 0xF6
    beq   $v0, $a0, k_cd_int1_data
    addiu $a0, $zero, 0xFB
    beq   $v0, $a0, k_cd_int1_data
    addiu $a0, $v0, -3
    sltiu $a0, $a0, 3
    bne   $a0, $zero, k_cd_report
    nop
    j     k_cd_sig200
    nop
k_cd_int1_data:
    jal   k_cd_sector_start
    nop
    AT 0xC00
k_cd_epilogue:
    lw    $ra, 28($sp)
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    addiu $v0, $zero, 1
    jr    $ra
    addiu $sp, $sp, 32
k_cd_sig200:                        /* a response the state does not expect */
    addiu $t1, $zero, 7
    j     k_cd_signal
    ori   $a1, $zero, 0x200
k_cd_sig40:
    addiu $t1, $zero, 7
    addiu $a1, $zero, 0x40
k_cd_signal:                        /* B(0x07)(0xF0000003, a1), then return 1 */
    lui   $a0, 0xF000
    addiu $v0, $zero, 0xB0
    jalr  $v0
    addiu $a0, $a0, 3
    j     k_cd_epilogue
    nop
k_cd_report:                        /* eight response bytes to 0x4BE8 */
    sb    $v1, 0x4BE8($zero)
    lui   $v1, 0x1F80
    addiu $a1, $zero, 0x4BE9
    addiu $a2, $zero, 0x4BF0
1:  lbu   $a0, 0x1801($v1)
    addiu $a1, $a1, 1
    bne   $a1, $a2, 1b
    sb    $a0, -1($a1)
    j     k_cd_sig40
    nop

/* Response type 2, command complete. */
    AT 0xCC0
k_cd_int2:
    lui   $a0, 0x1F80
    lbu   $t0, 0x1801($a0)
    lw    $v0, CD_STATE($zero)
    addiu $a1, $zero, 0x1A
    beq   $v0, $a1, k_cd_trap1a
    sltiu $a1, $v0, 0x1B
    beq   $a1, $zero, k_cd_int2_high
    addiu $a1, $zero, 0x12
    beq   $v0, $a1, k_cd_int2_12
    addiu $a1, $v0, -8
    sltiu $a1, $a1, 2
    bne   $a1, $zero, k_cd_done
    addiu $a1, $v0, -0x15
    sltiu $a1, $a1, 2
    bne   $a1, $zero, k_cd_done
    nop
    j     k_cd_int2_other
    nop
    AT 0xD08
k_cd_done:                          /* idle, signal completion */
    ori   $v0, $zero, 0xFFFF
    sw    $v0, CD_STATE($zero)
k_cd_sig20:
    addiu $t1, $zero, 7
    j     k_cd_signal
    addiu $a1, $zero, 0x20
k_cd_int2_other:
    lw    $v0, CD_SAVED($zero)      /* other commands: drop a put-aside state */
    addiu $a1, $zero, 0xE6
    beq   $v0, $a1, 1f
    addiu $a1, $zero, 0xEB
    beq   $v0, $a1, 1f
    addiu $v0, $v0, -3
    sltiu $v0, $v0, 3
    beq   $v0, $zero, k_cd_done
    nop
1:  ori   $v0, $zero, 0xFFFF
    j     k_cd_done
    sw    $v0, CD_SAVED($zero)
k_cd_int2_high:
    addiu $a1, $zero, 0x0DDD
    beq   $v0, $a1, k_cd_init_over
    ori   $a1, $zero, 0xFFFF
    beq   $v0, $a1, k_cd_sig200
    addiu $a1, $zero, 0x0CCC
    bne   $v0, $a1, k_cd_done
    ori   $a0, $zero, 0xFFFF
    sw    $a0, CD_STATE($zero)
    addiu $v1, $zero, 1
k_cd_init_result:                   /* v1 to the init result, return 1 */
    j     k_cd_epilogue
    sw    $v1, CD_INITRES($zero)
k_cd_int2_12:
    lbu   $v0, 0x1800($a0)
    nop
    andi  $v0, $v0, 0x10
    beq   $v0, $zero, k_cd_reinit
    addiu $v0, $zero, 0x0F14
    sw    $v0, CD_STATE($zero)
    sb    $zero, 0x1800($a0)
    addiu $v0, $zero, 0x14
    sb    $zero, 0x1802($a0)
k_cd_command:                       /* command byte v0, return 1 */
    sb    $v0, 0x1801($a0)
    j     k_cd_epilogue
    nop
k_cd_trap1a:
    lbu   $v0, 0x1801($a0)
    sb    $zero, 0($zero)
    break 0
k_cd_init_over:                     /* the driver's own Init is done */
    sw    $zero, CD_RETRY($zero)
    ori   $v0, $zero, 0xFFFF
k_cd_lost:                          /* state v0, signal the error spec */
    sw    $v0, CD_STATE($zero)
    addiu $t1, $zero, 7
    j     k_cd_signal
    ori   $a1, $zero, 0x8000

/* Response type 3, acknowledge. */
    AT 0xDF0
k_cd_int3:
    move  $v1, $zero
    lw    $v0, CD_STATE($v1)
    lui   $a0, 0x1F80
    lbu   $a1, 0x1801($a0)
    addiu $a2, $zero, 0x10
    beq   $v0, $a2, k_cd_trap10
    addiu $a2, $zero, 0x11
    beq   $v0, $a2, k_cd_trap11
    sltiu $a2, $v0, 0x1A
    beq   $a2, $zero, k_cd_int3_high
    nop
    beq   $v0, $zero, k_cd_epilogue
    addiu $v0, $v0, -1
    lui   $a0, 0xBFC1
    sll   $v0, $v0, 2
    addiu $a0, $a0, -0x5F7C         # 0xBFC0A084
    addu  $v0, $v0, $a0
    lw    $v0, 0($v0)
    nop
    jr    $v0
    nop
k_cd_trap10:
    lbu   $v0, 0x1801($a0)
    sb    $zero, 0($zero)
    break 0
k_cd_trap11:
    lw    $v0, CD_SAVED($zero)
    nop
    sw    $v0, CD_STATE($zero)
    lbu   $v1, 0x1801($a0)
    lbu   $v1, 0x1801($a0)
    lbu   $v1, 0x1801($a0)
    lbu   $v1, 0x1801($a0)
    lbu   $v0, 0x1801($a0)
    sb    $zero, 0($zero)
    break 0
k_cd_int3_high:
    ori   $a2, $zero, 0xFFFF
    beq   $v0, $a2, k_cd_sig200
    addiu $a2, $zero, 0x0F14
    beq   $v0, $a2, k_cd_trap_f14
    sltiu $a2, $v0, 0xFF
    beq   $a2, $zero, k_cd_epilogue
    addiu $a2, $zero, 0x50
    beq   $v0, $a2, k_cd_int3_50
    addiu $a2, $zero, 0xE2
    beq   $v0, $a2, k_cd_send_next
    addiu $a1, $zero, 0x16
    addiu $a2, $zero, 0xF2
    beq   $v0, $a2, k_cd_send_next
    addiu $a1, $zero, 0x15
    sltiu $a2, $v0, 0xE6
    bne   $a2, $zero, k_cd_epilogue
    addiu $a1, $v0, -0xE6
    addiu $a3, $zero, 1
    sllv  $a1, $a3, $a1
    lui   $a2, 0x21
    ori   $a2, $a2, 0x21
    and   $a2, $a2, $a1
    bne   $a2, $zero, k_cd_read_active
    lui   $a2, 0x100
    ori   $a2, $a2, 0x100
    and   $a1, $a2, $a1
    bne   $a1, $zero, k_cd_read_cmd
    nop
    j     k_cd_epilogue
    nop
k_cd_send_next:                     /* position set: the seek follows */
    sw    $a1, CD_STATE($zero)
    sb    $zero, 0x1800($a0)
    j     k_cd_command
    move  $v0, $a1

/* Command results (ROM table at 0xBFC0A084, by command state). */
    AT 0xF28
k_cd_res_unsupported:
    lbu   $v0, 1($zero)
    break 0
    AT 0xF30
k_cd_res_active:
    addiu $v1, $zero, 1
    j     k_cd_sig20
    sw    $v1, CD_ACTIVE($zero)
    AT 0xF40
k_cd_res_status:
    lw    $v0, CD_STATADR($zero)
    nop
    j     k_cd_done
    sb    $a1, 0($v0)
    AT 0xF50
k_cd_res_finish:
    jal   k_cd_finish
    nop
    j     k_cd_epilogue
    nop
/* Track position (command 0x14): the two position bytes of track n go to
 * 3n-3 and 3n-2 of the table at address 0; then the next track, until the
 * last one is done. */
    AT 0xF60
k_cd_res_trackpos:
    move  $a2, $zero
    lbu   $v0, 0x5EE3($zero)
    lui   $a0, 0x1F80
    lbu   $a3, 0x1801($a0)
    sll   $a1, $v0, 1
    addu  $a1, $a1, $v0
    sb    $a3, -3($a1)
    lbu   $a3, 0x1801($a0)
    nop
    sb    $a3, -2($a1)
    lbu   $a1, 0x5EE2($zero)
    nop
    sltu  $a1, $a1, $v0
    bne   $a1, $zero, k_cd_done
    nop
    lbu   $a1, 0x1800($a0)
    nop
    andi  $a1, $a1, 0x10
    beq   $a1, $zero, k_cd_reinit
    nop
    sb    $zero, 0x1800($a0)
    lbu   $a1, 0x5EE3($zero)
    nop
    addiu $a1, $a1, 1
    sb    $a1, 0x5EE3($zero)
    addiu $a1, $zero, 10
    bne   $a1, $zero, 1f
    divu  $zero, $v0, $a1
    break 7
1:  mflo  $a1
    sll   $a1, $a1, 4
    mfhi  $v0
    addu  $v0, $v0, $a1             # the track in BCD
    sb    $v0, 0x1802($a0)
    addiu $v0, $zero, 0x14
    j     k_cd_command
    sw    $v0, CD_STATE($zero)
/* Results the driver does not take: stop. */
    AT 0xFF8
k_cd_res_getloc:
    lui   $v0, 0x1F80
    lbu   $v0, 0x1801($v0)
    sb    $zero, 0($zero)
    break 0
/* Track count (command 0x13): first and last track from BCD, then the
 * position of the first track. */
    AT 0x1008
k_cd_res_trackcount:
    lui   $a1, 0x1F80
    lbu   $a3, 0x1801($a1)
    move  $t0, $zero
    srl   $v0, $a3, 4
    sll   $a0, $v0, 2
    addu  $v0, $v0, $a0
    sll   $v0, $v0, 1
    andi  $a0, $a3, 0xF
    addu  $v0, $v0, $a0
    sb    $v0, 0x5EE1($zero)
    lbu   $a2, 0x1801($a1)
    nop
    srl   $a0, $a2, 4
    sll   $t1, $a0, 2
    addu  $a0, $a0, $t1
    andi  $a2, $a2, 0xF
    sll   $a0, $a0, 1
    addu  $a0, $a0, $a2
    move  $a2, $zero
    sb    $a0, 0x5EE2($zero)
    lbu   $a0, 0x1800($a1)
    nop
    andi  $a0, $a0, 0x10
    bne   $a0, $zero, 1f
    move  $a2, $zero
    sb    $v0, 0x5EE3($zero)
k_cd_reinit:                        /* the drive is lost: Init, return 1 */
    jal   k_cd_send_init
    nop
    j     k_cd_epilogue
    nop
1:  sb    $zero, 0x1800($a1)
    lbu   $v0, 0x5EE1($zero)
    nop
    addiu $v0, $v0, 1
    sb    $v0, 0x5EE3($zero)
    addiu $v0, $zero, 0x14
    sb    $a3, 0x1802($a1)
    sw    $v0, CD_STATE($zero)
    j     k_cd_epilogue
    sb    $v0, 0x1801($a1)
k_cd_int3_50:
    jal   k_cd_finish
    nop
    j     k_cd_epilogue
    nop
k_cd_read_active:
    j     k_cd_epilogue
    sw    $a3, CD_ACTIVE($zero)
    AT 0x10C4
k_cd_read_cmd:                      /* mode set: the read command follows */
    sb    $zero, 0x1800($a0)
    lw    $v0, CD_MODE($zero)
    lw    $a1, CD_STATE($zero)
    andi  $v0, $v0, 0x100
    addiu $a2, $zero, 0xFE
    bne   $v0, $zero, 1f
    addiu $v0, $zero, 0x1B
    addiu $v0, $zero, 0x06
1:  addiu $v1, $zero, 0xE6
    addiu $a3, $zero, 0x1B
    bne   $v0, $a3, 2f
    nop
    addiu $v1, $zero, 0xEB
2:  bne   $a1, $a2, 3f
    nop
    addiu $v1, $v1, 0x10            # after a read start: 0xF6 or 0xFB
3:  sw    $v1, CD_STATE($zero)
    j     k_cd_command
    nop
    AT 0x111C
k_cd_trap_f14:
    lbu   $v0, 0x1801($a0)
    sb    $zero, 0($zero)
    break 0

/* Response type 4, data end. */
    AT 0x1128
k_cd_int4:
    lw    $v1, CD_SAVED($zero)
    lw    $v0, CD_STATE($zero)
    addiu $a0, $zero, 0xF6
    beq   $v1, $a0, 1f
    addiu $a0, $zero, 0xFB
    beq   $v1, $a0, 1f
    addiu $a0, $zero, 0xF6
    beq   $v0, $a0, 1f
    addiu $a0, $zero, 0xFB
    bne   $v0, $a0, 4f
    nop
1:  lw    $a0, CD_REMAIN($zero)
    addiu $t1, $zero, 7
    blez  $a0, 2f
    nop
    lui   $a0, 0xF000
    addiu $a0, $a0, 3
    addiu $v0, $zero, 0xB0
    jalr  $v0
    addiu $a1, $zero, 0x80
2:  lw    $v0, CD_STATE($zero)
    addiu $a0, $zero, 0xF6
    beq   $v0, $a0, 3f
    addiu $a0, $zero, 0xFB
    beq   $v0, $a0, 3f
    ori   $a0, $zero, 0xFFFF
    b     4f
    sw    $a0, CD_SAVED($zero)
3:  ori   $v0, $zero, 0xFFFF
    b     5f
    sw    $v0, CD_STATE($zero)
4:  addiu $a0, $zero, 0xE6
    beq   $v0, $a0, 6f
    addiu $a0, $zero, 0xEB
    bne   $v0, $a0, 5f
    nop
6:  ori   $a0, $zero, 0xFFFF
    j     k_cd_sig200
    sw    $a0, CD_STATE($zero)
5:  lw    $v1, CD_SAVED($zero)
    addiu $a0, $zero, 0xE6
    beq   $v1, $a0, 7f
    addiu $a0, $zero, 0xEB
    bne   $v1, $a0, 8f
    nop
7:  ori   $a0, $zero, 0xFFFF
    sw    $a0, CD_SAVED($zero)
8:  addiu $t1, $zero, 7
    addiu $a0, $v0, -3
    sltiu $a0, $a0, 3
    beq   $a0, $zero, k_cd_sig200
    nop
    lui   $a0, 0xF000
    addiu $a0, $a0, 3
    addiu $v0, $zero, 0xB0
    jalr  $v0
    addiu $a1, $zero, 0x80
    ori   $v0, $zero, 0xFFFF
    j     k_cd_epilogue
    sw    $v0, CD_STATE($zero)

/* Response type 5, error: one retry through Init, then the error spec. */
    AT 0x121C
k_cd_int5:
    lui   $a1, 0x1F80
    lbu   $v0, 0x1801($a1)
    lbu   $v1, 0x1801($a1)
    sb    $v0, 0x5EED($zero)
    sb    $v1, 0x5EEC($zero)
    lw    $a0, CD_STATE($zero)
    addiu $v0, $zero, 0x1A
    beq   $a0, $v0, 3f
    addiu $v0, $zero, 0x0CCC
    bne   $a0, $v0, 1f
    nop
    j     k_cd_init_result
    addiu $v1, $zero, 2
1:  lw    $v0, CD_RETRY($zero)
    nop
    bne   $v0, $zero, 2f
    addiu $v0, $zero, 1
    sw    $v0, CD_RETRY($zero)
    ori   $v0, $zero, 0xFFFF
    sw    $v0, CD_SAVED($zero)
    addiu $v0, $zero, 10
    sb    $zero, 0x1800($a1)
    sb    $v0, 0x1801($a1)
    addiu $v0, $zero, 0x0DDD
    j     k_cd_epilogue
    sw    $v0, CD_STATE($zero)
2:  sw    $zero, CD_RETRY($zero)
    ori   $v0, $zero, 0xFFFF
    j     k_cd_lost
    sw    $v0, CD_SAVED($zero)
3:  sb    $zero, 0($zero)
    break 0
    AT 0x12B0
k_cd_ret1:
    addiu $v0, $zero, 1
k_cd_ret:
    jr    $ra
    nop

/* Requests. Set position: a0 = three BCD bytes; a running read may be
 * interrupted, its state is put aside. */
    AT 0x12BC
k_cd_setloc:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    move  $s0, $zero
    lw    $v0, CD_STATE($s0)
    addiu $v1, $zero, 0xE6
    beq   $v0, $v1, 1f
    addiu $v1, $zero, 0xEB
    beq   $v0, $v1, 1f
    ori   $v1, $zero, 0xFFFF
    beq   $v0, $v1, 2f
    nop
    b     9f
    move  $v0, $zero
1:  lw    $v0, CD_ACTIVE($s0)
    nop
    beq   $v0, $zero, 9f
    nop
2:  lui   $v1, 0x1F80
    lbu   $v0, 0x1800($v1)
    nop
    andi  $v0, $v0, 0x10
    beq   $v0, $zero, 9f
    move  $v0, $zero
    jal   k_cd_clear_short
    sw    $a0, 24($sp)
    lw    $a0, 24($sp)
    lw    $v0, CD_STATE($s0)
    addiu $v1, $zero, 0xE6
    beq   $v0, $v1, 3f
    addiu $v1, $zero, 0xEB
    bne   $v0, $v1, 4f
    nop
3:  sw    $v0, CD_SAVED($s0)
4:  lui   $v1, 0x1F80
    sb    $zero, 0x1800($v1)
    lbu   $v0, 0($a0)
    nop
    sb    $v0, 0x1802($v1)
    lbu   $v0, 1($a0)
    nop
    sb    $v0, 0x1802($v1)
    lbu   $v0, 2($a0)
    nop
    sb    $v0, 0x1802($v1)
    addiu $v0, $zero, 2
    sb    $v0, 0x1801($v1)
    addiu $v0, $zero, 0xF2
    sw    $v0, CD_STATE($s0)
    addiu $v0, $zero, 1
9:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

/* Status request: a0 = where the status byte goes. */
    AT 0x1398
k_cd_getstat:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    move  $s0, $zero
    lw    $v0, CD_STATE($s0)
    ori   $v1, $zero, 0xFFFF
    bne   $v0, $v1, 9f
    move  $v0, $zero
    jal   k_cd_clear_long
    sw    $a0, 24($sp)
    lui   $v1, 0x1F80
    sb    $zero, 0x1800($v1)
    addiu $v0, $zero, 1
    sw    $v0, CD_STATE($s0)
    sb    $v0, 0x1801($v1)
    lw    $a0, 24($sp)
    nop
    sw    $a0, CD_STATADR($s0)
9:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

/* Read start: a0 = sectors, a1 = buffer, a2 = mode. The mode goes first;
 * the read command follows its acknowledge. */
    AT 0x13F4
k_cd_read:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    move  $s0, $zero
    lw    $v0, CD_STATE($s0)
    ori   $v1, $zero, 0xFFFF
    bne   $v0, $v1, 9f
    move  $v0, $zero
    blez  $a0, 9f
    sw    $a0, 24($sp)
    sw    $a1, 28($sp)
    jal   k_cd_clear_long
    sw    $a2, 32($sp)
    lw    $a0, 24($sp)
    lw    $a1, 28($sp)
    lw    $a2, 32($sp)
    addiu $v1, $zero, 0x246
    andi  $v0, $a2, 0x10
    bne   $v0, $zero, 1f
    andi  $v0, $a2, 0x20
    bne   $v0, $zero, 1f
    addiu $v1, $zero, 0x249
    addiu $v1, $zero, 0x200
1:  sw    $zero, CD_ACTIVE($s0)
    sw    $v1, CD_WORDS($s0)
    sw    $a0, CD_COUNT($s0)
    sw    $a0, CD_REMAIN($s0)
    sw    $a1, CD_BUFFER($s0)
    sw    $a2, CD_MODE($s0)
    lui   $v1, 0x1F80
    lbu   $v0, 0x1800($v1)
    nop
    andi  $v0, $v0, 0x10
    beq   $v0, $zero, 9f
    move  $v0, $zero
    addiu $v0, $zero, 0xFE
    sw    $v0, CD_STATE($s0)
    sb    $zero, 0x1800($v1)
    sb    $a2, 0x1802($v1)
    addiu $v0, $zero, 0x0E
    sb    $v0, 0x1801($v1)
    addiu $v0, $zero, 1
9:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

/* Set mode: a0 = mode. */
    AT 0x14C8
k_cd_setmode:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    move  $s0, $zero
    lw    $v0, CD_STATE($s0)
    ori   $v1, $zero, 0xFFFF
    bne   $v0, $v1, 9f
    move  $v0, $zero
    jal   k_cd_clear_long
    sw    $a0, 24($sp)
    lw    $a0, 24($sp)
    lui   $v1, 0x1F80
    sw    $a0, CD_MODE($s0)
    lbu   $v0, 0x1800($v1)
    nop
    andi  $v0, $v0, 0x10
    beq   $v0, $zero, 9f
    move  $v0, $zero
    sb    $zero, 0x1800($v1)
    sb    $a0, 0x1802($v1)
    addiu $v0, $zero, 0x0E
    sw    $v0, CD_STATE($s0)
    sb    $v0, 0x1801($v1)
    addiu $v0, $zero, 1
9:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

/* Acknowledge every controller interrupt flag. */
    AT 0x153C
k_cd_ack_all:
    lui   $v0, 0x1F80
    addiu $v1, $zero, 1
    sb    $v1, 0x1800($v0)
    addiu $v1, $zero, 0x1F
    sb    $v1, 0x1803($v0)
    move  $v0, $zero
    sw    $zero, 0($v0)
    addiu $v1, $zero, 1
    sw    $v1, 0($v0)
    addiu $v1, $zero, 2
    sw    $v1, 0($v0)
    addiu $v1, $zero, 3
    jr    $ra
    sw    $v1, 0($v0)
/* Enable every controller interrupt source. */
    AT 0x1578
k_cd_enable_all:
    lui   $v0, 0x1F80
    addiu $v1, $zero, 1
    sb    $v1, 0x1800($v0)
    addiu $v1, $zero, 0x1F
    jr    $ra
    sb    $v1, 0x1802($v0)

/* Driver start: v0 = 1 when the drive answered its Init. */
    AT 0x1594
k_cd_init:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    move  $a3, $zero
    sw    $zero, CD_INITRES($a3)
    sw    $zero, CD_RETRY($zero)
    addiu $a0, $zero, 1
    syscall
    lui   $a0, 0xBF80
    addiu $a2, $zero, -5
    addiu $v1, $zero, -9
    lw    $v0, 0x1074($a0)
    nop
    and   $v0, $v0, $a2
    sw    $v0, 0x1074($a0)
    lw    $v0, 0x1074($a0)
    nop
    and   $v0, $v0, $v1
    sw    $v0, 0x1074($a0)
    lw    $v0, 0x1070($a0)
    nop
    and   $v0, $v0, $a2
    sw    $v0, 0x1070($a0)
    lw    $v0, 0x1070($a0)
    nop
    and   $v0, $v0, $v1
    sw    $v0, 0x1070($a0)
    addiu $v0, $zero, 1
    sw    $v0, 0x5ED8($zero)
    sw    $v0, 0x5EDC($zero)
    lui   $a1, 0x1F80
    ori   $v0, $zero, 0x9099
    sw    $v0, 0x10F0($a1)
    lw    $v0, 0x10F4($a1)
    lui   $v1, 0xFF
    ori   $v1, $v1, 0xFFFF
    and   $v0, $v0, $v1
    lui   $v1, 0x8800
    or    $v0, $v0, $v1
    sw    $v0, 0x10F4($a1)
    ori   $v0, $zero, 0xFFFF
    sw    $v0, CD_SAVED($zero)
    addiu $v0, $zero, 0x0CCC
    sw    $v0, CD_STATE($zero)
    jal   k_cd_ack_all
    sw    $zero, CD_ACTIVE($zero)
    jal   k_cd_enable_all
    nop
    lui   $a0, 0xBF80
    lw    $v0, 0x1070($a0)
    addiu $a2, $zero, -5
    and   $v0, $v0, $a2
    sw    $v0, 0x1070($a0)
    lw    $v0, 0x1074($a0)
    nop
    ori   $v0, $v0, 4
    sw    $v0, 0x1074($a0)
    lw    $v0, 0x1074($a0)
    nop
    ori   $v0, $v0, 8
    sw    $v0, 0x1074($a0)
    addiu $a0, $zero, 2
    syscall
    lui   $a1, 0x1F80
    sb    $zero, 0x1800($a1)
    addiu $v0, $zero, 10
    sb    $v0, 0x1801($a1)
    lui   $a0, CD_INIT_TICKS >> 16
    ori   $a0, $a0, CD_INIT_TICKS & 0xFFFF
    jal   k_drive_wait
    addiu $a1, $zero, CD_INITRES
    andi  $v0, $v0, 1               # 1: it completed; 2 (its error) and 0 (no answer): not
    lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

/* Interrupt-to-event dispatcher, the check function of the record at 0x462C
 * (priority 3): every line both enabled and pending, in a fixed order, raises
 * its event (0xF0000000 + class, spec 0x1000); after the delivery the line is
 * acknowledged when its flag word (0x650C + 4 * line) is set. The mask and
 * status are read afresh for every line; a line skipped for not pending
 * enters the next one after its load of s0. Returns 0. */
    .macro IRQ_LINE bit, class, flag, next, skip
    lui   $s0, 0xBF80
    lw    $v0, I_MASK($s0)
    lw    $v1, I_STAT($s0)
    nop
    and   $v0, $v0, $v1
    andi  $v0, $v0, \bit
    beq   $v0, $zero, \skip
    addiu $a1, $zero, 0x1000
    lui   $a0, 0xF000
    jal   k_deliver_event
    addiu $a0, $a0, \class
    move  $v0, $zero
    lw    $v0, \flag($v0)
    nop
    beq   $v0, $zero, \next
    nop
    lw    $v0, I_STAT($s0)
    addiu $v1, $zero, ~\bit
    and   $v0, $v0, $v1
    sw    $v0, I_STAT($s0)
    .endm
    AT 0x16E4
    .globl k_irq_events
k_irq_events:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
1: IRQ_LINE 0x004, 3, 0x6514, 2f, 2f+4   # CD-ROM
2: IRQ_LINE 0x200, 9, 0x6530, 3f, 3f+4   # sound
3: IRQ_LINE 0x002, 2, 0x6510, 4f, 4f+4   # GPU
4: IRQ_LINE 0x400, 10, 0x6534, 5f, 5f+4  # lightpen
5: IRQ_LINE 0x100, 11, 0x652C, 6f, 6f+4  # serial port
6: IRQ_LINE 0x001, 1, 0x650C, 7f, 7f+4   # vertical blank
7: IRQ_LINE 0x010, 5, 0x651C, 8f, 8f+4   # root counter 0
8: IRQ_LINE 0x020, 6, 0x6520, 9f, 9f+4   # root counter 1
9: IRQ_LINE 0x040, 6, 0x6524, 10f, 10f+4  # root counter 2: counter 1's class
10: IRQ_LINE 0x080, 8, 0x6528, 11f, 11f+4  # pads and cards
11: IRQ_LINE 0x008, 4, 0x6518, 12f, 12f  # DMA
12: lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    move  $v0, $zero
    jr    $ra
    addiu $sp, $sp, 24

/* Root-counter interrupt checks (n, I_STAT bit), the check functions of the
 * counter records: a line enabled and pending raises the counter's event
 * (0xF2000000 | n, spec 2) and answers 1; the mask is tested first. */
    .macro RCNT_CHECK bit, n
    lui   $v1, 0xBF80
    lw    $v0, I_MASK($v1)
    nop
    andi  $v0, $v0, \bit
    beq   $v0, $zero, 1f
    nop
    lw    $v0, I_STAT($v1)
    nop
    andi  $v0, $v0, \bit
    .if \n
    beq   $v0, $zero, 1f
    lui   $a0, 0xF200
    addiu $sp, $sp, -24
    addiu $a1, $zero, 2
    sw    $ra, 20($sp)
    jal   k_deliver_event
    ori   $a0, $a0, \n
    .else
    beq   $v0, $zero, 1f
    addiu $a1, $zero, 2
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   k_deliver_event
    lui   $a0, 0xF200
    .endif
    lw    $ra, 20($sp)
    addiu $v0, $zero, 1
    jr    $ra
    addiu $sp, $sp, 24
1:  jr    $ra
    nop
    .endm
    AT 0x1A74
k_rcnt_check3:
    RCNT_CHECK 0x01, 3
    AT 0x1ACC
k_rcnt_check2:
    RCNT_CHECK 0x40, 2
    AT 0x1B24
k_rcnt_check1:
    RCNT_CHECK 0x20, 1
    AT 0x1B7C
k_rcnt_check0:
    RCNT_CHECK 0x10, 0

/* Root-counter acknowledge routines, the action functions of the counter
 * records: with the counter's flag (0x64FC + 4n) set the line is
 * acknowledged and the exception ends here; otherwise the walk goes on. */
    .macro RCNT_ACK bit, n
    lui   $v0, 0
    lw    $v0, (0x64FC + 4 * \n)($v0)
    nop
    beq   $v0, $zero, 1f
    lui   $v0, 0xBF80
    addiu $sp, $sp, -24
    addiu $v1, $zero, ~\bit
    sw    $ra, 20($sp)
    sw    $v1, I_STAT($v0)
    jal   k_exc_return
    nop
1:  jr    $ra
    nop
    .endm
    AT 0x1BD0
k_rcnt_ack3:
    RCNT_ACK 0x01, 3
    AT 0x1C04
k_rcnt_ack2:
    RCNT_ACK 0x40, 2
    AT 0x1C38
k_rcnt_ack1:
    RCNT_ACK 0x20, 1
    AT 0x1C6C
k_rcnt_ack0:
    RCNT_ACK 0x10, 0

/* Default interrupt set-up: clears the eleven line acknowledge flags and
 * installs the dispatcher's record at priority a0. */
    AT 0x1CA0
    .globl k_init_def_int
k_init_def_int:
    lui   $v0, 0
    addiu $v0, $v0, 0x650C
    lui   $v1, 0
    addiu $v1, $v1, 0x6538
1:  sb    $zero, 0($v0)
    addiu $v0, $v0, 1
    bne   $v0, $v1, 1b
    move  $a1, $zero
    j     k_enqueue
    addiu $a1, $a1, 0x462C

/* Set the acknowledge flag of line a0 to a1; v0 = the flags' address. */
    AT 0x1CC8
k_set_irq_ack:
    addiu $v0, $zero, 0x650C
    sll   $a0, $a0, 2
    addu  $a0, $a0, $v0
    jr    $ra
    sw    $a1, 0($a0)

/* Root-counter interrupt set-up: a0 = priority. The counter lines are
 * masked, each counter's acknowledge flag set and its record installed
 * (counters 0 to 3), and the three counters' mode, target and value
 * cleared. */
    AT 0x1CE0
    .globl k_rcnt_setup
k_rcnt_setup:
    addiu $sp, $sp, -40
    lui   $v1, 0xBF80
    sw    $s2, 32($sp)
    sw    $s1, 28($sp)
    sw    $s0, 24($sp)
    sw    $ra, 36($sp)
    lw    $v0, I_MASK($v1)
    addiu $a1, $zero, -0x72         # 0xFFFFFF8E: lines 0, 4, 5 and 6 off
    addiu $s0, $zero, 0x64FC
    and   $v0, $v0, $a1
    move  $a1, $zero
    sw    $v0, I_MASK($v1)
    addiu $a1, $a1, 0x45EC
    addiu $s1, $s0, 16
    addiu $s2, $zero, 1
1:  sw    $s2, 0($s0)
    sw    $a1, 16($sp)
    jal   k_enqueue
    sw    $a0, 40($sp)
    lw    $a1, 16($sp)
    addiu $s0, $s0, 4
    lw    $a0, 40($sp)
    bne   $s0, $s1, 1b
    addiu $a1, $a1, 16
    lui   $v1, 0xBF80
    sh    $zero, 0x1104($v1)
    sh    $zero, 0x1108($v1)
    sh    $zero, 0x1100($v1)
    sh    $zero, 0x1114($v1)
    sh    $zero, 0x1118($v1)
    sh    $zero, 0x1110($v1)
    sh    $zero, 0x1124($v1)
    sh    $zero, 0x1128($v1)
    sh    $zero, 0x1120($v1)
    lw    $ra, 36($sp)
    lw    $s2, 32($sp)
    lw    $s1, 28($sp)
    lw    $s0, 24($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Set root-counter acknowledge flag a0 to a1; v0 = its old value. */
    AT 0x1D84
k_set_rcnt_ack:
    addiu $v0, $zero, 0x64FC
    sll   $a0, $a0, 2
    addu  $a0, $v0, $a0
    lw    $v0, 0($a0)
    jr    $ra
    sw    $a1, 0($a0)

/* Read counter a0 (all 32 bits compared): its value, 0 for 3 and above. */
    AT 0x1DA0
k_rcnt_get:
    sltiu $v1, $a0, 3
    beq   $v1, $zero, 1f
    move  $v0, $zero
    lui   $v0, 0xBF80
    sll   $a0, $a0, 4
    addu  $a0, $v0, $a0
    lhu   $v0, 0x1100($a0)
1:  jr    $ra
    nop

/* Program counter a0 (low 16 bits): a1 target, a2 flags. The mode resets at
 * the target with repeated interrupts (0x48), plus synchronisation for flag
 * 0x10, the other clock source for flag 0x01 and the target interrupt for
 * flag 0x1000. v0 = 1, 0 for counter 3 and above. */
    AT 0x1DC4
k_rcnt_set:
    andi  $a0, $a0, 0xFFFF
    sltiu $v1, $a0, 3
    beq   $v1, $zero, 2f
    move  $v0, $zero
    lui   $v0, 0xBF80
    ori   $v0, $v0, 0x1100
    sll   $a0, $a0, 4
    addu  $a0, $v0, $a0
    andi  $v0, $a2, 0x10
    andi  $v1, $a2, 1
    sltu  $v0, $zero, $v0
    addiu $v0, $v0, 0x48
    sll   $v1, $v1, 8
    andi  $a2, $a2, 0x1000
    sh    $zero, 4($a0)             # the mode cleared first
    or    $v0, $v0, $v1
    sh    $a1, 8($a0)
    beq   $a2, $zero, 1f
    nop
    ori   $v0, $v0, 0x10
1:  sh    $v0, 4($a0)
    addiu $v0, $zero, 1
2:  jr    $ra
    nop

/* Enable counter a0's interrupt line: the bit from the ROM table at
 * 0xBFC0A2CC. v0 = 1 for counters 0 to 2, 0 otherwise (the bit is set all
 * the same). */
    AT 0x1E24
k_rcnt_enable:
    andi  $v0, $a0, 0xFFFF
    lui   $a1, 0xBFC1
    sll   $a0, $v0, 2
    addiu $a1, $a1, -0x5D34         # 0xBFC0A2CC
    lui   $a2, 0xBF80
    addu  $a0, $a0, $a1
    lw    $v1, I_MASK($a2)
    lw    $a0, 0($a0)
    sltiu $v0, $v0, 3
    or    $v1, $v1, $a0
    sw    $v1, I_MASK($a2)
    jr    $ra
    nop

/* Disable counter a0's interrupt line; v0 = 1 whatever the counter. */
    AT 0x1E58
k_rcnt_disable:
    andi  $a0, $a0, 0xFFFF
    lui   $v0, 0xBFC1
    addiu $v0, $v0, -0x5D34
    sll   $a0, $a0, 2
    addu  $a0, $a0, $v0
    lui   $v1, 0xBF80
    lw    $v0, 0($a0)
    lw    $a1, I_MASK($v1)
    nor   $v0, $v0, $zero
    and   $v0, $v0, $a1
    sw    $v0, I_MASK($v1)
    jr    $ra
    addiu $v0, $zero, 1

/* Reset counter a0's value (low 16 bits); v0 = 1, 0 for 3 and above. */
    AT 0x1E8C
k_rcnt_reset:
    andi  $a0, $a0, 0xFFFF
    sltiu $v1, $a0, 3
    beq   $v1, $zero, 1f
    move  $v0, $zero
    lui   $v0, 0xBF80
    sll   $a0, $a0, 4
    addu  $a0, $a0, $v0
    sh    $zero, 0x1100($a0)
    addiu $v0, $zero, 1
1:  jr    $ra
    nop

/* Handler lists: insert record a1 at the head of priority a0. */
    AT 0x1EB8
    .globl k_enqueue
k_enqueue:
    lw    $v1, 0x100($zero)
    sll   $a0, $a0, 3
    addu  $v1, $v1, $a0
    lw    $v0, 0($v1)
    nop
    sw    $v0, 0($a1)
    sw    $a1, 0($v1)
    jr    $ra
    move  $v0, $zero

/* Remove record a1 from priority a0: the record if it was linked, else 0. */
    AT 0x1EDC
k_dequeue:
    lw    $v1, 0x100($zero)
    sll   $a0, $a0, 3
    addu  $v1, $v1, $a0             # v1 = the link that may point at a1
1:  lw    $v0, 0($v1)
    nop
    beq   $v0, $zero, 3f
    nop
    beq   $v0, $a1, 2f
    nop
    b     1b
    move  $v1, $v0
2:  lw    $t0, 0($v0)
    nop
    jr    $ra
    sw    $t0, 0($v1)
3:  jr    $ra
    move  $v0, $zero

/* System-call handler, the check function of the record at 0x463C. */
    AT 0x1F6C
k_syscall:
    lw    $a0, 0x108($zero)
    nop
    lw    $v0, 0($a0)               # the current thread control block
    nop
    lw    $v1, 0x98($v0)            # saved CAUSE
    nop
    andi  $v1, $v1, 0x3C
    beq   $v1, $zero, 9f            # an interrupt: not ours
    nop
    addiu $sp, $sp, -24
    addiu $a1, $zero, 0x20
    bne   $v1, $a1, 8f
    sw    $ra, 20($sp)
    lw    $v1, 0x88($v0)            # resume after the SYSCALL
    nop
    addiu $v1, $v1, 4
    sw    $v1, 0x88($v0)
    lw    $v1, 0x18($v0)            # the code (saved a0)
    nop
    beq   $v1, $zero, 7f            # 0: nothing
    addiu $a1, $zero, 1
    beq   $v1, $a1, 1f
    addiu $a1, $zero, 2
    beq   $v1, $a1, 2f
    addiu $a1, $zero, 3
    beq   $v1, $a1, 3f
    nop
    lui   $a0, 0xF000               # codes above 3: an event
    ori   $a0, $a0, 0x10
    jal   k_deliver_event
    ori   $a1, $zero, 0x4000
    b     7f
    nop
1:  lw    $a0, 0x94($v0)            # 1: interrupts off, v0 = were they on
    nop
    andi  $v1, $a0, 0x404
    xori  $v1, $v1, 0x404
    sltiu $v1, $v1, 1
    sw    $v1, 0x10($v0)
    addiu $v1, $zero, -0x405        # 0xFFFFFBFB
    and   $a0, $a0, $v1
    b     7f
    sw    $a0, 0x94($v0)
2:  lw    $v1, 0x94($v0)            # 2: interrupts on
    nop
    ori   $v1, $v1, 0x404
    b     7f
    sw    $v1, 0x94($v0)
3:  lw    $v1, 0x1C($v0)            # 3: a1 becomes the current thread
    nop
    sw    $v1, 0($a0)
    addiu $v1, $zero, 1
    sw    $v1, 0x10($v0)
7:  jal   k_exc_return
    nop
8:  lui   $a0, 0xF000               # any other exception: an event, then
    ori   $a0, $a0, 0x10            # call-table function 0x40
    jal   k_deliver_event
    ori   $a1, $zero, 0x1000
    addiu $t1, $zero, 0x40
    lw    $ra, 20($sp)
    addiu $t9, $zero, 0xA0
    jr    $t9
    addiu $sp, $sp, 24
9:  jr    $ra
    move  $v0, $zero

/* Install the system-call record at priority a0. */
    AT 0x207C
k_enqueue_syscall:
    addiu $a1, $zero, 0x463C
    j     k_enqueue
    nop

/* Heap allocation: a0 bytes from heap a1 (0: heap 0 at 0x6544, else heap 1
 * at 0x6540). Best fit over an address-ordered free list ending at the
 * marker 0x6538; an exact fit ends the search. v0 = pointer or 0. */
    AT 0x2088
    .globl k_heap_alloc
k_heap_alloc:
    addiu $t2, $zero, 0x6544
    beq   $a1, $zero, 1f
    nop
    addiu $t2, $zero, 0x6540        # t2 = the heap's head word
1:  addiu $a0, $a0, 15
    addiu $t0, $zero, -8
    and   $a0, $a0, $t0             # needed: request + header, rounded to 8
    addiu $t1, $zero, 0x6538
    move  $v0, $zero                # best block
    move  $a2, $t2                  # the link word pointing at the best
    move  $a3, $t2                  # the link word pointing at v1
    lw    $v1, 0($t2)
    nop
    beq   $v1, $zero, 9f            # no heap
    nop
2:  beq   $v1, $t1, 5f              # end of the list
    nop
    lw    $t0, 4($v1)
    nop
    sltu  $t3, $t0, $a0
    bne   $t3, $zero, 4f            # too small
    nop
    beq   $v0, $zero, 3f
    nop
    lw    $t3, 4($v0)
    nop
    sltu  $t3, $t0, $t3
    beq   $t3, $zero, 4f            # not smaller than the best
    nop
3:  move  $v0, $v1
    move  $a2, $a3
    beq   $t0, $a0, 5f              # exact fit: stop looking
    nop
4:  move  $a3, $v1
    lw    $v1, 0($v1)
    b     2b
    nop
5:  beq   $v0, $zero, 9f
    nop
    lw    $t0, 4($v0)
    lw    $t3, 0($v0)               # the best block's link
    beq   $t0, $a0, 6f
    nop
    addu  $v1, $v0, $a0             # split: the rest stays in the list
    subu  $t0, $t0, $a0
    sw    $t3, 0($v1)
    sw    $t0, 4($v1)
    move  $t3, $v1
6:  sw    $t3, 0($a2)
    sw    $a0, 4($v0)
    jr    $ra
    addiu $v0, $v0, 8
9:  jr    $ra
    move  $v0, $zero

/* Heap release: a0 pointer, a1 heap. The block goes back into the list in
 * address order and merges with the free blocks it touches. */
    AT 0x21B0
    .globl k_heap_free
k_heap_free:
    beq   $a0, $zero, 9f
    addiu $t2, $zero, 0x6544
    beq   $a1, $zero, 1f
    nop
    addiu $t2, $zero, 0x6540
1:  addiu $a0, $a0, -8              # the block
    addiu $t1, $zero, 0x6538
    lw    $v1, 0($t2)
    nop
    beq   $v1, $zero, 9f            # no heap
    move  $a3, $t2                  # link word before the insertion point
    move  $a2, $zero                # the free block before (0: none)
2:  beq   $v1, $t1, 3f
    nop
    sltu  $t0, $a0, $v1
    bne   $t0, $zero, 3f
    nop
    beq   $a0, $v1, 9f              # already free: nothing to do
    nop
    move  $a2, $v1
    move  $a3, $v1
    lw    $v1, 0($v1)
    b     2b
    nop
3:  sw    $v1, 0($a0)               # link it in before v1
    sw    $a0, 0($a3)
    lw    $t0, 4($a0)
    beq   $v1, $t1, 4f
    addu  $t3, $a0, $t0
    bne   $t3, $v1, 4f              # touches the next block: merge
    nop
    lw    $t3, 4($v1)
    lw    $t4, 0($v1)
    addu  $t0, $t0, $t3
    sw    $t0, 4($a0)
    sw    $t4, 0($a0)
4:  beq   $a2, $zero, 9f
    nop
    lw    $t3, 4($a2)
    nop
    addu  $t4, $a2, $t3
    bne   $t4, $a0, 9f              # touches the block before: merge
    nop
    lw    $t0, 4($a0)
    lw    $t4, 0($a0)
    addu  $t3, $t3, $t0
    sw    $t3, 4($a2)
    sw    $t4, 0($a2)
9:  jr    $ra
    nop

/* The BIOS's waits for the drive, counted in the console's time: until the
 * word at a1 is nonzero (v0 = that word) or a0 cycles of the system clock
 * have passed (v0 = 0); a1 = 0 waits the whole time. The time comes from the
 * runtime's clock word (0x1F802090: the low 32 bits of the system clock
 * since power-on), which nothing a program sets can stop, reset or slow.
 * The root counters are the program's: counter 0 reset at a small target
 * would stop such a wait, one on the dot clock would stretch it. A wait
 * counted in passes of its loop would end early on a guest CPU run faster
 * than the console's (the guest cycle scale), before the drive has answered.
 * The time since the start is a difference modulo 2^32, so the word's wrap
 * changes nothing. The word at a1 is read afresh on each pass: the
 * interrupt check at the backward branch is where the drive's answer sets
 * it. Leaf; uses t0 to t2. */
    AT 0x2278
    .globl k_drive_wait
k_drive_wait:
    lui   $t0, 0xBF80
    lw    $t1, SYSTEM_CLOCK($t0)
1:  beq   $a1, $zero, 2f
    move  $v0, $zero
    lw    $v0, 0($a1)
    nop
    bne   $v0, $zero, 9f
    nop
2:  lw    $t2, SYSTEM_CLOCK($t0)
    nop
    subu  $t2, $t2, $t1
    sltu  $t2, $t2, $a0
    bne   $t2, $zero, 1b
    nop
    move  $v0, $zero
9:  jr    $ra
    nop

/* Heap resize: a0 pointer, a1 new size, a2 heap. A null pointer allocates;
 * a size of 0 releases (v0 = 0). Otherwise the block keeps its place when
 * it can: a size that rounds to the block's own leaves it as it is, a
 * smaller one frees the tail (merged with a free block right behind it), a
 * larger one takes what it needs of a free block that starts at the block's
 * end. Only when that block is missing or too small does it move: a new
 * block gets the contents and the old one is released. v0 = the pointer, or
 * 0 when no block fits (the old one is kept). */
    AT 0x2308
    .globl k_heap_resize
k_heap_resize:
    move  $a3, $a1                  # a3 = the new size
    bne   $a0, $zero, 1f
    move  $a1, $a2                  # a1 = the heap
    j     k_heap_alloc
    move  $a0, $a3
1:  addiu $sp, $sp, -32
    bne   $a3, $zero, 2f
    sw    $ra, 28($sp)
    jal   k_heap_free
    nop
    b     9f
    move  $v0, $zero
2:  addiu $t5, $a3, 15
    addiu $t0, $zero, -8
    and   $t5, $t5, $t0             # t5 = the block size needed
    lw    $t3, -4($a0)              # t3 = the block's size now
    addiu $t4, $a0, -8              # t4 = the block
    beq   $t5, $t3, 8f
    addiu $t6, $zero, 0x6544
    beq   $a1, $zero, 3f
    addiu $t7, $zero, 0x6538        # the end marker
    addiu $t6, $zero, 0x6540
3:  lw    $t0, 0($t6)               # t6: the link word in front of t0
    nop
    beq   $t0, $t7, 4f              # t0: the first free block after the block
    nop
    beq   $t0, $zero, 4f
    sltu  $t1, $t4, $t0
    bne   $t1, $zero, 4f
    nop
    b     3b
    move  $t6, $t0
4:  addu  $t2, $t4, $t3             # t2 = the block's end
    sltu  $t1, $t5, $t3
    beq   $t1, $zero, 5f
    addu  $t1, $t4, $t5             # t1 = where the block now ends
    subu  $t8, $t3, $t5             # smaller: the tail becomes free
    beq   $t0, $t7, 41f
    nop
    bne   $t2, $t0, 41f
    nop
    lw    $t9, 4($t0)               # merged with the free block behind
    lw    $t0, 0($t0)
    addu  $t8, $t8, $t9
41: sw    $t0, 0($t1)
    sw    $t8, 4($t1)
    b     7f
    sw    $t1, 0($t6)
5:  beq   $t0, $t7, 6f              # larger: the free block behind it?
    nop
    bne   $t2, $t0, 6f
    subu  $t8, $t5, $t3             # t8 = the growth
    lw    $t9, 4($t0)
    nop
    sltu  $v1, $t9, $t8
    bne   $v1, $zero, 6f
    lw    $v1, 0($t0)
    bne   $t9, $t8, 51f
    subu  $t9, $t9, $t8
    b     7f
    sw    $v1, 0($t6)               # taken whole
51: sw    $v1, 0($t1)               # the rest stays free behind the block
    sw    $t9, 4($t1)
    b     7f
    sw    $t1, 0($t6)
6:  sw    $a0, 16($sp)              # the block moves
    sw    $a1, 20($sp)
    sw    $t3, 24($sp)
    jal   k_heap_alloc
    move  $a0, $a3
    beq   $v0, $zero, 9f
    lw    $a0, 16($sp)
    lw    $t3, 24($sp)
    move  $t0, $zero
    addiu $t3, $t3, -8
61: beq   $t0, $t3, 62f             # the contents, word by word
    addu  $t1, $a0, $t0
    lw    $t2, 0($t1)
    addu  $t1, $v0, $t0
    sw    $t2, 0($t1)
    b     61b
    addiu $t0, $t0, 4
62: sw    $v0, 16($sp)
    jal   k_heap_free
    lw    $a1, 20($sp)
    b     9f
    lw    $v0, 16($sp)
7:  sw    $t5, -4($a0)
8:  move  $v0, $a0
9:  lw    $ra, 28($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 32

/* Heap 0 entries of the A-function table. */
    AT 0x2580
k_malloc:
    j     k_heap_alloc
    move  $a1, $zero
k_free:
    j     k_heap_free
    move  $a1, $zero
k_realloc:
    j     k_heap_resize
    move  $a2, $zero

/* Set up heap a0 (start) / a1 (length): one free block. */
    .macro HEAP_INIT head
    addiu $v1, $zero, -8
    addiu $a0, $a0, 7
    and   $a0, $a0, $v1
    sw    $a0, \head($zero)
    addiu $a1, $a1, -1
    and   $a1, $a1, $v1
    addiu $v0, $zero, 0x6538
    sw    $v0, 0($a0)
    jr    $ra
    sw    $a1, 4($a0)
    .endm
    AT 0x2598
k_heap0_init:
    HEAP_INIT 0x6544
    AT 0x25C8
k_malloc2:
    j     k_heap_alloc
    move  $a1, $zero
k_free2:
    j     k_heap_free
    move  $a1, $zero
k_realloc2:
    j     k_heap_resize
    move  $a2, $zero
    AT 0x25E0
k_heap1_init:
    HEAP_INIT 0x6540

/* Event delivery: a0 class, a1 spec. Every enabled record of that class
 * and spec either runs its function (mode 0x1000) or is marked as occurred
 * (mode 0x2000). */
    AT 0x2610
    .globl k_deliver_event
k_deliver_event:
    j     k_deliver_body
    nop

/* Put the delivered records of class a0 and spec a1 that delivery marks
 * (mode 0x2000) back to waiting; records of other modes stay delivered. */
    AT 0x26E4
k_undeliver_event:
    lw    $v0, 0x120($zero)
    lw    $v1, 0x124($zero)
    nop
    addu  $v1, $v1, $v0
1:  sltu  $t0, $v0, $v1
    beq   $t0, $zero, 9f
    nop
    lw    $t0, 4($v0)
    lw    $t1, 0($v0)
    lw    $t2, 8($v0)
    addiu $t3, $zero, 0x4000
    bne   $t0, $t3, 8f
    nop
    bne   $t1, $a0, 8f
    nop
    bne   $t2, $a1, 8f
    lw    $t0, 12($v0)              # only records that delivery marks
    addiu $t3, $zero, 0x2000
    bne   $t0, $t3, 8f
    nop
    sw    $t3, 4($v0)
8:  b     1b
    addiu $v0, $v0, 28
9:  jr    $ra
    nop

/* Zero-filled array from heap 0: a0 count, a1 size. */
    AT 0x275C
k_calloc:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    mult  $a0, $a1
    mflo  $a0
    jal   k_malloc
    sw    $a0, 16($sp)
    lw    $ra, 20($sp)
    lw    $a2, 16($sp)
    beq   $v0, $zero, 1f
    addiu $sp, $sp, 24
    move  $a0, $v0
    j     k_fill
    move  $a1, $zero
1:  jr    $ra
    nop

/* Exception entry. */
    AT 0x279C
k_read_cause_epc:
    mfc0  $v0, $13
    mfc0  $v1, $14
    jr    $ra
    nop
    AT 0x27AC
    .globl k_exception
k_exception:
    nop
    nop
    nop                             # 0x27B4: the patchable start
    nop
    addiu $k0, $zero, 0x100
    lw    $k0, 8($k0)
    nop
    lw    $k0, 0($k0)
    nop
    addi  $k0, $k0, 8
    sw    $at, 4($k0)
    sw    $v0, 8($k0)
    sw    $v1, 12($k0)
    sw    $ra, 124($k0)
    jal   k_read_cause_epc          # 0x27E4
    nop
    andi  $v0, $v0, 0x3C
    bne   $v0, $zero, k_exc_save_pc
    nop
    lw    $v0, 0($v1)               # an interrupt on a GTE command: skip it
    nop
    srl   $v0, $v0, 24
    andi  $v0, $v0, 0xFE
    addiu $at, $zero, 0x4A
    bne   $v0, $at, k_exc_save_pc
k_exc_slot:                         # 0x2810
    nop
    addi  $v1, $v1, 4
k_exc_save_pc:                      # 0x2818
    sw    $v1, 0x80($k0)
    nop                             # 0x281C: the second patchable range
    nop
    nop
    nop
    .rept 12
    nop
    .endr
    sw    $a0, 0x10($k0)
    sw    $a1, 0x14($k0)
    sw    $a2, 0x18($k0)
    sw    $a3, 0x1C($k0)
    mfc0  $a0, $12
    nop
    sw    $a0, 0x8C($k0)
    mfc0  $a1, $13
    nop
    sw    $a1, 0x90($k0)
    sw    $k1, 0x6C($k0)
    sw    $s0, 0x40($k0)
    sw    $s1, 0x44($k0)
    sw    $s2, 0x48($k0)
    sw    $s3, 0x4C($k0)
    sw    $s4, 0x50($k0)
    sw    $s5, 0x54($k0)
    sw    $s6, 0x58($k0)
    sw    $s7, 0x5C($k0)
    sw    $t0, 0x20($k0)
    sw    $t1, 0x24($k0)
    sw    $t2, 0x28($k0)
    sw    $t3, 0x2C($k0)
    sw    $t4, 0x30($k0)
    sw    $t5, 0x34($k0)
    sw    $t6, 0x38($k0)
    sw    $t7, 0x3C($k0)
    sw    $t8, 0x60($k0)
    sw    $t9, 0x64($k0)
    sw    $gp, 0x70($k0)
    sw    $sp, 0x74($k0)
    sw    $fp, 0x78($k0)
    mfhi  $a0
    nop
    sw    $a0, 0x84($k0)
    mflo  $a0
    nop
    sw    $a0, 0x88($k0)
    move  $sp, $zero
    addiu $s3, $zero, 0x100
    lw    $sp, 0x4B84($sp)
    lw    $s3, 0($s3)
    lui   $gp, 0
    move  $gp, $zero
    move  $fp, $sp
    addi  $s4, $s3, 0x20
1:  lw    $s6, 0($s3)               # each priority's list
    nop
    beq   $s6, $zero, 4f
    nop
2:  lw    $s1, 8($s6)               # check function
    lw    $s0, 4($s6)               # action function
    beq   $s1, $zero, 3f
    nop
    jalr  $s1
    nop
    beq   $v0, $zero, 3f
    nop
    beq   $s0, $zero, 3f
    move  $a0, $v0
    jalr  $s0
    nop
3:  lw    $s6, 0($s6)
    nop
    bne   $s6, $zero, 2b
    nop
4:  addi  $s3, $s3, 8
    bne   $s3, $s4, 1b
k_exc_leave:                        # 0x296C: no handler ended it
    nop
    addiu $k0, $zero, 0x100
    lw    $k0, 8($k0)
    move  $a0, $zero
    lw    $k0, 0($k0)
    addiu $a0, $zero, 0x4BF8
    lw    $a0, 0($a0)
    addiu $a1, $zero, 1
    addi  $k0, $k0, 8
    lw    $ra, 0($a0)
    lw    $gp, 44($a0)
    lw    $sp, 4($a0)
    lw    $fp, 8($a0)
    lw    $s0, 12($a0)
    lw    $s1, 16($a0)
    lw    $s2, 20($a0)
    lw    $s3, 24($a0)
    lw    $s4, 28($a0)
    lw    $s5, 32($a0)
    lw    $s6, 36($a0)
    lw    $s7, 40($a0)
    move  $v0, $a1
    jr    $ra
    nop

/* Exception return: the current thread's registers from its control block,
 * then its saved pc with rfe. */
    AT 0x29CC
    .globl k_exc_return
k_exc_return:
    addiu $k1, $zero, 0x100
    lw    $k1, 8($k1)
    nop
    lw    $k1, 0($k1)
    nop
    lw    $v0, 0x90($k1)
    addiu $k1, $k1, 8
    mtlo  $v0
    lw    $v1, 0x84($k1)
    lw    $k0, 0x80($k1)
    mthi  $v1
    lw    $a1, 0x8C($k1)
    lw    $at, 4($k1)
    mtc0  $a1, $12
    lw    $v0, 0x08($k1)
    lw    $v1, 0x0C($k1)
    lw    $a0, 0x10($k1)
    lw    $a1, 0x14($k1)
    lw    $a2, 0x18($k1)
    lw    $a3, 0x1C($k1)
    lw    $t0, 0x20($k1)
    lw    $t1, 0x24($k1)
    lw    $t2, 0x28($k1)
    lw    $t3, 0x2C($k1)
    lw    $t4, 0x30($k1)
    lw    $t5, 0x34($k1)
    lw    $t6, 0x38($k1)
    lw    $t7, 0x3C($k1)
    lw    $s0, 0x40($k1)
    lw    $s1, 0x44($k1)
    lw    $s2, 0x48($k1)
    lw    $s3, 0x4C($k1)
    lw    $s4, 0x50($k1)
    lw    $s5, 0x54($k1)
    lw    $s6, 0x58($k1)
    lw    $s7, 0x5C($k1)
    lw    $t8, 0x60($k1)
    lw    $t9, 0x64($k1)
    lw    $gp, 0x70($k1)
    lw    $sp, 0x74($k1)
    lw    $fp, 0x78($k1)
    lw    $ra, 0x7C($k1)
    lw    $k1, 0x6C($k1)
    jr    $k0
    rfe

/* Call-table dispatchers: t1 = function number. */
    .macro DISPATCH base, marker
    lui   $t0, 0
    addiu $t0, $t0, \base
    sll   $t2, $t1, 2
    add   $t2, $t2, $t0
    lw    $t2, 0($t2)
    addiu $t0, $zero, \marker
    jr    $t2
    nop
    .endm
    AT 0x2A80
k_dispatch_a:
    DISPATCH 0x200, 0xA0
    AT 0x2AA0
k_dispatch_b:
    DISPATCH 0x49CC, 0xB0
    AT 0x2AC0
k_dispatch_c:
    DISPATCH 0x494C, 0xC0
    AT 0x2AE0
k_dispatch_d:
    addiu $t0, $zero, 0x4B7C
    sll   $t2, $t1, 2
    add   $t2, $t2, $t0
    lw    $t2, 0($t2)
    nop
    jr    $t2
    nop
/* A table entry without a function: report and stop. */
    AT 0x2AFC
    .globl k_missing
k_missing:
    lui   $v0, 0xBFC0
    addiu $v0, $v0, 0x5C8C
    move  $a0, $t0
    move  $a1, $t1
    jr    $v0
    move  $a2, $ra
    AT 0x2B14
k_call_a3f:
    addiu $t2, $zero, 0xA0
    jr    $t2
    addiu $t1, $zero, 0x3F
    AT 0x2B20
k_delay:
    sw    $a0, 0($sp)
1:  lw    $v0, 0($sp)
    lw    $v1, 0($sp)
    nop
    addiu $v1, $v1, -1
    bne   $v0, $zero, 1b
    sw    $v1, 0($sp)
    jr    $ra
    nop

/* Kernel memory (heap 1) for the B-function table. */
    AT 0x2B5C
k_kalloc:
    j     k_heap_alloc
    addiu $a1, $zero, 1
k_kfree:
    j     k_heap_free
    addiu $a1, $zero, 1


/* The body of the event delivery. */
    AT 0x2B7C
k_deliver_body:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sw    $s0, 24($sp)
    sw    $s1, 20($sp)
    sw    $s2, 16($sp)
    sw    $s3, 12($sp)
    move  $s2, $a0
    move  $s3, $a1
    lw    $s0, 0x120($zero)
    lw    $s1, 0x124($zero)
    nop
    addu  $s1, $s1, $s0
1:  sltu  $t0, $s0, $s1
    beq   $t0, $zero, 9f
    nop
    lw    $t0, 4($s0)
    nop
    addiu $t1, $zero, 0x2000
    bne   $t0, $t1, 8f
    nop
    lw    $t0, 0($s0)
    nop
    bne   $t0, $s2, 8f
    nop
    lw    $t0, 8($s0)
    nop
    bne   $t0, $s3, 8f
    nop
    lw    $t0, 12($s0)
    nop
    addiu $t1, $zero, 0x2000
    bne   $t0, $t1, 2f
    nop
    addiu $t0, $zero, 0x4000        # marked: a test or wait takes it
    b     8f
    sw    $t0, 4($s0)
2:  addiu $t1, $zero, 0x1000
    bne   $t0, $t1, 8f
    nop
    lw    $t0, 16($s0)
    nop
    beq   $t0, $zero, 8f
    nop
    jalr  $t0
    nop
8:  b     1b
    addiu $s0, $s0, 28
9:  lw    $ra, 28($sp)
    lw    $s0, 24($sp)
    lw    $s1, 20($sp)
    lw    $s2, 16($sp)
    lw    $s3, 12($sp)
    jr    $ra
    addiu $sp, $sp, 32


/* The serial console's input ring (a0: flags word, read pointer +4, write
 * pointer +8, 256 bytes from +12); empty when the pointers are equal. */
/* Put a received character (low byte of a1) in; a full ring, or one without
 * a buffer (pointers 0 before the console is opened), drops it. */
    AT 0x2C54
k_tty_put:
    lw    $t0, 8($a0)               # write pointer
    addiu $t2, $a0, 12              # buffer
    addiu $t3, $a0, 268             # its end
    sltu  $t5, $t0, $t2
    bne   $t5, $zero, 2f
    sltu  $t5, $t0, $t3
    beq   $t5, $zero, 2f
    addiu $t1, $t0, 1
    bne   $t1, $t3, 1f
    nop
    move  $t1, $t2                  # wrap round
1:  lw    $t4, 4($a0)               # read pointer
    nop
    beq   $t1, $t4, 2f              # full
    nop
    sb    $a1, 0($t0)
    sw    $t1, 8($a0)
2:  jr    $ra
    nop
/* Take the next character out: v0 = the byte, or -1 when the ring is empty. */
k_tty_get:
    lw    $t0, 4($a0)               # read pointer
    lw    $t1, 8($a0)               # write pointer
    addiu $t3, $a0, 268
    beq   $t0, $t1, 2f
    addiu $v0, $zero, -1
    lbu   $v0, 0($t0)
    addiu $t0, $t0, 1
    bne   $t0, $t3, 1f
    nop
    addiu $t0, $a0, 12              # wrap round
1:  sw    $t0, 4($a0)
2:  jr    $ra
    nop
/* A transfer the console does not serve: the report text (a0) goes to the
 * console, and the transfer fails with -1. */
k_tty_abort:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    addiu $t2, $zero, 0xA0
    jalr  $t2
    addiu $t1, $zero, 0x3F
    lw    $ra, 20($sp)
    addiu $v0, $zero, -1
    jr    $ra
    addiu $sp, $sp, 24

    AT 0x2D00
k_text_end:                         /* the serial port service follows */
#include "kernel_sio.S"

/* Handler records (next, action, check): the root counters 0 to 3, the
 * interrupt-to-event dispatcher, and the system-call handler. */
    AT 0x45EC
    .word 0, k_rcnt_ack0, k_rcnt_check0, 0
    .word 0, k_rcnt_ack1, k_rcnt_check1, 0
    .word 0, k_rcnt_ack2, k_rcnt_check2, 0
    .word 0, k_rcnt_ack3, k_rcnt_check3, 0
    AT 0x462C
    .word 0, 0, k_irq_events, 0
    AT 0x463C
    .word 0, 0, k_syscall, 0

/* The call tables: the routines call_slots.txt names (symbols A_<n>, B_<n>
 * and C_<n>, n decimal); every other entry reports a missing function. */
    .include "call_slots.inc"

    .altmacro
    .macro TENTRY prefix, i
    .ifdef \prefix\i
    .word \prefix\i
    .else
    .word k_missing
    .endif
    .endm
    .macro TABLE prefix, count
    .set ti, 0
    .rept \count
    TENTRY \prefix, %ti
    .set ti, ti + 1
    .endr
    .endm

    AT 0x464C
a_table:                            /* initial A-function table */
    TABLE A_, 192
    AT 0x494C
c_table:
    TABLE C_, 32
    AT 0x49CC
b_table:
    TABLE B_, 96                    /* up to 0x5F: the pad and card calls */
    .noaltmacro

/* Default exit context: the exception return on the exception stack. */
    AT 0x4B4C
    .word k_exc_return, 0x80007000, 0x80007000
    .word 0, 0, 0, 0, 0, 0, 0, 0, 0
/* Fourth table: the dispatchers' own entries. */
    AT 0x4B7C
    .word k_missing, k_missing
    AT 0x4B84
    .word 0x80007000                /* exception stack */
    AT 0x4B88
    .word 0x4BF0                    /* the error word */
    AT 0x4BA0
k_end:
