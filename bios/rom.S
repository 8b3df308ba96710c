/* ZazeRAZI ROM code: runs in place from 0xBFC00000. Each routine starts at
 * the address its callers, the call tables and the kernel know; the gaps
 * between routines are zero words. Loads are followed by a word that does
 * not use the loaded register, and no call's delay slot writes ra. */
    .set noreorder
    .set noat
    .section .rom, "ax"

    /* The next routine or datum starts at addr; the assembler refuses a
     * routine that runs into the next one. */
    .macro AT addr
    .org (\addr - 0xBFC00000)
    .endm
    /* POST display byte (expansion region 2) */
    .macro POST n
    lui   $v0, 0xBF80
    addiu $v1, $zero, \n
    sb    $v1, 0x2041($v0)
    .endm
    /* reg = the address of a ROM symbol */
    .macro LA_ROM_ANY reg, sym
    lui   \reg, %hi(\sym)
    addiu \reg, \reg, %lo(\sym)
    .endm
    /* a0 = an address in the ROM's upper 64 KiB */
    .macro LA_ROM reg, addr
    lui   \reg, 0xBFC1
    addiu \reg, \reg, (\addr - 0xBFC10000)
    .endm

/* ---- Reset vector ---- */
    AT 0xBFC00000
    .globl rom_reset
rom_reset:
    lui   $t0, 0x0013
    ori   $t0, $t0, 0x243F
    lui   $at, 0x1F80
    sw    $t0, 0x1010($at)          # ROM delay/size
    nop
    addiu $t0, $zero, 0xB88
    lui   $at, 0x1F80
    sw    $t0, 0x1060($at)          # RAM size
    .rept 20
    nop
    .endr
    j     rom_boot_entry
    nop
    AT 0xBFC00078
    .word 0, 0
rom_init_list:                      # 0xBFC00080: the start-up's initialisation list
    .word 0

/* ---- Exit: exit handlers, finalisers, then the halt ---- */
    AT 0xBFC00084
rom_exit:
    addiu $sp, $sp, -40
    sw    $s0, 20($sp)
    sw    $s1, 24($sp)
    sw    $s2, 28($sp)
    sw    $s3, 32($sp)
    sw    $ra, 36($sp)
    sw    $a0, 40($sp)
    move  $s0, $zero
    lui   $s1, 1
    addiu $s1, $s1, -0x4F2C         # 0xB0D4 routines
    lui   $s2, 1
    addiu $s2, $s2, -0x4FAC         # 0xB054 arguments
    lui   $s3, 1
1:  lbu   $v0, -0x4EAC($s3)         # 0xB154 count
    nop
    sltu  $v0, $s0, $v0
    beq   $v0, $zero, 2f
    sll   $v1, $s0, 2
    addu  $t0, $s1, $v1
    lw    $t0, 0($t0)
    addu  $t1, $s2, $v1
    lw    $a0, 0($t1)
    nop
    jalr  $t0
    addiu $s0, $s0, 1
    b     1b
    andi  $s0, $s0, 0xFF
2:  lui   $s1, 0xBFC0
    addiu $s1, $s1, 0x84            # the finaliser table: empty
    lui   $s0, 0xBFC0
    addiu $s0, $s0, 0x84
    subu  $s0, $s0, $s1
    sra   $s0, $s0, 2
    addiu $s0, $s0, -1
3:  bltz  $s0, 5f
    sll   $v0, $s0, 2
    addu  $v0, $s1, $v0
    lw    $v0, 0($v0)
    nop
    beq   $v0, $zero, 4f
    nop
    jalr  $v0
    nop
4:  b     3b
    addiu $s0, $s0, -1
5:  lw    $a0, 40($sp)
    jal   rom_halt
    nop

/* ---- Main routine of the ROM program ---- */
    AT 0xBFC00144
rom_main:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    addiu $v0, $zero, 0x60
    addiu $v1, $zero, 0xFF
    sw    $v1, 8($v0)               # 0x68 = 0xFF
    sw    $zero, 4($v0)             # 0x64 = 0
    lui   $s0, 0xBF80
    addiu $v0, $zero, 0x0F
    sb    $v0, 0x2041($s0)          # POST 0x0F
    nop
    jal   rom_spu_mute              # returns to 0xBFC00178
    nop
    jal   rom_expansion_early       # returns to 0xBFC00180
    nop
    addiu $v0, $zero, 0x0E
    sb    $v0, 0x2041($s0)          # POST 0x0E
    jal   rom_nothing               # returns to 0xBFC00190
    nop
    move  $v0, $zero
    jal   rom_boot_paths
    sw    $zero, 0x4C68($zero)
rom_error_word:                     # 0xBFC0019C
    move  $v0, $zero
    lw    $v0, 0x4B88($v0)
    jr    $ra
    sw    $zero, 0($v0)

/* ---- Boot entry: memory controller, kernel copy, kernel data clear ---- */
    AT 0xBFC001AC
rom_boot_entry:
    lui   $t0, 0x0003
    ori   $t0, $t0, 0x1125
    lui   $at, 0x1F80
    sw    $t0, 0x1020($at)          # common delay
    lui   $t0, 0x1F00
    lui   $at, 0x1F80
    sw    $t0, 0x1000($at)          # expansion 1 base
    lui   $t0, 0x1F80
    ori   $t0, $t0, 0x2000
    lui   $at, 0x1F80
    sw    $t0, 0x1004($at)          # expansion 2 base
    lui   $t0, 0x0013
    ori   $t0, $t0, 0x243F
    lui   $at, 0x1F80
    sw    $t0, 0x1008($at)          # expansion 1 delay/size
    lui   $t0, 0x2009
    ori   $t0, $t0, 0x31E1
    lui   $at, 0x1F80
    sw    $t0, 0x1014($at)          # SPU delay/size
    lui   $t0, 0x0002
    ori   $t0, $t0, 0x0843
    lui   $at, 0x1F80
    sw    $t0, 0x1018($at)          # CD-ROM delay/size
    addiu $t0, $zero, 0x3022
    lui   $at, 0x1F80
    sw    $t0, 0x100C($at)          # expansion 3 delay/size
    lui   $t0, 0x0008
    ori   $t0, $t0, 0x0777
    lui   $at, 0x1F80
    sw    $t0, 0x101C($at)          # expansion 2 delay/size
    move  $at, $zero                # 0xBFC00224: every register to 0
    move  $v0, $zero
    move  $v1, $zero
    move  $a0, $zero
    move  $a1, $zero
    move  $a2, $zero
    move  $a3, $zero
    move  $t0, $zero
    move  $t1, $zero
    move  $t2, $zero
    move  $t3, $zero
    move  $t4, $zero
    move  $t5, $zero
    move  $t6, $zero
    move  $t7, $zero
    move  $s0, $zero
    move  $s1, $zero
    move  $s2, $zero
    move  $s3, $zero
    move  $s4, $zero
    move  $s5, $zero
    move  $s6, $zero
    move  $s7, $zero
    move  $t8, $zero
    move  $t9, $zero
    move  $k0, $zero
    move  $k1, $zero
    move  $gp, $zero
    move  $sp, $zero
    move  $fp, $zero
    move  $ra, $zero
    jal   rom_icache_flush          # returns to 0xBFC002A8
    nop
    mtc0  $zero, $7
    nop
    mtc0  $zero, $3
    nop
    mtc0  $zero, $5
    nop
    mtc0  $zero, $6
    nop
    mtc0  $zero, $9
    nop
    mtc0  $zero, $11
    nop
    mtc0  $zero, $12
    nop
    mtc0  $zero, $13
    nop
    lui   $t0, 0x4000
    mtc0  $t0, $12                  # COP2 usable, exception vectors in RAM
    nop
    addiu $t0, $zero, 0x500         # the kernel image to RAM 0x500
    addiu $t1, $zero, 0x4BA0
    lui   $t2, 0xBFC2
    addiu $t2, $t2, -0x1B2C         # 0xBFC1E4D4
    beq   $t0, $t1, 2f
    nop
1:  lw    $t3, 0($t2)
    nop
    sw    $t3, 0($t0)
    addiu $t0, $t0, 4
    addiu $t2, $t2, 4
    bne   $t0, $t1, 1b
    nop
2:  addiu $t0, $zero, 0x4BA0        # the kernel data area to 0
    lui   $t1, 1
    addiu $t1, $t1, -0x4EA4         # 0xB15C
    beq   $t0, $t1, 4f
    nop
3:  sw    $zero, 0($t0)
    addiu $t0, $t0, 4
    bne   $t0, $t1, 3b
    nop
4:  lui   $sp, 0x8020
    addiu $sp, $sp, -0x100
    move  $fp, $sp
    addiu $t0, $zero, 0xB88
    lui   $at, 0x1F80
    sw    $t0, 0x1060($at)          # RAM size again
    addiu $t0, $zero, 2
    sw    $t0, 0x60($zero)
    AT 0xBFC00378
    jal   rom_startup               # not expected back
    nop
    lui   $t0, 0x1F80
    ori   $t0, $t0, 0x2080
    addiu $t1, $zero, 0x0A
    sb    $t1, 0($t0)
    sb    $t1, 1($t0)
5:  b     5b
    nop

#include "rom_card_core.S"
#include "rom_card_done.S"

/* ---- Fatal stops: print, write the halt byte, spin ---- */
    AT 0xBFC0153C
rom_stop_a:
    lui   $a0, 0xBFC1
    lui   $a1, 0xBFC1
    addiu $a1, $a1, (0xBFC09620 - 0xBFC10000)
    addiu $a2, $zero, 5
    jal   rom_dprintf
    addiu $a0, $a0, (0xBFC09638 - 0xBFC10000)
    lui   $a0, 0xBFC1
    jal   rom_dprintf
    addiu $a0, $a0, (0xBFC09670 - 0xBFC10000)
    lui   $v0, 0x1F80
    sb    $zero, 0x2081($v0)
1:  j     1b
    nop
#include "rom_card_forward.S"
#include "rom_card_files_a.S"
    .macro STOP_WITH_RA text
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    move  $a2, $ra
    LA_ROM $a0, 0xBFC09690
    LA_ROM $a1, \text
    jal   rom_dprintf
    nop
    lui   $a0, 0xBFC1
    jal   rom_dprintf
    addiu $a0, $a0, (0xBFC09670 - 0xBFC10000)
    lui   $v0, 0x1F80
    sb    $zero, 0x2081($v0)
1:  j     1b                        # the loop at entry + 0x38
    nop
    .endm
    AT 0xBFC01A44
rom_stop_exception:
    STOP_WITH_RA 0xBFC09684
#include "rom_card_files_b.S"
    AT 0xBFC02554
rom_stop_b:
    STOP_WITH_RA 0xBFC096C8
#include "rom_card_files_c.S"

/* ---- CD-ROM file system ----
 * Kernel calls through 0xA0/0xB0 with the number in t1. */
    .macro ACALL n
    addiu $t1, $zero, \n
    addiu $v0, $zero, 0xA0
    jalr  $v0
    .endm
    .macro BCALL n
    addiu $t1, $zero, \n
    addiu $v0, $zero, 0xB0
    jalr  $v0
    .endm
    /* v0 = B(0x0B) on the event handle stored at word addr */
    .macro TEST_EVENT addr
    lw    $a0, \addr($zero)
    BCALL 0x0B
    nop
    .endm
    /* system error 0x44 with code n */
    .macro SYSERR n
    addiu $a0, $zero, 0x44
    addiu $a1, $zero, \n
    ACALL 0xA1
    nop
    .endm

/* Teardown of the CD-ROM events. */
    AT 0xBFC02DEC
rom_cd_events_close:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    addiu $a0, $zero, 1             # critical section
    syscall
    addiu $s0, $zero, 0x4BE4
1:  lw    $a0, 0($s0)
    BCALL 0x09
    nop
    addiu $t0, $zero, 0x4BD4
    bne   $s0, $t0, 1b
    addiu $s0, $s0, -4
    lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    addiu $sp, $sp, 24
    addiu $t1, $zero, 0xA3
    addiu $t9, $zero, 0xA0
    jr    $t9
    nop

/* Set-up: the interrupt handler, then the five CD-ROM events. */
    AT 0xBFC02E70
rom_cd_events_open:
    addiu $sp, $sp, -48
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $ra, 44($sp)
    ACALL 0xA2
    nop
    addiu $s0, $zero, 0x4BE4
    addiu $s1, $zero, 0x10
1:  lui   $a0, 0xF000
    ori   $a0, $a0, 3
    move  $a1, $s1
    addiu $a2, $zero, 0x2000
    move  $a3, $zero
    BCALL 0x08
    nop
    sw    $v0, 0($s0)
    sll   $s1, $s1, 1
    addiu $t0, $zero, 0x100
    bne   $s1, $t0, 2f
    addiu $s0, $s0, -4
    ori   $s1, $zero, 0x8000        # after 0x80: the error spec
2:  addiu $t0, $zero, 0x4BD0
    bne   $s0, $t0, 1b
    nop
    addiu $s0, $zero, 0x4BE4
3:  lw    $a0, 0($s0)
    BCALL 0x0C
    nop
    addiu $t0, $zero, 0x4BD4
    bne   $s0, $t0, 3b
    addiu $s0, $s0, -4
    addiu $a0, $zero, 2             # leave the critical section
    syscall
    lw    $ra, 44($sp)
    lw    $s1, 20($sp)
    lw    $s0, 16($sp)
    move  $v0, $zero
    sb    $zero, 0x5E38($v0)
    jr    $ra
    addiu $sp, $sp, 48

    AT 0xBFC02F28
/* System error (A-function 0xA1): a0 = class letter, a1 = code. A boot
 * error ('B') is fatal; the CD-ROM class reports and returns, for its
 * callers retry or give up themselves. */
rom_system_error:
    addiu $t0, $zero, 0x42
    bne   $a0, $t0, 1f
    nop
    j     rom_fatal_report
    nop
1:  move  $a2, $a1
    move  $a1, $a0
    lui   $a0, %hi(rom_syserr_format)
    j     rom_printf
    addiu $a0, $a0, %lo(rom_syserr_format)
    AT 0xBFC02F50
/* The plain console's transfer: a0 = record, a1 = 1 read (nothing to
 * read), 2 write (the bytes go to the debug port). */
rom_tty_transfer:
    addiu $t0, $zero, 2
    bne   $a1, $t0, 2f
    move  $v0, $zero
    lw    $t1, 8($a0)
    lw    $v0, 12($a0)
    lui   $t2, 0xBF80
    addu  $t3, $t1, $v0
1:  beq   $t1, $t3, 2f
    lbu   $t4, 0($t1)
    addiu $t1, $t1, 1
    b     1b
    sb    $t4, 0x2080($t2)
2:  jr    $ra
    nop
    AT 0xBFC02F88
/* Writes, deletes and renames on the disc: error 30, a read-only device. */
rom_cd_read_only:
    addiu $t0, $zero, 30
    sw    $t0, 24($a0)
    jr    $ra
    addiu $v0, $zero, -1

/* Start-up: events, the drive's Init until it answers, a settling delay,
 * then the volume. The delay is the drive's time (0x80000 system clock
 * cycles, 15.5 ms), counted by the kernel's wait on the system clock: in
 * passes of a loop it would shrink on a guest CPU run faster than the
 * console's, and on a root counter the program's settings for it would stop
 * or stretch it. */
#define CD_SETTLE_TICKS 0x80000
    AT 0xBFC02FB8
rom_cd_start:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    jal   rom_cd_events_open
    nop
1:  ACALL 0x95
    nop
    beq   $v0, $zero, 1b
    addiu $t9, $zero, %lo(k_drive_wait)
    lui   $a0, CD_SETTLE_TICKS >> 16
    jalr  $t9
    move  $a1, $zero
    lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    j     rom_cd_volume
    addiu $sp, $sp, 24

/* Drive status: v0 = the status byte, or -1. */
    AT 0xBFC03000
rom_cd_status:
    addiu $sp, $sp, -40
    sw    $s0, 20($sp)
    sw    $ra, 36($sp)
    addiu $s0, $zero, 9
1:  addiu $a0, $sp, 16
    ACALL 0x7C
    nop
    bne   $v0, $zero, 2f
    addiu $s0, $s0, -1
    bne   $s0, $zero, 1b
    nop
    b     8f
    addiu $a1, $zero, 0x1F          # the drive refused nine requests
2:  TEST_EVENT 0x4BE0
    bne   $v0, $zero, 7f
    nop
    TEST_EVENT 0x4BD4
    beq   $v0, $zero, 2b
    addiu $a1, $zero, 0x20          # the drive reported an error
8:  addiu $a0, $zero, 0x44
    ACALL 0xA1
    nop
    b     9f
    addiu $v0, $zero, -1
7:  lbu   $v0, 16($sp)
9:  lw    $ra, 36($sp)
    lw    $s0, 20($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Register the CD-ROM device. */
    AT 0xBFC030BC
rom_cd_register:
    addiu $t1, $zero, 0x47
    lui   $a0, 0xBFC1
    addiu $t9, $zero, 0xB0
    jr    $t9
    addiu $a0, $a0, (0xBFC0A020 - 0xBFC10000)

/* Append a1 to the string at a0. */
    AT 0xBFC030D0
rom_cd_strcat:
1:  lb    $v0, 0($a0)
    nop
    bne   $v0, $zero, 1b
    addiu $a0, $a0, 1
    addiu $a0, $a0, -1
2:  lb    $v0, 0($a1)
    addiu $a1, $a1, 1
    sb    $v0, 0($a0)
    bne   $v0, $zero, 2b
    addiu $a0, $a0, 1
    addiu $a0, $a0, -1
    jr    $ra
    move  $v0, $zero

/* Path lookup: a0 = first directory cache index, a1 = path; v0 = the
 * matching directory cache index, or -1. */
    AT 0xBFC0310C
rom_cd_lookup:
    addiu $sp, $sp, -112
    sw    $s0, 72($sp)
    sw    $s1, 76($sp)
    sw    $s2, 80($sp)
    sw    $s3, 84($sp)
    sw    $s4, 88($sp)
    sw    $s5, 92($sp)
    sw    $ra, 108($sp)
    move  $s5, $a0
    lb    $t0, 0($a1)
    addiu $t1, $zero, 0x5C
    bne   $t0, $t1, 2f
    addiu $a0, $zero, 0x5208
1:  lb    $t0, 0($a1)               # absolute: copy as it stands
    addiu $a1, $a1, 1
    sb    $t0, 0($a0)
    bne   $t0, $zero, 1b
    addiu $a0, $a0, 1
    b     3f
    nop
2:  move  $s0, $a1                  # relative: current directory first
    sb    $zero, 0($a0)
    jal   rom_cd_strcat
    addiu $a1, $zero, 0x5E38
    addiu $a0, $zero, 0x5208
    LA_ROM $a1, 0xBFC096F4
    jal   rom_cd_strcat
    nop
    addiu $a0, $zero, 0x5208
    jal   rom_cd_strcat
    move  $a1, $s0
3:  lw    $s4, 0x5E30($zero)        # path table count
    sb    $zero, 16($sp)
    addiu $s3, $zero, 8             # depth
    addiu $s2, $zero, 1             # directory number
    addiu $s0, $zero, 0x5208        # scan pointer
4:  addiu $t2, $sp, 16              # cut the next component
5:  lb    $t0, 1($s0)
    addiu $t1, $zero, 0x5C
    beq   $t0, $t1, 6f
    nop
    beq   $t0, $zero, 6f
    nop
    sb    $t0, 0($t2)
    addiu $t2, $t2, 1
    b     5b
    addiu $s0, $s0, 1
6:  addiu $s0, $s0, 1
    sb    $zero, 0($t2)
    beq   $t0, $zero, 10f
    nop
    move  $t3, $zero                # a directory: search the path table
    addiu $t4, $zero, 0x5674
7:  slt   $t0, $t3, $s4
    beq   $t0, $zero, 19f
    nop
    lw    $t0, 4($t4)
    nop
    bne   $t0, $s2, 9f
    addiu $t5, $t4, 12
    addiu $t6, $sp, 16
8:  lb    $t0, 0($t5)
    lb    $t1, 0($t6)
    addiu $t5, $t5, 1
    bne   $t0, $t1, 9f
    addiu $t6, $t6, 1
    bne   $t0, $zero, 8b
    nop
    addiu $s3, $s3, -1              # found
    beq   $s3, $zero, 19f
    addiu $s2, $t3, 1
    b     4b
    nop
9:  addiu $t3, $t3, 1
    b     7b
    addiu $t4, $t4, 44
10: lw    $t0, 0x5670($zero)        # the file name: its directory cached?
    nop
    beq   $t0, $s2, 14f
    addiu $t0, $zero, 44
    addiu $t1, $s2, -1
    mult  $t1, $t0
    addiu $a0, $zero, 1
    ori   $a2, $zero, 0x8598
    mflo  $t1
    lw    $a1, 0x5674+8($t1)
    jal   rom_cd_read_sectors
    nop
    addiu $t0, $zero, 1
    bne   $v0, $t0, 14f
    ori   $s1, $zero, 0x8598        # walk the directory records
    move  $t3, $zero
    addiu $t4, $zero, 0x52AC
11: lbu   $t0, 0($s1)
    nop
    beq   $t0, $zero, 13f
    nop
    lwl   $t1, 5($s1)
    lwr   $t1, 2($s1)
    lwl   $t2, 13($s1)
    lwr   $t2, 10($s1)
    sw    $t1, 4($t4)
    sw    $t2, 8($t4)
    lbu   $t5, 32($s1)
    addiu $t6, $s1, 33
    addiu $t7, $t4, 12
12: beq   $t5, $zero, 121f
    nop
    lb    $t1, 0($t6)
    addiu $t6, $t6, 1
    sb    $t1, 0($t7)
    addiu $t7, $t7, 1
    b     12b
    addiu $t5, $t5, -1
121:sb    $zero, 0($t7)
    addu  $s1, $s1, $t0
    addiu $t3, $t3, 1
    ori   $t8, $zero, 0x8D98
    sltu  $t0, $s1, $t8
    beq   $t0, $zero, 13f
    addiu $t0, $zero, 40
    beq   $t3, $t0, 13f
    nop
    b     11b
    addiu $t4, $t4, 24
13: sw    $t3, 0x566C($zero)
    sw    $s2, 0x5670($zero)
14: lw    $t3, 0x566C($zero)        # match the name from the start index
    move  $t4, $s5
15: slt   $t0, $t4, $t3
    beq   $t0, $zero, 19f
    sll   $t0, $t4, 3
    sll   $t1, $t4, 4
    addu  $t0, $t0, $t1
    addiu $t5, $t0, 0x52AC+12
    addiu $t6, $sp, 16
16: lb    $t0, 0($t5)
    lb    $t1, 0($t6)
    beq   $t0, $zero, 17f
    addiu $t2, $zero, 0x3F
    beq   $t1, $t2, 161f
    nop
    bne   $t1, $t0, 18f
    nop
161:addiu $t5, $t5, 1
    b     16b
    addiu $t6, $t6, 1
17: beq   $t1, $zero, 171f
    nop
    bne   $t1, $t2, 18f
    nop
171:sw    $t4, 0x52A8($zero)
    b     20f
    move  $v0, $t4
18: b     15b
    addiu $t4, $t4, 1
19: addiu $v0, $zero, -1
20: lw    $ra, 108($sp)
    lw    $s5, 92($sp)
    lw    $s4, 88($sp)
    lw    $s3, 84($sp)
    lw    $s2, 80($sp)
    lw    $s1, 76($sp)
    lw    $s0, 72($sp)
    jr    $ra
    addiu $sp, $sp, 112

/* Volume reader: descriptor and first path table sector; v0 = 1 ready. */
    AT 0xBFC03404
rom_cd_volume:
    addiu $sp, $sp, -56
    sw    $s0, 20($sp)
    sw    $s1, 24($sp)
    sw    $ra, 52($sp)
    addiu $a0, $zero, 1
    addiu $a1, $zero, 16
    jal   rom_cd_read_sectors
    ori   $a2, $zero, 0x8598
    addiu $t0, $zero, 1
    bne   $v0, $t0, 8f
    ori   $t2, $zero, 0x8599        # the standard identifier
    LA_ROM $t3, 0xBFC096F8
1:  lb    $t0, 0($t2)
    lb    $t1, 0($t3)
    addiu $t2, $t2, 1
    bne   $t0, $t1, 8f
    addiu $t3, $t3, 1
    bne   $t0, $zero, 2f
    nop
    b     3f
    nop
2:  ori   $t0, $zero, 0x859E
    bne   $t2, $t0, 1b
    nop
3:  ori   $t2, $zero, 0x8598
    lwl   $s0, 83($t2)              # volume space size
    lwr   $s0, 80($t2)
    lwl   $a1, 143($t2)             # type-L path table
    lwr   $a1, 140($t2)
    sw    $s0, 0x5E34($zero)
    addiu $a0, $zero, 1
    jal   rom_cd_read_sectors
    ori   $a2, $zero, 0x8598
    addiu $t0, $zero, 1
    bne   $v0, $t0, 8f
    ori   $t2, $zero, 0x8598        # the volume check word
    ori   $t3, $zero, 0x8D98
4:  lw    $t0, 0($t2)
    addiu $t2, $t2, 4
    bne   $t2, $t3, 4b
    xor   $s0, $s0, $t0
    sw    $s0, 0x5E34($zero)
    ori   $s0, $zero, 0x8598        # the path table cache
    addiu $s1, $zero, 1
    addiu $t4, $zero, 0x5674
5:  lbu   $t5, 0($s0)
    nop
    beq   $t5, $zero, 7f
    nop
    lwl   $t0, 5($s0)
    lwr   $t0, 2($s0)
    sw    $s1, 0($t4)
    sw    $t0, 8($t4)
    lbu   $t0, 6($s0)
    lbu   $t1, 7($s0)
    nop
    addu  $t0, $t0, $t1
    sw    $t0, 4($t4)
    addiu $t6, $s0, 8
    addiu $t7, $t4, 12
    move  $t1, $t5
6:  lb    $t0, 0($t6)
    addiu $t6, $t6, 1
    sb    $t0, 0($t7)
    addiu $t1, $t1, -1
    bne   $t1, $zero, 6b
    addiu $t7, $t7, 1
    addiu $s0, $s0, 8
    addu  $s0, $s0, $t5
    andi  $t5, $t5, 1
    addu  $s0, $s0, $t5
    addiu $s1, $s1, 1
    ori   $t8, $zero, 0x8D98
    sltu  $t0, $s0, $t8
    beq   $t0, $zero, 7f
    addiu $t0, $zero, 46
    beq   $s1, $t0, 7f
    nop
    b     5b
    addiu $t4, $t4, 44
7:  sw    $zero, 0x5670($zero)
    addiu $s1, $s1, -1
    sw    $s1, 0x5E30($zero)
    b     9f
    addiu $v0, $zero, 1
8:  move  $v0, $zero
9:  lw    $ra, 52($sp)
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    jr    $ra
    addiu $sp, $sp, 56

/* Device open: a0 = file record, a1 = name; 0, or -1 with the error. */
    AT 0xBFC035B4
rom_cd_open:
    addiu $sp, $sp, -64
    sw    $s0, 52($sp)
    sw    $s1, 56($sp)
    sw    $ra, 60($sp)
    move  $s0, $a0
    jal   rom_cd_status
    move  $s1, $a1
    andi  $v0, $v0, 0x10
    beq   $v0, $zero, 1f
    nop
    jal   rom_cd_volume
    nop
    bne   $v0, $zero, 1f
    addiu $t0, $zero, 16
    b     8f
    sw    $t0, 24($s0)
1:  addiu $t2, $sp, 16              # upper-case copy of the name
2:  lb    $t0, 0($s1)
    addiu $s1, $s1, 1
    addiu $t1, $t0, -0x61
    sltiu $t1, $t1, 26
    beq   $t1, $zero, 3f
    nop
    andi  $t0, $t0, 0xDF
3:  sb    $t0, 0($t2)
    bne   $t0, $zero, 2b
    addiu $t2, $t2, 1
    addiu $t2, $sp, 16              # a version suffix unless one is there
4:  lb    $t0, 0($t2)
    addiu $t1, $zero, 0x3B
    beq   $t0, $t1, 5f
    addiu $t2, $t2, 1
    bne   $t0, $zero, 4b
    nop
    addiu $a0, $sp, 16
    LA_ROM $a1, 0xBFC09700
    jal   rom_cd_strcat
    nop
5:  move  $a0, $zero
    jal   rom_cd_lookup
    addiu $a1, $sp, 16
    bgez  $v0, 6f
    addiu $t0, $zero, 2
    b     8f
    sw    $t0, 24($s0)
6:  sll   $t0, $v0, 3
    sll   $t1, $v0, 4
    addu  $t0, $t0, $t1
    lw    $t1, 0x52AC+4($t0)
    lw    $t2, 0x52AC+8($t0)
    sw    $t1, 36($s0)
    sw    $zero, 16($s0)
    sw    $t2, 32($s0)
    sw    $zero, 24($s0)
    lw    $t1, 0x5E34($zero)
    move  $v0, $zero
    b     9f
    sw    $t1, 4($s0)
8:  addiu $v0, $zero, -1
9:  lw    $ra, 60($sp)
    lw    $s1, 56($sp)
    lw    $s0, 52($sp)
    jr    $ra
    addiu $sp, $sp, 64

/* Device read: a0 = file record, a1 = destination, a2 = byte count (whole
 * sectors at a whole-sector position); v0 = bytes delivered, or -1. */
    AT 0xBFC036E0
rom_cd_read:
    addiu $sp, $sp, -40
    sw    $s0, 20($sp)
    sw    $s1, 24($sp)
    sw    $ra, 36($sp)
    sw    $a1, 44($sp)
    move  $s0, $a0
    move  $s1, $a2
    andi  $t0, $a2, 0x7FF
    bne   $t0, $zero, 7f
    lw    $t1, 16($a0)
    lw    $t2, 32($a0)
    andi  $t0, $t1, 0x7FF
    bne   $t0, $zero, 7f
    nop
    bltz  $a2, 7f
    sltu  $t0, $t1, $t2
    beq   $t0, $zero, 7f
    nop
    jal   rom_cd_status
    nop
    andi  $v0, $v0, 0x10
    bne   $v0, $zero, 6f
    nop
    jal   rom_cd_volume
    nop
    beq   $v0, $zero, 6f
    nop
    lw    $t0, 4($s0)
    lw    $t1, 0x5E34($zero)
    nop
    bne   $t0, $t1, 6f              # another disc
    sra   $a0, $s1, 11
    sw    $a0, 16($sp)
    lw    $t0, 16($s0)
    lw    $a1, 36($s0)
    srl   $t0, $t0, 11
    addu  $a1, $a1, $t0
    jal   rom_cd_read_sectors
    lw    $a2, 44($sp)
    lw    $t0, 16($sp)
    nop
    bne   $v0, $t0, 6f
    addiu $t0, $zero, -2048
    and   $v0, $s1, $t0
    lw    $t1, 16($s0)
    lw    $t2, 32($s0)
    addu  $t3, $t1, $v0
    sltu  $t3, $t2, $t3
    beq   $t3, $zero, 1f
    nop
    subu  $v0, $t2, $t1
1:  addu  $t1, $t1, $v0
    b     9f
    sw    $t1, 16($s0)
6:  addiu $t0, $zero, 16
    b     8f
    sw    $t0, 24($s0)
7:  addiu $t0, $zero, 22
    sw    $t0, 24($s0)
8:  addiu $v0, $zero, -1
9:  lw    $ra, 36($sp)
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Next directory match: a0 = file record (unused), a1 = directory entry;
 * v0 = nonzero after a match. */
    AT 0xBFC037F0
rom_cd_next:
    addiu $sp, $sp, -32
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $ra, 28($sp)
    jal   rom_cd_status
    move  $s0, $a1
    andi  $v0, $v0, 0x10
    beq   $v0, $zero, 1f
    nop
    lw    $s1, 0x5E34($zero)        # the lid was open: same disc?
    jal   rom_cd_volume
    nop
    beq   $v0, $zero, 8f
    nop
    lw    $t0, 0x5E34($zero)
    nop
    beq   $t0, $s1, 1f
    nop
    b     8f
    sw    $s1, 0x5E34($zero)        # another disc
1:  lw    $t0, 0x52A4($zero)
    lw    $t1, 0x5670($zero)
    bne   $t0, $zero, 2f
    lw    $t2, 0x52A0($zero)
    bne   $t1, $t2, 8f
    nop
2:  sw    $zero, 0x52A4($zero)
    lw    $a0, 0x52A8($zero)
    addiu $a1, $zero, 0x5288
    jal   rom_cd_lookup
    addiu $a0, $a0, 1
    bltz  $v0, 8f
    sll   $t0, $v0, 1
    sw    $v0, 0x52A8($zero)
    addu  $t0, $t0, $v0
    sll   $t0, $t0, 3
    addiu $t0, $t0, 0x52AC
    lw    $t1, 4($t0)
    lw    $t2, 8($t0)
    sw    $zero, 20($s0)
    sw    $t1, 32($s0)
    sw    $t2, 24($s0)
    addiu $t0, $t0, 12
3:  lb    $t1, 0($t0)
    addiu $t0, $t0, 1
    sb    $t1, 0($s0)
    bne   $t1, $zero, 3b
    addiu $s0, $s0, 1
    b     9f
    move  $v0, $t0
8:  move  $v0, $zero
9:  lw    $ra, 28($sp)
    lw    $s1, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 32

/* Start a directory search: a0 = file record, a1 = pattern, a2 = entry. */
    AT 0xBFC038FC
rom_cd_first:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    sw    $a0, 24($sp)
    sw    $a2, 32($sp)
    jal   rom_cd_volume
    move  $s0, $a1
    beq   $v0, $zero, 9f
    addiu $t2, $zero, 0x5288        # the search pattern
    addiu $t3, $zero, 0x529C
1:  lb    $t0, 0($s0)
    addiu $s0, $s0, 1
    beq   $t0, $zero, 4f
    addiu $t1, $zero, 0x2A
    beq   $t0, $t1, 3f
    addiu $t1, $t0, -0x61
    sltiu $t1, $t1, 26
    beq   $t1, $zero, 2f
    nop
    andi  $t0, $t0, 0xDF
2:  sb    $t0, 0($t2)
    b     1b
    addiu $t2, $t2, 1
3:  addiu $t0, $zero, 0x3F          # '*': the rest matches anything
31: sltu  $t1, $t2, $t3
    beq   $t1, $zero, 4f
    nop
    sb    $t0, 0($t2)
    b     31b
    addiu $t2, $t2, 1
4:  addiu $t0, $zero, 0x5288        # an empty pattern matches anything
    bne   $t2, $t0, 5f
    addiu $t0, $zero, 0x3F
    b     31b
    nop
5:  sb    $zero, 0($t2)
    sw    $zero, 0x52A8($zero)
    addiu $t0, $zero, 1
    sw    $t0, 0x52A4($zero)
    lw    $a0, 24($sp)
    jal   rom_cd_next
    lw    $a1, 32($sp)
    lw    $t0, 0x5670($zero)
    nop
    sw    $t0, 0x52A0($zero)
9:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

/* Change of directory: a1 = path. */
    AT 0xBFC03A30
rom_cd_chdir:
    addiu $t2, $zero, 0x5E38
1:  lb    $t0, 0($a1)
    addiu $a1, $a1, 1
    addiu $t1, $t0, -0x61
    sltiu $t1, $t1, 26
    beq   $t1, $zero, 2f
    nop
    andi  $t0, $t0, 0xDF
2:  sb    $t0, 0($t2)
    bne   $t0, $zero, 1b
    addiu $t2, $t2, 1
    j     rom_cd_volume
    nop

/* Sector reader: a0 = sectors, a1 = first logical sector, a2 = destination;
 * v0 = a0, or -1. */
    AT 0xBFC03A78
rom_cd_read_sectors:
    addiu $a1, $a1, 150
    addiu $t0, $zero, 4500
    div   $zero, $a1, $t0
    addiu $sp, $sp, -64
    sw    $s0, 28($sp)
    sw    $s1, 32($sp)
    sw    $s2, 36($sp)
    sw    $s7, 56($sp)
    sw    $ra, 60($sp)
    sw    $a2, 72($sp)
    move  $s0, $a0
    addiu $s7, $zero, 10
    mflo  $t1                       # minute
    mfhi  $t2                       # sectors within it
    addiu $t0, $zero, 10
    nop
    div   $zero, $t1, $t0
    mflo  $t3
    mfhi  $t4
    sll   $t3, $t3, 4
    addu  $t3, $t3, $t4
    sb    $t3, 16($sp)
    addiu $t0, $zero, 75
    div   $zero, $t2, $t0
    mflo  $t1                       # second
    mfhi  $t2                       # frame
    addiu $t0, $zero, 10
    nop
    div   $zero, $t1, $t0
    mflo  $t3
    mfhi  $t4
    sll   $t3, $t3, 4
    addu  $t3, $t3, $t4
    sb    $t3, 17($sp)
    div   $zero, $t2, $t0
    mflo  $t3
    mfhi  $t4
    sll   $t3, $t3, 4
    addu  $t3, $t3, $t4
    sb    $t3, 18($sp)
1:  lui   $s1, 1                    # seek
    ori   $s1, $s1, 0x869F
2:  addiu $a0, $sp, 16
    ACALL 0x78
    nop
    bne   $v0, $zero, 3f
    addiu $s1, $s1, -1
    bne   $s1, $zero, 2b
    nop
    SYSERR 0x0B
    b     9f
    addiu $v0, $zero, -1
3:  TEST_EVENT 0x4BE0
    bne   $v0, $zero, 4f
    nop
    TEST_EVENT 0x4BD4
    beq   $v0, $zero, 3b
    nop
    b     8f
    nop
4:  lui   $s1, 1                    # read
    ori   $s1, $s1, 0x869F
5:  move  $a0, $s0
    lw    $a1, 72($sp)
    addiu $a2, $zero, 0x80
    ACALL 0x7E
    nop
    bne   $v0, $zero, 6f
    addiu $s1, $s1, -1
    bne   $s1, $zero, 5b
    nop
8:  SYSERR 0x0C
    b     9f
    addiu $v0, $zero, -1
6:  TEST_EVENT 0x4BE0
    bne   $v0, $zero, 7f
    nop
    TEST_EVENT 0x4BD4
    bne   $v0, $zero, 61f
    nop
    TEST_EVENT 0x4BD8
    beq   $v0, $zero, 6b
    nop
    SYSERR 0x17
    b     9f
    addiu $v0, $zero, -1
61: SYSERR 0x16                     # an error: seek and read again
    addiu $s7, $s7, -1
    bne   $s7, $zero, 1b
    nop
    b     8b
    nop
7:  move  $v0, $s0
9:  lw    $ra, 60($sp)
    lw    $s7, 56($sp)
    lw    $s2, 36($sp)
    lw    $s1, 32($sp)
    lw    $s0, 28($sp)
    jr    $ra
    addiu $sp, $sp, 64

/* The drive's two error bytes: the first to a0, the second to a1. */
    AT 0xBFC03CEC
rom_cd_error_bytes:
    lbu   $v0, 0x5EED($zero)
    nop
    sb    $v0, 0($a0)
    lbu   $v0, 0x5EEC($zero)
    jr    $ra
    sb    $v0, 0($a1)
/* Set an interrupt acknowledge flag of the driver: a0 index, a1 value. */
    AT 0xBFC03D0C
rom_cd_set_ack:
    sll   $a0, $a0, 2
    lw    $v0, 0x5ED8($a0)
    jr    $ra
    sw    $a1, 0x5ED8($a0)
/* Add the driver's controller and DMA interrupt records. */
    AT 0xBFC03D28
rom_cd_irq_add:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $zero, 0x5EC8($zero)
    addiu $t0, $zero, 0x0A14
    sw    $t0, 0x5ECC($zero)
    addiu $t0, $zero, 0x0A8C
    sw    $t0, 0x5ED0($zero)
    move  $a0, $zero
    addiu $a1, $zero, 0x5EC8
    addiu $t1, $zero, 2
    addiu $t9, $zero, 0xC0
    jalr  $t9
    nop
    sw    $zero, 0x5EB8($zero)
    addiu $t0, $zero, 0x0A50
    sw    $t0, 0x5EBC($zero)
    addiu $t0, $zero, 0x0978
    sw    $t0, 0x5EC0($zero)
    lw    $ra, 20($sp)
    move  $a0, $zero
    addiu $a1, $zero, 0x5EB8
    addiu $t1, $zero, 2
    addiu $t9, $zero, 0xC0
    jr    $t9
    addiu $sp, $sp, 24
/* Take them out again. */
    AT 0xBFC03DA0
rom_cd_irq_remove:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    move  $a0, $zero
    addiu $a1, $zero, 0x5EC8
    addiu $t1, $zero, 3
    addiu $t9, $zero, 0xC0
    jalr  $t9
    nop
    lw    $ra, 20($sp)
    move  $a0, $zero
    addiu $a1, $zero, 0x5EB8
    addiu $t1, $zero, 3
    addiu $t9, $zero, 0xC0
    jr    $t9
    addiu $sp, $sp, 24

/* ---- Shift-JIS glyph lookup: the font at 0xBFC66000 (codes 0x8140-0x84BE)
 * and 0xBFC69D68 (0x889F-0x9872), 30 bytes a glyph ---- */
    AT 0xBFC03DE0
rom_sjis_glyph_number:              # a0 code: its glyph number within its block, or 0
    lui   $t0, 0xBFC6
    ori   $t0, $t0, 0x6000
    lui   $t1, 0xBFC1
    bne   $t0, $zero, 1f
    addiu $t2, $t1, (0xBFC0A1B8 - 0xBFC10000)
    addiu $t2, $t1, (0xBFC0A0E8 - 0xBFC10000)
1:  andi  $a0, $a0, 0xFFFF
    addiu $t0, $a0, 0x7EC0
    andi  $t0, $t0, 0xFFFF
    sltiu $t0, $t0, 0x1733
    bne   $t0, $zero, 2f
    addiu $t2, $t2, 4
    jr    $ra
    move  $v0, $zero
2:  lhu   $t3, 0($t2)               # the run holding the code
    nop
    sltu  $t4, $a0, $t3
    beq   $t4, $zero, 2b
    addiu $t2, $t2, 4
    lhu   $t3, -8($t2)
    lhu   $t4, -6($t2)
    subu  $v0, $a0, $t3
    addu  $v0, $v0, $t4
    jr    $ra
    andi  $v0, $v0, 0xFFFF
    AT 0xBFC03E70
rom_sjis_glyph_address:             # a0 code: the address of its glyph, or -1
    addiu $t0, $a0, 0x7EC0
    andi  $t0, $t0, 0xFFFF
    sltiu $t0, $t0, 0x37F
    bne   $t0, $zero, 1f
    lui   $t1, 0xBFC6
    addiu $t0, $a0, 0x7761
    andi  $t0, $t0, 0xFFFF
    sltiu $t0, $t0, 0xFD4
    bne   $t0, $zero, 2f
    lui   $t1, 0xBFC7
    jr    $ra
    addiu $v0, $zero, -1
1:  b     3f
    ori   $t1, $t1, 0x6000
2:  addiu $t1, $t1, -0x6298         # 0xBFC69D68
3:  addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $t1, 16($sp)
    jal   rom_sjis_glyph_number
    andi  $a0, $a0, 0xFFFF
    lw    $t1, 16($sp)
    sll   $t0, $v0, 4
    subu  $t0, $t0, $v0
    sll   $t0, $t0, 1
    lw    $ra, 20($sp)
    addu  $v0, $t1, $t0
    jr    $ra
    addiu $sp, $sp, 24

/* ---- Directory search and format by device name ---- */
/* First match: a0 = "dev:pattern", a1 = directory entry. */
    AT 0xBFC03F00
rom_dev_first:
    addiu $sp, $sp, -32
    sw    $s0, 24($sp)
    sw    $ra, 28($sp)
    sw    $a0, 32($sp)
    sw    $a1, 36($sp)
    lw    $s0, 0x4BF4($zero)
    nop
    bne   $s0, $zero, 1f
    nop
    jal   rom_file_free
    nop
    move  $s0, $v0
    bne   $s0, $zero, 1f
    sw    $v0, 0x4BF4($zero)
    addiu $t0, $zero, 24
    b     9f
    sw    $t0, 0x4BF0($zero)
1:  lw    $a0, 32($sp)
    addiu $a1, $sp, 16
    jal   rom_dev_parse
    addiu $a2, $sp, 20
    addiu $t0, $zero, -1
    bne   $v0, $t0, 2f
    move  $a1, $v0
    addiu $t0, $zero, 19
    sw    $t0, 0x4BF0($zero)
    sw    $zero, 0($s0)
    b     9f
    move  $v0, $zero
2:  lw    $t0, 20($sp)
    lw    $t1, 16($sp)
    sw    $t0, 4($s0)
    sw    $t1, 28($s0)
    lw    $t2, 0x34($t1)
    lw    $a2, 36($sp)
    jalr  $t2
    move  $a0, $s0
9:  lw    $ra, 28($sp)
    lw    $s0, 24($sp)
    jr    $ra
    addiu $sp, $sp, 32
/* Next match of the last search: a0 = directory entry. */
    AT 0xBFC03FB0
rom_dev_next:
    lw    $t0, 0x4BF4($zero)
    move  $a1, $a0
    lw    $t1, 28($t0)
    move  $a0, $t0
    lw    $t9, 0x38($t1)
    nop
    jr    $t9
    nop

/* Format by device name: a0 = "dev:"; v0 = 1 formatted, 0 with the reason
 * in the error word. */
    AT 0xBFC03FD4
rom_dev_format:
    addiu $sp, $sp, -32
    sw    $s0, 24($sp)
    sw    $ra, 28($sp)
    jal   rom_file_free
    sw    $a0, 32($sp)
    bne   $v0, $zero, 1f
    move  $s0, $v0
    addiu $t0, $zero, 24
    b     9f
    sw    $t0, 0x4BF0($zero)
1:  lw    $a0, 32($sp)
    addiu $a1, $sp, 16
    jal   rom_dev_parse
    addiu $a2, $sp, 20
    addiu $t0, $zero, -1
    bne   $v0, $t0, 2f
    addiu $t0, $zero, 19
    sw    $t0, 0x4BF0($zero)
    sw    $zero, 0($s0)
    b     9f
    move  $v0, $zero
2:  lw    $t0, 20($sp)
    lw    $t1, 16($sp)
    sw    $t0, 4($s0)
    sw    $t1, 28($s0)
    lw    $t2, 0x3C($t1)
    move  $a0, $s0
    jalr  $t2
    addiu $a1, $sp, 16
    sw    $zero, 0($s0)             # the record goes back whatever happened
    beq   $v0, $zero, 9f
    addiu $v0, $zero, 1
    lw    $t0, 24($s0)
    move  $v0, $zero
    sw    $t0, 0x4BF0($zero)
9:  lw    $ra, 28($sp)
    lw    $s0, 24($sp)
    jr    $ra
    addiu $sp, $sp, 32

#include "rom_file_dev.S"

/* ---- Counted console output: a1 bytes from a0, each through B-function
 * 0x3D (the output routine of the formatted console output). ---- */
    AT 0xBFC04668
rom_console_counted:
    addiu $sp, $sp, -32
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $s2, 24($sp)
    sw    $ra, 28($sp)
    move  $s0, $a0
    addu  $s1, $a0, $a1
    addiu $s2, $zero, 0xB0
1:  beq   $s0, $s1, 2f
    nop
    lb    $a0, 0($s0)
    addiu $t1, $zero, 0x3D
    jalr  $s2
    addiu $s0, $s0, 1
    b     1b
    nop
2:  lw    $ra, 28($sp)
    lw    $s2, 24($sp)
    lw    $s1, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 32


#include "rom_file_io.S"

/* ---- Console character input and output ---- */
    AT 0xBFC04CBC
rom_getc:                           # a0 handle: the byte read, or -1
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    addiu $a1, $sp, 16
    jal   0xBFC04840                # read
    addiu $a2, $zero, 1
    blez  $v0, 1f
    addiu $v0, $zero, -1
    lb    $v0, 16($sp)
1:  lw    $ra, 28($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 32
    AT 0xBFC04CF0
rom_putc:                           # a0 character, a1 handle
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sb    $a0, 16($sp)
    move  $a0, $a1
    addiu $a1, $sp, 16
    jal   0xBFC04974                # write
    addiu $a2, $zero, 1
    lw    $ra, 28($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 32
    AT 0xBFC04D1C
rom_console_putchar:                # a0 to handle 1: tabs to columns of 8, a line feed as CR
    addiu $sp, $sp, -32
    sw    $s0, 24($sp)
    sw    $ra, 28($sp)
    move  $s0, $zero
    addiu $t0, $zero, 9
    bne   $a0, $t0, 2f
    addiu $t0, $zero, 10
1:  jal   rom_console_putchar       # a tab: spaces up to the next column of 8
    addiu $a0, $zero, 32
    lw    $v0, 0x64F8($s0)
    nop
    andi  $v0, $v0, 7
    bne   $v0, $zero, 1b
    nop
    b     4f
    nop
2:  bne   $a0, $t0, 3f
    addiu $a2, $zero, 1
    jal   rom_console_putchar
    addiu $a0, $zero, 13
    b     4f
    sw    $zero, 0x64F8($s0)
3:  lw    $t0, 0x64F8($s0)
    sb    $a0, 16($sp)
    addiu $t0, $t0, 1
    sw    $t0, 0x64F8($s0)
    addiu $a0, $zero, 1
    jal   0xBFC04974                # write
    addiu $a1, $sp, 16
4:  lw    $ra, 28($sp)
    lw    $s0, 24($sp)
    jr    $ra
    addiu $sp, $sp, 32
    AT 0xBFC04DA0
rom_console_getchar:                # from handle 0, 7 bits
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    move  $a0, $zero
    addiu $a1, $sp, 16
    jal   0xBFC04840                # read
    addiu $a2, $zero, 1
    lbu   $v0, 16($sp)
    lw    $ra, 28($sp)
    andi  $v0, $v0, 0x7F
    jr    $ra
    addiu $sp, $sp, 32

/* ---- Console line input (echoed, edited; at most 125 characters) ---- */
    AT 0xBFC04DCC
rom_gets:
    addiu $sp, $sp, -56
    sw    $s0, 20($sp)
    sw    $s1, 24($sp)
    sw    $s2, 28($sp)
    sw    $s3, 32($sp)
    sw    $s4, 36($sp)
    sw    $s5, 40($sp)
    sw    $s6, 44($sp)
    sw    $s7, 48($sp)
    sw    $ra, 52($sp)
    move  $s1, $a0
    move  $s0, $a0
    addiu $s2, $a0, 125
    addiu $s3, $zero, 8
    addiu $s4, $zero, 127
    addiu $s5, $zero, 9
    addiu $s6, $zero, 10
    addiu $s7, $zero, 13
1:  jal   rom_console_getchar
    nop
    beq   $v0, $s3, 2f
    nop
    bne   $v0, $s4, 3f
    nop
2:  sltu  $t0, $s1, $s0
    beq   $t0, $zero, 7f            # at the start: a control character
    nop
    jal   rom_console_putchar
    addiu $a0, $zero, 8
    jal   rom_console_putchar
    addiu $a0, $zero, 32
    addiu $s0, $s0, -1
    jal   rom_console_putchar
    addiu $a0, $zero, 8
    b     1b
    nop
3:  beq   $v0, $s5, 8f
    addiu $a0, $zero, 32            # a tab is stored as a space
    beq   $v0, $s6, 4f
    nop
    bne   $v0, $s7, 5f
    nop
4:  jal   rom_console_putchar
    addiu $a0, $zero, 13
    sb    $zero, 0($s0)
    sw    $zero, 0x64F8($zero)
    move  $v0, $s1
    lw    $ra, 52($sp)
    lw    $s7, 48($sp)
    lw    $s6, 44($sp)
    lw    $s5, 40($sp)
    lw    $s4, 36($sp)
    lw    $s3, 32($sp)
    lw    $s2, 28($sp)
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    jr    $ra
    addiu $sp, $sp, 56
5:  addiu $t0, $zero, 22
    bne   $v0, $t0, 6f
    nop
    jal   rom_console_getchar       # 22: the next character as it comes
    nop
    b     8f
    move  $a0, $v0
6:  slti  $t0, $v0, 32
    beq   $t0, $zero, 8f
    move  $a0, $v0                  # 0-127: its own sign-extended byte
7:  jal   rom_console_putchar       # the bell
    addiu $a0, $zero, 7
    b     1b
    nop
8:  sltu  $t0, $s0, $s2
    beq   $t0, $zero, 7b
    nop
    sb    $a0, 0($s0)
    jal   rom_console_putchar
    addiu $s0, $s0, 1
    b     1b
    nop
    AT 0xBFC04F1C
rom_puts_console:                   # a0 text (0: the null-pointer text), no line end added
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    bne   $a0, $zero, 1f
    move  $s0, $a0
    LA_ROM $s0, 0xBFC097AC
1:  lb    $a0, 0($s0)
    nop
    beq   $a0, $zero, 2f
    lw    $ra, 20($sp)
    jal   rom_console_putchar
    addiu $s0, $s0, 1
    b     1b
    nop
2:  lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

/* ---- Formatted console output: the engine with the counted console
 * output; the values in a1..a3 and the caller's stack words. ---- */
    AT 0xBFC04F64
rom_printf:
    addiu $sp, $sp, -32
    sw    $a2, 40($sp)
    sw    $a1, 36($sp)
    sw    $a3, 44($sp)
    sw    $ra, 28($sp)
    move  $a2, $a0
    lui   $a0, 0xBFC0
    addiu $a0, $a0, 0x4668
    move  $a1, $zero
    addiu $a3, $sp, 36
    jal   rom_format
    sw    $a3, 16($sp)
    lw    $ra, 28($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 32

/* ---- Device operations by path ---- */
/* Two paths on one unit (a rename): a0, a1 = the paths; v0 = 1, or 0 with
 * the reason in the error word. */
    AT 0xBFC04FA4
rom_dev_two_paths:
    addiu $sp, $sp, -56
    sw    $s0, 36($sp)
    sw    $s1, 40($sp)
    sw    $s2, 44($sp)
    sw    $s3, 48($sp)
    sw    $ra, 52($sp)
    sw    $a1, 60($sp)
    jal   rom_file_free
    move  $s2, $a0
    bne   $v0, $zero, 1f
    move  $s0, $v0
    b     9f
    addiu $t0, $zero, 24
1:  jal   rom_file_free             # not marked: the same record again
    nop
    bne   $v0, $zero, 2f
    move  $s1, $v0
    addiu $t0, $zero, 24
    b     9f
    sw    $zero, 0($s0)
2:  move  $a0, $s2
    addiu $a1, $sp, 28
    jal   rom_dev_parse
    addiu $a2, $sp, 24
    addiu $s3, $zero, -1
    beq   $v0, $s3, 7f
    move  $s2, $v0
    lw    $a0, 60($sp)
    addiu $a1, $sp, 20
    jal   rom_dev_parse
    addiu $a2, $sp, 16
    move  $a3, $v0
    lw    $t1, 24($sp)
    lw    $t2, 16($sp)
    nop
    bne   $t1, $t2, 8f
    nop
    beq   $a3, $s3, 7f
    nop
    lw    $t3, 28($sp)
    lw    $t4, 20($sp)
    sw    $t1, 4($s0)
    sw    $t3, 28($s0)
    sw    $t1, 4($s1)
    sw    $t4, 28($s1)
    lw    $t5, 68($t3)
    move  $a0, $s0
    move  $a1, $s2
    jalr  $t5
    move  $a2, $s1
    beq   $v0, $zero, 5f
    nop
    lw    $t0, 24($s0)
    nop
    sw    $t0, 0x4BF0($zero)
5:  sw    $zero, 0($s0)
    sw    $zero, 0($s1)
    b     10f
    sltiu $v0, $v0, 1
7:  b     6f
    addiu $t0, $zero, 19
8:  addiu $t0, $zero, 18
6:  sw    $zero, 0($s0)
    sw    $zero, 0($s1)
9:  sw    $t0, 0x4BF0($zero)
    move  $v0, $zero
10: lw    $ra, 52($sp)
    lw    $s3, 48($sp)
    lw    $s2, 44($sp)
    lw    $s1, 40($sp)
    lw    $s0, 36($sp)
    jr    $ra
    addiu $sp, $sp, 56

/* One path (a delete): a0 = the path; v0 = 1, or 0 with the reason. */
    AT 0xBFC050DC
rom_dev_one_path:
    addiu $sp, $sp, -32
    sw    $a0, 32($sp)
    sw    $ra, 28($sp)
    jal   rom_file_free
    sw    $s0, 24($sp)
    bne   $v0, $zero, 1f
    move  $s0, $v0
    b     9f
    addiu $t0, $zero, 24
1:  lw    $a0, 32($sp)
    addiu $a1, $sp, 20
    jal   rom_dev_parse
    addiu $a2, $sp, 16
    addiu $t0, $zero, -1
    bne   $v0, $t0, 2f
    move  $a1, $v0
    addiu $t0, $zero, 19
    b     9f
    sw    $zero, 0($s0)
2:  lw    $t1, 16($sp)
    lw    $t2, 20($sp)
    sw    $t1, 4($s0)
    sw    $t2, 28($s0)
    lw    $t3, 44($t2)
    nop
    jalr  $t3
    move  $a0, $s0
    sw    $zero, 0($s0)
    beq   $v0, $zero, 10f
    addiu $v0, $zero, 1
    lw    $t0, 24($s0)
9:  sw    $t0, 0x4BF0($zero)
    move  $v0, $zero
10: lw    $ra, 28($sp)
    lw    $s0, 24($sp)
    jr    $ra
    addiu $sp, $sp, 32

/* ---- GPU access: GP0 0x1F801810, GP1/GPUSTAT 0x1F801814, DMA channel 2 ---- */
    AT 0xBFC05190
rom_gpu_gp1:
    lui   $v0, 0x1F80
    jr    $ra
    sw    $a0, 0x1814($v0)
    AT 0xBFC051A0
rom_gpu_abort:                      # stop channel 2, reset the command side
    lui   $v0, 0x1F80
    addiu $t0, $zero, 0x401
    sw    $t0, 0x10A8($v0)
    lui   $t0, 0x0400
    sw    $t0, 0x1814($v0)
    lui   $t0, 0x0200
    sw    $t0, 0x1814($v0)
    lui   $t0, 0x0100
    jr    $ra
    sw    $t0, 0x1814($v0)
    AT 0xBFC051CC
rom_gpu_report:                     # a0 message: printed with GPUSTAT, then the reset
    addiu $sp, $sp, -24
    lui   $t0, 0x1F80
    lw    $a2, 0x1814($t0)
    sw    $ra, 20($sp)
    move  $a1, $a0
    lui   $a0, 0xBFC1
    jal   rom_printf
    addiu $a0, $a0, (0xBFC097B4 - 0xBFC10000)
    lw    $ra, 20($sp)
    j     rom_gpu_abort
    addiu $sp, $sp, 24
    AT 0xBFC051F8
rom_gpu_upload_cpu:                 # a0 x, a1 y, a2 w, a3 h, fifth argument the pixels
    addiu $sp, $sp, -48
    sw    $s0, 28($sp)
    sw    $s1, 32($sp)
    sw    $s2, 36($sp)
    sw    $s3, 40($sp)
    sw    $ra, 44($sp)
    lw    $s2, 64($sp)
    move  $s0, $a0
    lui   $s1, 0x1F80
    lui   $s3, 0x0400
    lui   $t1, 0x10                 # polls before the first report
    LA_ROM $a0, 0xBFC097CC
1:  lw    $t0, 0x1814($s1)
    nop
    and   $t0, $t0, $s3
    bne   $t0, $zero, 3f
    mult  $a3, $a2
    beq   $t1, $zero, 2f
    addiu $t1, $t1, -1
    b     1b
    nop
2:  sw    $a1, 52($sp)              # report, then keep waiting
    sw    $a2, 56($sp)
    sw    $a3, 60($sp)
    jal   rom_gpu_report
    sw    $a0, 16($sp)
    lw    $a0, 16($sp)
    lw    $a1, 52($sp)
    lw    $a2, 56($sp)
    lw    $a3, 60($sp)
    b     1b
    addiu $t1, $zero, -1
3:  lui   $t0, 0xA000
    sw    $t0, 0x1810($s1)
    sll   $t0, $a1, 16
    andi  $t2, $s0, 0xFFFF
    or    $t0, $t0, $t2
    sw    $t0, 0x1810($s1)
    sll   $t0, $a3, 16
    andi  $t2, $a2, 0xFFFF
    or    $t0, $t0, $t2
    sw    $t0, 0x1810($s1)
    mflo  $v0
    srl   $v0, $v0, 1               # pixel pairs
4:  beq   $v0, $zero, 5f
    nop
    lw    $t0, 0($s2)
    addiu $s2, $s2, 4
    sw    $t0, 0x1810($s1)
    b     4b
    addiu $v0, $v0, -1
5:  lw    $ra, 44($sp)
    lw    $s3, 40($sp)
    lw    $s2, 36($sp)
    lw    $s1, 32($sp)
    lw    $s0, 28($sp)
    jr    $ra
    addiu $sp, $sp, 48
    AT 0xBFC052E4
rom_gpu_status:
    lui   $v0, 0x1F80
    lw    $v0, 0x1814($v0)
    jr    $ra
    nop
    AT 0xBFC052F4
rom_gpu_wait:                       # 0 when the GPU can take more, -1 after a time-out
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    lui   $t2, 0x1F80
    lw    $t0, 0x1814($t2)
    lui   $t1, 0x1000
    ori   $t1, $t1, 1
    lui   $t3, 0x6000
    and   $t0, $t0, $t3
    bne   $t0, $zero, 3f
    lui   $t3, 0x1000
1:  lw    $t0, 0x1814($t2)          # no DMA direction: wait for DMA-ready
    nop
    and   $t0, $t0, $t3
    bne   $t0, $zero, 6f
    addiu $t1, $t1, -1
    bne   $t1, $zero, 1b
    nop
    LA_ROM $a0, 0xBFC097D4
2:  jal   rom_gpu_report
    nop
    b     7f
    addiu $v0, $zero, -1
3:  lui   $t3, 0x0100
4:  lw    $t0, 0x10A8($t2)          # a DMA direction: wait for the channel
    nop
    and   $t0, $t0, $t3
    beq   $t0, $zero, 5f
    addiu $t1, $t1, -1
    bne   $t1, $zero, 4b
    nop
    LA_ROM $a0, 0xBFC097E4
    b     2b
    nop
5:  lui   $t3, 0x0400
51: lw    $t0, 0x1814($t2)
    nop
    and   $t0, $t0, $t3
    beq   $t0, $zero, 51b
    nop
    sw    $t3, 0x1814($t2)          # DMA direction off
6:  addiu $t1, $t1, 1
    move  $v0, $zero
7:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24
    AT 0xBFC053C4
rom_gpu_upload_dma:                 # a0 x, a1 y, a2 w, a3 h, fifth argument the pixels
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $a0, 24($sp)
    sw    $a1, 28($sp)
    sw    $a2, 32($sp)
    jal   rom_gpu_wait
    sw    $a3, 36($sp)
    lui   $t2, 0x1F80
    lui   $t0, 0xA000
    sw    $t0, 0x1810($t2)
    lw    $t0, 28($sp)
    lhu   $t1, 24($sp)
    sll   $t0, $t0, 16
    or    $t0, $t0, $t1
    sw    $t0, 0x1810($t2)
    lw    $a3, 36($sp)
    lw    $a2, 32($sp)
    sll   $t0, $a3, 16
    mult  $a3, $a2
    andi  $t1, $a2, 0xFFFF
    or    $t0, $t0, $t1
    sw    $t0, 0x1810($t2)
    lui   $t0, 0x0400
    ori   $t0, $t0, 2
    sw    $t0, 0x1814($t2)
    lw    $t0, 0x10F0($t2)
    nop
    ori   $t0, $t0, 0x800
    sw    $t0, 0x10F0($t2)
    lw    $t0, 40($sp)
    nop
    sw    $t0, 0x10A0($t2)
    mflo  $t0
    srl   $t0, $t0, 5
    sll   $t0, $t0, 16
    ori   $t0, $t0, 0x10
    sw    $t0, 0x10A4($t2)
    lui   $t0, 0x0100
    ori   $t0, $t0, 0x201
    sw    $t0, 0x10A8($t2)
    lw    $ra, 20($sp)
    move  $v0, $t2
    jr    $ra
    addiu $sp, $sp, 24
    AT 0xBFC05474
rom_gpu_command:                    # one GP0 word, after the wait
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   rom_gpu_wait
    sw    $a0, 24($sp)
    lw    $a0, 24($sp)
    lui   $t0, 0x1F80
    sw    $a0, 0x1810($t0)
    lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24
    AT 0xBFC054A0
rom_gpu_commands:                   # a1 GP0 words from a0, after the wait
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $a0, 24($sp)
    jal   rom_gpu_wait
    sw    $a1, 28($sp)
    lw    $a0, 24($sp)
    lw    $a1, 28($sp)
    lui   $v0, 0x1F80
1:  beq   $a1, $zero, 2f
    nop
    lw    $t0, 0($a0)
    addiu $a0, $a0, 4
    sw    $t0, 0x1810($v0)
    b     1b
    addiu $a1, $a1, -1
2:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24
    AT 0xBFC054F4
rom_gpu_send_list:                  # a linked command list by DMA, announced on the console
    addiu $sp, $sp, -32
    sw    $s0, 24($sp)
    sw    $ra, 28($sp)
    sw    $a0, 16($sp)
    move  $a1, $a0
    lui   $a0, 0xBFC1
    jal   rom_printf
    addiu $a0, $a0, (0xBFC097F4 - 0xBFC10000)
    jal   rom_gpu_wait
    lui   $s0, 0x1F80
    lui   $t0, 0x0400
    ori   $t0, $t0, 2
    sw    $t0, 0x1814($s0)
    sw    $zero, 0x10F4($s0)
    lw    $t0, 0x10F0($s0)
    nop
    ori   $t0, $t0, 0x800
    sw    $t0, 0x10F0($s0)
    lw    $a1, 16($sp)
    sw    $zero, 0x10A4($s0)
    sw    $a1, 0x10A0($s0)
    lui   $a0, 0xBFC1
    jal   rom_printf
    addiu $a0, $a0, (0xBFC09800 - 0xBFC10000)
    lui   $t0, 0x0100
    ori   $t0, $t0, 0x401
    sw    $t0, 0x10A8($s0)
    LA_ROM $a0, 0xBFC09808
    lw    $ra, 28($sp)
    lw    $s0, 24($sp)
    j     rom_printf
    addiu $sp, $sp, 32
/* ---- Event record table ---- */
    AT 0xBFC05578
rom_event_setup:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sw    $a0, 32($sp)
    move  $a1, $a0
    LA_ROM $a0, 0xBFC09810
    jal   rom_dprintf
    nop
    lw    $a0, 32($sp)
    move  $t1, $zero
    sll   $v0, $a0, 3
    subu  $v0, $v0, $a0
    sll   $a0, $v0, 2               # n * 28
    addiu $v0, $zero, 0xB0
    jalr  $v0                       # kernel memory
    sw    $a0, 16($sp)
    beq   $v0, $zero, 2f
    lw    $a0, 16($sp)
    addiu $v1, $zero, 0x100
    sw    $a0, 36($v1)              # 0x124 size
    sw    $v0, 32($v1)              # 0x120 address
    addu  $a1, $v0, $a0
    move  $v1, $v0
1:  sltu  $t0, $v1, $a1
    beq   $t0, $zero, 3f
    nop
    addiu $v1, $v1, 28
    b     1b
    sw    $zero, -24($v1)           # status: free
2:  move  $a0, $zero
3:  lw    $ra, 28($sp)
    move  $v0, $a0
    jr    $ra
    addiu $sp, $sp, 32

    AT 0xBFC05600
rom_event_free:
    lw    $v1, 0x120($zero)
    lw    $a1, 0x124($zero)
    move  $v0, $zero
    addu  $a1, $a1, $v1
1:  sltu  $t0, $v1, $a1
    beq   $t0, $zero, 2f
    nop
    lw    $t0, 4($v1)
    nop
    beq   $t0, $zero, 3f
    addiu $v1, $v1, 28
    b     1b
    addiu $v0, $v0, 1
2:  addiu $v0, $zero, -1
3:  jr    $ra
    nop

    AT 0xBFC05648
rom_event_open:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    move  $t3, $a0
    jal   rom_event_free
    move  $t2, $a1
    addiu $v1, $zero, -1
    beq   $v0, $v1, 1f
    sll   $t0, $v0, 3
    subu  $t0, $t0, $v0
    sll   $t0, $t0, 2
    lw    $t1, 0x120($zero)
    nop
    addu  $t0, $t0, $t1
    addiu $t1, $zero, 0x1000
    sw    $t1, 4($t0)
    sw    $t3, 0($t0)
    sw    $t2, 8($t0)
    sw    $a2, 12($t0)
    sw    $a3, 16($t0)
    lui   $t1, 0xF100
    or    $v0, $v0, $t1
1:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

    /* v1 = the record of handle a0 (index = low 16 bits) */
    .macro EVENT_RECORD
    andi  $a0, $a0, 0xFFFF
    sll   $v1, $a0, 3
    subu  $v1, $v1, $a0
    sll   $v1, $v1, 2
    lw    $t0, 0x120($zero)
    nop
    addu  $v1, $v1, $t0
    .endm
    .macro EVENT_SET status
    EVENT_RECORD
    lw    $t0, 4($v1)
    nop
    beq   $t0, $zero, 1f
    addiu $t0, $zero, \status
    sw    $t0, 4($v1)
1:  jr    $ra
    addiu $v0, $zero, 1
    .endm
    AT 0xBFC056B4
rom_event_enable:
    EVENT_SET 0x2000
    AT 0xBFC056EC
rom_event_disable:
    EVENT_SET 0x1000
    AT 0xBFC05724
rom_event_close:
    EVENT_RECORD
    sw    $zero, 4($v1)
    jr    $ra
    addiu $v0, $zero, 1
    AT 0xBFC0574C
rom_event_test:
    EVENT_RECORD
    lw    $t0, 4($v1)
    addiu $t1, $zero, 0x4000
    bne   $t0, $t1, 1f
    move  $v0, $zero
    addiu $t0, $zero, 0x2000
    sw    $t0, 4($v1)
    addiu $v0, $zero, 1
1:  jr    $ra
    nop
    AT 0xBFC0578C
rom_event_wait:
    EVENT_RECORD
    addiu $t1, $zero, 0x4000
    addiu $t2, $zero, 0x2000
1:  lw    $t0, 4($v1)
    nop
    beq   $t0, $t1, 2f
    nop
    beq   $t0, $t2, 1b
    nop
    jr    $ra
    move  $v0, $zero
2:  sw    $t2, 4($v1)
    jr    $ra
    addiu $v0, $zero, 1

/* ---- Instruction cache flush: with interrupts off and the cache isolated,
 * a zero word to each of the 256 line positions of the first 4 KiB, the
 * cache control register set for the instruction cache around it; the
 * status register as it was. ---- */
    AT 0xBFC057F0
rom_icache_flush:
    mfc0  $t0, $12
    mtc0  $zero, $12
    lui   $t5, 0xFFFE
    lui   $t2, 0x0001
    ori   $t2, $t2, 0xE90C
    sw    $t2, 0x130($t5)
    lui   $t1, 0x0001
    mtc0  $t1, $12                  # the cache isolated
    move  $t3, $zero
    addiu $t4, $zero, 0xF80
1:  sw    $zero, 0($t3)
    sw    $zero, 16($t3)
    sw    $zero, 32($t3)
    sw    $zero, 48($t3)
    sw    $zero, 64($t3)
    sw    $zero, 80($t3)
    sw    $zero, 96($t3)
    sw    $zero, 112($t3)
    bne   $t3, $t4, 1b
    addiu $t3, $t3, 128
    mtc0  $zero, $12
    addiu $t2, $t2, 124
    sw    $t2, 0x130($t5)
    mtc0  $t0, $12
    jr    $ra
    nop

/* ---- String and character routines (bytes read signed, except memchr) ---- */
    AT 0xBFC05858
rom_toupper:
    addiu $v1, $a0, -0x61
    sltiu $v1, $v1, 26
    beq   $v1, $zero, 1f
    move  $v0, $a0
    addiu $v1, $zero, -33
    and   $v0, $v1, $a0
1:  jr    $ra
    nop
    AT 0xBFC05878
rom_tolower:
    addiu $v1, $a0, -0x41
    sltiu $v1, $v1, 26
    beq   $v1, $zero, 1f
    move  $v0, $a0
    ori   $v0, $a0, 0x20
1:  jr    $ra
    nop
    AT 0xBFC05894
rom_memchr:
    move  $v0, $a0
    addu  $a2, $a2, $a0
1:  bne   $v0, $a2, 2f
    nop
    jr    $ra
    move  $v0, $zero
2:  lbu   $v1, 0($v0)
    nop
    bne   $v1, $a1, 1b
    addiu $v0, $v0, 1
    jr    $ra
    addiu $v0, $v0, -1
    AT 0xBFC058C8
rom_lib_strcat:
    move  $v0, $a0
    move  $v1, $a0
1:  lb    $t0, 0($v1)
    nop
    bne   $t0, $zero, 1b
    addiu $v1, $v1, 1
    addiu $v1, $v1, -1
2:  lb    $a0, 0($a1)
    addiu $a1, $a1, 1
    beq   $a0, $zero, 3f
    nop
    addiu $v1, $v1, 1
    b     2b
    sb    $a0, -1($v1)
3:  jr    $ra
    sb    $zero, 0($v1)
    AT 0xBFC0590C
rom_lib_strcpy:
    move  $v0, $a0
    move  $v1, $a0
1:  lb    $a0, 0($a1)
    addiu $a1, $a1, 1
    addiu $v1, $v1, 1
    bne   $a0, $zero, 1b
    sb    $a0, -1($v1)
    jr    $ra
    nop
    AT 0xBFC05930
rom_strncpy:
    move  $v0, $a0
    addu  $a2, $a2, $a0
    move  $v1, $a0
    move  $a3, $zero
1:  beq   $v1, $a2, 3f
    addiu $v1, $v1, 1
    bne   $a3, $zero, 2f
    move  $a0, $zero
    lb    $a0, 0($a1)
    addiu $a1, $a1, 1
    sltiu $a3, $a0, 1
2:  b     1b
    sb    $a0, -1($v1)
3:  jr    $ra
    nop
    AT 0xBFC0596C
rom_strchr:                         # a1 = 0 finds nothing
    move  $v0, $a0
1:  lb    $v1, 0($v0)
    nop
    beq   $v1, $zero, 2f
    nop
    bne   $v1, $a1, 1b
    addiu $v0, $v0, 1
    jr    $ra
    addiu $v0, $v0, -1
2:  jr    $ra
    move  $v0, $zero
    AT 0xBFC0599C
rom_strrchr:
    move  $v0, $zero
1:  lb    $v1, 0($a0)
    nop
    beq   $v1, $zero, 2f
    nop
    bne   $v1, $a1, 1b
    addiu $a0, $a0, 1
    b     1b
    addiu $v0, $a0, -1
2:  jr    $ra
    nop
    AT 0xBFC059CC
rom_strlen:                         # changes v0 and v1 only
    move  $v0, $zero
1:  addu  $v1, $v0, $a0
    lb    $v1, 0($v1)
    nop
    beq   $v1, $zero, 2f
    nop
    b     1b
    addiu $v0, $v0, 1
2:  jr    $ra
    nop
    AT 0xBFC059F4
rom_strncat:
    move  $v0, $a0
    move  $v1, $a0
1:  lb    $a0, 0($v1)
    nop
    bne   $a0, $zero, 1b
    addiu $v1, $v1, 1
    addiu $v1, $v1, -1
    addu  $a2, $a2, $v1
2:  beq   $v1, $a2, 3f
    nop
    lb    $a0, 0($a1)
    addiu $a1, $a1, 1
    beq   $a0, $zero, 3f
    nop
    addiu $v1, $v1, 1
    b     2b
    sb    $a0, -1($v1)
3:  jr    $ra
    sb    $zero, 0($v1)
    AT 0xBFC05A44
rom_strcmp:
1:  lb    $v0, 0($a0)
    lb    $v1, 0($a1)
    nop
    bne   $v0, $v1, 2f
    addiu $a0, $a0, 1
    bne   $v0, $zero, 1b
    addiu $a1, $a1, 1
2:  jr    $ra
    subu  $v0, $v0, $v1
    AT 0xBFC05A68
rom_strncmp_lib:                    # changes v0, v1 and a3 only
    move  $v1, $zero
1:  beq   $v1, $a2, 3f
    addu  $a3, $v1, $a1
    addu  $v0, $v1, $a0
    lb    $v0, 0($v0)
    lb    $a3, 0($a3)
    nop
    bne   $v0, $a3, 2f
    nop
    bne   $v0, $zero, 1b
    addiu $v1, $v1, 1
2:  jr    $ra
    subu  $v0, $v0, $a3
3:  jr    $ra
    move  $v0, $zero
    AT 0xBFC05AA4
rom_strstr:                         # tried only at non-NUL positions
    addiu $sp, $sp, -24
    move  $a3, $a0
    sw    $ra, 20($sp)
    jal   rom_strlen
    move  $a0, $a1
    move  $a2, $v0
    move  $a0, $a3
1:  lb    $v0, 0($a0)
    nop
    beq   $v0, $zero, 2f
    nop
    jal   rom_strncmp_lib
    nop
    bne   $v0, $zero, 1b
    addiu $a0, $a0, 1
    b     3f
    addiu $a0, $a0, -1
2:  move  $a0, $zero
3:  lw    $ra, 20($sp)
    move  $v0, $a0
    jr    $ra
    addiu $sp, $sp, 24
/* ---- Kernel installation and small kernel services ---- */
    AT 0xBFC05AFC
rom_copy16:
    move  $v0, $zero
    addiu $v1, $zero, 16
1:  addu  $a2, $v0, $a0
    lw    $a3, 0($a2)
    addu  $a2, $v0, $a1
    addiu $v0, $v0, 4
    bne   $v0, $v1, 1b
    sw    $a3, 0($a2)
    jr    $ra
    nop
    AT 0xBFC05B24
rom_install_call_vectors:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    lui   $a0, 0xBFC0
    addiu $a1, $zero, 0xA0
    jal   rom_copy16
    addiu $a0, $a0, 0x6960
    lui   $a0, 0xBFC0
    addiu $a1, $zero, 0xB0
    jal   rom_copy16
    addiu $a0, $a0, 0x6970
    lw    $ra, 20($sp)
    lui   $a0, 0xBFC0
    addiu $a0, $a0, 0x6980
    addiu $a1, $zero, 0xC0
    j     rom_copy16
    addiu $sp, $sp, 24
    AT 0xBFC05B64
rom_install_exception_vector:
    lui   $a0, 0xBFC0
    addiu $a1, $zero, 0x80
    j     rom_copy16
    addiu $a0, $a0, 0x6950
    AT 0xBFC05B74
rom_default_exit:
    lui   $v0, 0
    move  $v1, $zero
    addiu $v0, $v0, 0x4B4C
    jr    $ra
    sw    $v0, 0x4BF8($v1)
    AT 0xBFC05B88
rom_custom_exit:
    lui   $v0, 0
    jr    $ra
    sw    $a0, 0x4BF8($v0)
    AT 0xBFC05B94
rom_clear_word24:
    jr    $ra
    sw    $zero, 24($a0)
    AT 0xBFC05B9C
rom_return_zero:
    jr    $ra
    move  $v0, $zero
    AT 0xBFC05BA4
rom_return_bfc00080:
    lui   $v0, 0xBFC0
    jr    $ra
    addiu $v0, $v0, 0x80
    AT 0xBFC05BB0
rom_b_table_address:
    jr    $ra
    addiu $v0, $zero, 0x49CC
    AT 0xBFC05BD8
rom_c_table_address:
    jr    $ra
    addiu $v0, $zero, 0x494C
/* ---- Text to number (decimal) ---- */
    AT 0xBFC05C00
rom_atoi:
    addiu $a2, $zero, 10
    j     rom_strtol
    move  $a1, $zero
    AT 0xBFC05C0C
rom_atol:
    j     rom_atoi
    nop
    AT 0xBFC05C14
rom_relink_a_table:
    addiu $v1, $zero, 0x49CC
    move  $v0, $zero
    move  $a1, $zero
    move  $a0, $v1
    addiu $v0, $v0, 0x200
    addiu $a2, $zero, 40
1:  lw    $t0, 0xC8($v1)            # B 0x32..0x3B to A 0x00..0x09
    addu  $a3, $a1, $v0
    addiu $a1, $a1, 4
    sw    $t0, 0($a3)
    bne   $a1, $a2, 1b
    addiu $v1, $v1, 4
    lw    $v1, 0xF0($a0)            # B 0x3C..0x3F to A 0x3B..0x3E
    nop
    sw    $v1, 0xEC($v0)
    lw    $v1, 0xF4($a0)
    nop
    sw    $v1, 0xF0($v0)
    lw    $v1, 0xF8($a0)
    nop
    sw    $v1, 0xF4($v0)
    lw    $v1, 0xFC($a0)
    nop
    sw    $v1, 0xF8($v0)
    lw    $v1, 0x2C($v0)
    nop
    ori   $v1, $v1, 1
    jr    $ra
    sw    $v1, 0x2C($v0)

/* ---- Fatal error report: the three values, the first thread's saved
 * registers, the halt byte, then a spin ---- */
    AT 0xBFC05C8C
rom_fatal_report:
    addiu $sp, $sp, -40
    move  $a3, $a2
    sw    $s0, 28($sp)
    move  $a2, $a1
    lw    $s0, 0x110($zero)
    move  $a1, $a0
    LA_ROM $a0, 0xBFC09830
    sw    $ra, 36($sp)
    jal   rom_dprintf
    sw    $s1, 32($sp)
    lw    $a3, 0x98($s0)
    lw    $a2, 0x94($s0)
    lw    $a1, 0x88($s0)
    LA_ROM $a0, 0xBFC09860
    mfc0  $s1, $8
    jal   rom_dprintf
    sw    $s1, 16($sp)
    .irp k, 0, 1, 2, 3, 4, 5, 6, 7
    lw    $v0, (0x14 + 16 * \k)($s0)
    lw    $a3, (0x10 + 16 * \k)($s0)
    lw    $a2, (0x0C + 16 * \k)($s0)
    lw    $a1, (0x08 + 16 * \k)($s0)
    LA_ROM $a0, (0xBFC09894 + 0x28 * \k)
    jal   rom_dprintf
    sw    $v0, 16($sp)
    .endr
    lw    $a2, 0x8C($s0)
    lw    $a1, 0x88($s0)
    LA_ROM $a0, 0xBFC099D4
    jal   rom_dprintf
    nop
    LA_ROM $a0, 0xBFC09670
    jal   rom_dprintf
    nop
    lui   $v0, 0x1F80
    sb    $zero, 0x2081($v0)
1:  b     1b
    nop

/* ---- Kernel image and A-function table installation ---- */
    AT 0xBFC05E10
rom_install_kernel:
    lui   $v0, 0xBFC1
    lw    $a2, -27132($v0)          # 0xBFC09604: kernel length
    lui   $a1, 0xBFC2
    addiu $a1, $a1, -0x1B2C
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   rom_memcpy
    addiu $a0, $zero, 0x500
    lui   $v0, 0xBFC1
    lw    $ra, 20($sp)
    addiu $a0, $zero, 0x4BA0
    lw    $a2, -27128($v0)          # 0xBFC09608: zero area length
    move  $a1, $zero
    j     rom_memset
    addiu $sp, $sp, 24
    AT 0xBFC05E54
rom_install_a_table:
    addiu $a1, $zero, 0x464C
    addiu $a0, $zero, 0x200
    j     rom_memcpy
    addiu $a2, $zero, 768
    AT 0xBFC05E6C
rom_return_zero2:
    jr    $ra
    move  $v0, $zero

/* ---- Digit value, absolute value, number with end position ---- */
    AT 0xBFC05E74
rom_todigit:                        # 0-15, or 9999999 for no digit
    addiu $v0, $a0, -0x30
    sltiu $v1, $v0, 10
    bne   $v1, $zero, 3f
    nop
    addiu $v0, $zero, -33
    and   $v0, $v0, $a0
    addiu $v0, $v0, -0x41
    sltiu $v0, $v0, 6
    bne   $v0, $zero, 1f
    lui   $v0, 0x98
    jr    $ra
    ori   $v0, $v0, 0x967F
1:  addiu $v0, $a0, -0x41
    sltiu $v0, $v0, 26
    beq   $v0, $zero, 2f
    nop
    ori   $a0, $a0, 0x20
2:  addiu $v0, $a0, -0x57
3:  jr    $ra
    nop
    AT 0xBFC05EC4
rom_abs:
    sra   $v0, $a0, 31
    xor   $a0, $a0, $v0
    jr    $ra
    subu  $v0, $a0, $v0
    AT 0xBFC05ED4
rom_atob:                           # a1 receives the number; v0 = where the scan stopped
    addiu $sp, $sp, -32
    addiu $a2, $zero, 10
    sw    $s0, 24($sp)
    move  $s0, $a1
    sw    $ra, 28($sp)
    jal   rom_strtol
    addiu $a1, $sp, 16
    sw    $v0, 0($s0)
    lw    $ra, 28($sp)
    lw    $v0, 16($sp)
    lw    $s0, 24($sp)
    jr    $ra
    addiu $sp, $sp, 32
    AT 0xBFC05F08
rom_strpbrk:                        # changes v0, v1, a0 and a2 only
    move  $v0, $a0
1:  lb    $a0, 0($v0)
    addiu $v0, $v0, 1
    beq   $a0, $zero, 3f
    move  $v1, $a1
2:  lb    $a2, 0($v1)
    addiu $v1, $v1, 1
    beq   $a2, $zero, 1b
    nop
    bne   $a0, $a2, 2b
    nop
    jr    $ra
    addiu $v0, $v0, -1
3:  jr    $ra
    move  $v0, $zero
    AT 0xBFC05F48
rom_strspn:                         # the longest run of bytes in the set
    move  $v0, $zero
    move  $v1, $zero
1:  lb    $a3, 0($a0)
    nop
    beq   $a3, $zero, 5f
    move  $a2, $a1
2:  lb    $t0, 0($a2)
    nop
    beq   $t0, $zero, 4f
    nop
    bne   $a3, $t0, 2b
    addiu $a2, $a2, 1
    addiu $v1, $v1, 1
    sltu  $a2, $v0, $v1
    beq   $a2, $zero, 6f
    nop
    b     6f
    move  $v0, $v1
4:  move  $v1, $zero
6:  b     1b
    addiu $a0, $a0, 1
5:  jr    $ra
    nop
    AT 0xBFC05FA8
rom_strcspn:                        # the longest run of bytes outside the set
    move  $v0, $zero
    move  $v1, $zero
1:  lb    $a3, 0($a0)
    nop
    beq   $a3, $zero, 5f
    move  $a2, $a1
2:  lb    $t0, 0($a2)
    nop
    beq   $t0, $zero, 3f
    nop
    bne   $a3, $t0, 2b
    addiu $a2, $a2, 1
    b     6f
    move  $v1, $zero
3:  addiu $v1, $v1, 1
    sltu  $a2, $v0, $v1
    beq   $a2, $zero, 6f
    nop
    move  $v0, $v1
6:  b     1b
    addiu $a0, $a0, 1
5:  jr    $ra
    nop
    AT 0xBFC06008
rom_strtok:                         # keeps its place at 0x854C; no leading delimiters skipped
    addiu $sp, $sp, -24
    lui   $t0, 1
    move  $a3, $a0
    bne   $a0, $zero, 1f
    sw    $ra, 20($sp)
    lw    $a3, -0x7AB4($t0)
    nop
    move  $a0, $a3
1:  jal   rom_strpbrk
    nop
    beq   $v0, $zero, 2f
    sw    $v0, -0x7AB4($t0)
    sb    $zero, 0($v0)
2:  lw    $ra, 20($sp)
    move  $v0, $a3
    jr    $ra
    addiu $sp, $sp, 24
/* ---- Guarded block copy (source first), zero fill and comparison ---- */
    AT 0xBFC0604C
rom_bcopy:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    beq   $a0, $zero, 1f
    move  $s0, $a0
    bltz  $a2, 1f
    move  $a0, $a1
    jal   rom_memcpy
    move  $a1, $s0
1:  lw    $ra, 20($sp)
    move  $v0, $s0
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24
    AT 0xBFC06084
rom_bzero:                          # a0 block, a1 count: a0, or 0 when nothing was cleared
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    beq   $a0, $zero, 2f
    move  $s0, $a0
    blez  $a1, 1f
    move  $a2, $a1
    jal   rom_memset
    move  $a1, $zero
2:  lw    $ra, 20($sp)
    move  $v0, $s0
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24
1:  b     2b
    move  $s0, $zero
    AT 0xBFC060C4
rom_bcmp:
    beq   $a0, $zero, 1f
    nop
    beq   $a1, $zero, 1f
    nop
    j     rom_memcmp
    nop
1:  jr    $ra
    move  $v0, $zero

/* ---- Random numbers, callback loop, binary search ---- */
    AT 0xBFC060E4
rom_rand:                           # seed = seed * 1103515245 + 12345; bits 16-30
    lui   $v1, 1
    lw    $a0, -0x7AB8($v1)
    lui   $v0, 0x41C6
    addiu $v0, $v0, 0x4E6D
    mult  $a0, $v0
    mflo  $v0
    addiu $v0, $v0, 12345
    sw    $v0, -0x7AB8($v1)
    srl   $v0, $v0, 16
    jr    $ra
    andi  $v0, $v0, 0x7FFF
    AT 0xBFC06110
rom_srand:
    lui   $v0, 1
    jr    $ra
    sw    $a0, -0x7AB8($v0)
    AT 0xBFC0611C
rom_call_until:                     # the fifth argument, called with a0, a1 and the count left, until it returns 0
    bgtz  $a2, 1f
    nop
    move  $a1, $zero
    jr    $ra
    move  $v0, $a1
1:  addiu $sp, $sp, -24
    sw    $ra, 20($sp)
2:  lw    $v0, 40($sp)
    addiu $a2, $a2, -1
    sw    $a2, 32($sp)
    sw    $a1, 28($sp)
    jalr  $v0
    sw    $a0, 24($sp)
    lw    $a0, 24($sp)
    lw    $a1, 28($sp)
    lw    $a2, 32($sp)
    beq   $v0, $zero, 3f
    nop
    bgtz  $a2, 2b
    nop
    move  $a1, $zero
3:  lw    $ra, 20($sp)
    move  $v0, $a1
    jr    $ra
    addiu $sp, $sp, 24
    AT 0xBFC06180
rom_bsearch:                        # a0 key, a1 base, a2 count, a3 size, fifth argument the comparison
    addiu $sp, $sp, -40
    sw    $s2, 32($sp)
    sw    $s1, 28($sp)
    sw    $ra, 36($sp)
    sw    $s0, 24($sp)
    sw    $a0, 40($sp)
    move  $s2, $a1
    move  $s1, $zero
1:  slt   $v0, $s1, $a2
    bne   $v0, $zero, 2f
    subu  $s0, $a2, $s1
    b     4f
    move  $a0, $zero
2:  sra   $s0, $s0, 1
    addu  $s0, $s0, $s1             # the middle of what is left
    mult  $s0, $a3
    lw    $a1, 40($sp)
    lw    $v0, 56($sp)
    sw    $a2, 48($sp)
    sw    $a3, 52($sp)
    mflo  $a0
    addu  $a0, $a0, $s2
    jalr  $v0
    sw    $a0, 16($sp)
    lw    $a0, 16($sp)
    beq   $v0, $zero, 4f
    lw    $a3, 52($sp)
    bltz  $v0, 1b
    move  $a2, $s0                  # the bound is exclusive
    lw    $a2, 48($sp)
    b     1b
    addiu $s1, $s0, 1
4:  lw    $ra, 36($sp)
    lw    $s2, 32($sp)
    lw    $s1, 28($sp)
    move  $v0, $a0
    lw    $s0, 24($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* ---- System information: value i of fifteen through the routine the ROM
 * table at 0xBFC0A2DC names (0 for an index of 15 or more) ---- */
    AT 0xBFC06220
rom_system_info:
    sltiu $v0, $a0, 15
    beq   $v0, $zero, rom_info_zero
    sll   $a0, $a0, 2
    lui   $v0, 0xBFC1
    addiu $v0, $v0, -0x5D24         # 0xBFC0A2DC
    addu  $v0, $v0, $a0
    lw    $v0, 0($v0)
    nop
    jr    $v0
    nop
    AT 0xBFC06248
rom_info_date:                      /* the image's date, BCD */
    lui   $v0, 0x2026
    jr    $ra
    addiu $v0, $v0, 0x101
    AT 0xBFC06254
rom_info_version:                   /* the version text after the table */
    lui   $v0, 0xBFC1
    jr    $ra
    addiu $v0, $v0, -0x5CE8         # 0xBFC0A318
    AT 0xBFC06260
rom_info_prid:
    mfc0  $v0, $15
    nop
    jr    $ra
    nop
    AT 0xBFC06270
rom_info_zero:
    jr    $ra
    move  $v0, $zero
    AT 0xBFC06278
rom_info_ram:                       /* the RAM size in KiB */
    lui   $v0, 0
    lw    $v0, 0x60($v0)
    jr    $ra
    sll   $v0, $v0, 10
    AT 0xBFC06288
rom_info_400:
    jr    $ra
    addiu $v0, $zero, 0x400
    AT 0xBFC06290
rom_info_200:
    jr    $ra
    addiu $v0, $zero, 0x200
    AT 0xBFC06298
rom_info_1:
    jr    $ra
    addiu $v0, $zero, 1
    AT 0xBFC062A0
rom_info_3:
    jr    $ra
    addiu $v0, $zero, 3

/* ---- RAM size: a0 megabytes (2, 4, 8 or 16) into bits 8 to 10 of the
 * memory control register and RAM word 0x60, then a line on the console;
 * any other size changes nothing and says so ---- */
    AT 0xBFC062A8
rom_set_ram_size:
    lui   $v1, 0x1F80
    lw    $a1, 0x1060($v1)
    addiu $v0, $zero, -0x701        # 0xFFFFF8FF
    addiu $a2, $zero, 8
    beq   $a0, $a2, 6f
    and   $v0, $v0, $a1
    slti  $a2, $a0, 9
    beq   $a2, $zero, 5f
    nop
    addiu $a1, $zero, 2
    beq   $a0, $a1, 7f
    addiu $a1, $zero, 4
    beq   $a0, $a1, 7f
    ori   $v0, $v0, 0x400
4:  lui   $a0, 0xBFC1
    j     rom_printf
    addiu $a0, $a0, -0x6618         # 0xBFC099E8
5:  addiu $v0, $zero, 16
    bne   $v0, $a0, 4b
    ori   $a1, $a1, 0x700
    sw    $a1, 0x1060($v1)
    b     8f
    lui   $v0, 0
6:  ori   $v0, $v0, 0x300
7:  sw    $v0, 0x1060($v1)
    lui   $v0, 0
8:  sw    $a0, 0x60($v0)
    move  $a1, $a0
    lui   $a0, 0xBFC1
    j     rom_printf
    addiu $a0, $a0, -0x65EC         # 0xBFC09A14

/* ---- Executable loading: needs the file layer, not installed yet ---- */
/* ---- Executable loading ---- */
/* Header of an open file: a0 = handle, a1 = record; v0 = 1, 0 when short. */
    AT 0xBFC06324
rom_exe_header:
    addiu $sp, $sp, -24
    addiu $t1, $zero, 0x34
    sw    $ra, 20($sp)
    sw    $a1, 28($sp)
    lui   $a1, 1
    addiu $a2, $zero, 0x800
    addiu $v0, $zero, 0xB0
    jalr  $v0
    addiu $a1, $a1, -0x7A68         # 0x8598
    slti  $v1, $v0, 0x800
    bne   $v1, $zero, 1f
    move  $v0, $zero
    lw    $a0, 28($sp)
    lui   $a1, 1
    addiu $a2, $zero, 60
    jal   rom_memcpy
    addiu $a1, $a1, -0x7A58         # 0x85A8
    addiu $v0, $zero, 1
1:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

/* Header of a named file: a0 = name, a1 = record; v0 = 1 or 0. */
    AT 0xBFC0637C
rom_exe_header_named:
    addiu $sp, $sp, -40
    addiu $t1, $zero, 0x32
    sw    $ra, 36($sp)
    sw    $s1, 32($sp)
    sw    $s0, 28($sp)
    sw    $a1, 44($sp)
    addiu $s1, $zero, 0xB0
    jalr  $s1
    addiu $a1, $zero, 1
    bltz  $v0, 1f
    move  $s0, $zero
    lw    $a1, 44($sp)
    move  $a0, $v0
    jal   rom_exe_header
    sw    $v0, 16($sp)
    move  $s0, $v0
    addiu $t1, $zero, 0x36
    lw    $a0, 16($sp)
    jalr  $s1
    nop
1:  lw    $ra, 36($sp)
    lw    $s1, 32($sp)
    move  $v0, $s0
    lw    $s0, 28($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Load a named file: a0 = name, a1 = record; v0 = 1 loaded, 0 failed. */
    AT 0xBFC063E4
rom_load_exe:
    addiu $sp, $sp, -40
    addiu $t1, $zero, 0x32
    sw    $s1, 28($sp)
    sw    $ra, 36($sp)
    sw    $s2, 32($sp)
    sw    $s0, 24($sp)
    move  $s1, $a1
    addiu $s2, $zero, 0xB0
    jalr  $s2
    addiu $a1, $zero, 1
    bltz  $v0, 3f
    move  $s0, $zero
    move  $a0, $v0
    move  $a1, $s1
    jal   rom_exe_header
    sw    $v0, 16($sp)
    lw    $a0, 16($sp)
    bne   $v0, $zero, 2f
    move  $s0, $v0
    addiu $t1, $zero, 0x36          # short header: close, fail
    jalr  $s2
    nop
    b     3f
    nop
2:  lw    $a1, 8($s1)               # the text to its address
    lw    $a2, 12($s1)
    addiu $t1, $zero, 0x34
    jalr  $s2
    sw    $a0, 16($sp)
    addiu $t1, $zero, 0x36
    lw    $a0, 16($sp)
    jalr  $s2
    nop
    jal   rom_icache_flush
    nop
3:  lw    $ra, 36($sp)
    lw    $s2, 32($sp)
    lw    $s1, 28($sp)
    move  $v0, $s0
    lw    $s0, 24($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Load and run by name: a0 = name, a1 = stack address, a2 = stack size.
 * The name after the device is taken in upper case, with ";1" added when
 * it has no version; never returns. */
    AT 0xBFC0648C
rom_load_run:
    addiu $sp, $sp, -80
    sw    $s2, 60($sp)
    sw    $s1, 56($sp)
    sw    $ra, 76($sp)
    sw    $s5, 72($sp)
    sw    $s4, 68($sp)
    sw    $s3, 64($sp)
    sw    $s0, 52($sp)
    move  $s2, $a1
    move  $s1, $a2
    lui   $s5, 1
    ori   $s0, $zero, 0x8558        # the header record
    lui   $s4, 1
    lui   $s3, 1
    lw    $t0, -0x7A88($s4)         # its stack words, kept for a second run
    lw    $t1, -0x7A84($s3)
    addiu $v1, $sp, 16              # the name buffer, 36 bytes
    sw    $t0, -0x7AAC($s4)
    sw    $t1, -0x7AB0($s3)
    addiu $a1, $zero, 0x3A
    addiu $t3, $sp, 52              # its end: a longer name is not loaded
1:  lb    $v0, 0($a0)               # the device part as it stands
    beq   $v1, $t3, 11f
    addiu $a2, $zero, -33
    beq   $v0, $zero, 3f
    nop
    beq   $v0, $a1, 3f
    sb    $v0, 0($v1)               # a ':' is stored again below
    addiu $a0, $a0, 1
    b     1b
    addiu $v1, $v1, 1
3:  lb    $v0, 0($a0)               # the rest in upper case
    beq   $v1, $t3, 11f
    addiu $a0, $a0, 1
    addiu $t0, $v0, -0x61
    sltiu $t0, $t0, 26
    beq   $t0, $zero, 4f
    nop
    and   $v0, $v0, $a2
4:  addiu $v1, $v1, 1
    bne   $v0, $zero, 3b
    sb    $v0, -1($v1)
    addiu $v0, $sp, 16
    addiu $a0, $zero, 0x3B
5:  lb    $v1, 0($v0)
    nop
    beq   $v1, $a0, 7f
    nop
    bne   $v1, $zero, 5b
    addiu $v0, $v0, 1
    addiu $v0, $v0, -1              # no version: ";1", room permitting
    addiu $t0, $v0, 2
    sltu  $t0, $t0, $t3
    beq   $t0, $zero, 11f
    sb    $a0, 0($v0)
    addiu $t0, $zero, 0x31
    sb    $t0, 1($v0)
    sb    $zero, 2($v0)
7:
    addiu $a0, $zero, 2
    syscall
    move  $a1, $s0
    jal   rom_load_exe
    addiu $a0, $sp, 16
    beq   $v0, $zero, 11f
    move  $a2, $zero
    addiu $a1, $zero, 1
    move  $a0, $s0
    sw    $s2, -0x7A88($s4)
    jal   rom_enter_exe
    sw    $s1, -0x7A84($s3)
    b     12f
    lui   $a0, 0xBFC1
11: lui   $a0, 0xBFC1
    jal   rom_printf
    addiu $a0, $a0, (0xBFC09A3C - 0xBFC10000)
    lui   $a0, 0xBFC1
12: addiu $a0, $a0, (0xBFC09A4C - 0xBFC10000)
    jal   rom_printf
    move  $a1, $zero
    addiu $a0, $zero, 2
    syscall
    addiu $a1, $s5, -0x7AA8
    jal   rom_load_exe
    move  $a0, $zero
    beq   $v0, $zero, 16f
    lw    $t0, -0x7AAC($s4)
    lw    $t1, -0x7AB0($s3)
    move  $a2, $zero
    sw    $t0, -0x7A88($s4)
    addiu $a1, $zero, 1
    move  $a0, $s0
    jal   rom_enter_exe
    sw    $t1, -0x7A84($s3)
16: lui   $a0, 0xBFC1
    jal   rom_printf
    addiu $a0, $a0, (0xBFC09A68 - 0xBFC10000)
17: b     17b
    nop

/* Run a loaded program: a0 = record; a1, a2 become its a0, a1. */
    AT 0xBFC06634
rom_enter_exe:
    sw    $s0, 56($a0)
    sw    $ra, 52($a0)
    sw    $sp, 40($a0)
    sw    $fp, 44($a0)
    sw    $gp, 48($a0)
    lw    $t0, 28($a0)
    lw    $t3, 32($a0)
    beq   $t0, $zero, 2f
    move  $s0, $a0
    lw    $t1, 24($a0)
1:  addi  $t0, $t0, -4
    sw    $zero, 0($t1)
    bgtz  $t0, 1b
    addi  $t1, $t1, 4
2:  beq   $t3, $zero, 3f
    lw    $t2, 0($a0)
    lw    $t1, 36($a0)
    nop
    add   $sp, $t3, $t1
    move  $fp, $sp
3:  lw    $gp, 4($a0)
    move  $a0, $a1
    jalr  $t2
    move  $a1, $a2
    lw    $ra, 52($s0)
    lw    $sp, 40($s0)
    lw    $fp, 44($s0)
    lw    $gp, 48($s0)
    lw    $s0, 56($s0)
    jr    $ra
    addiu $v0, $zero, 1

/* ---- Register context save and restore ---- */
    AT 0xBFC066B0
rom_save_context:
    sw    $ra, 0($a0)
    sw    $sp, 4($a0)
    sw    $fp, 8($a0)
    sw    $s0, 12($a0)
    sw    $s1, 16($a0)
    sw    $s2, 20($a0)
    sw    $s3, 24($a0)
    sw    $s4, 28($a0)
    sw    $s5, 32($a0)
    sw    $s6, 36($a0)
    sw    $s7, 40($a0)
    sw    $gp, 44($a0)
    jr    $ra
    move  $v0, $zero
    AT 0xBFC066EC
rom_restore_context:
    lw    $ra, 0($a0)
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
    lw    $gp, 44($a0)
    jr    $ra
    move  $v0, $a1

/* ---- Thread control blocks ---- */
    AT 0xBFC06728
rom_thread_setup:
    addiu $sp, $sp, -56
    sw    $s3, 40($sp)
    sw    $s1, 32($sp)
    move  $s3, $a0                  # n current-thread entries
    sw    $s0, 28($sp)
    LA_ROM $a0, 0xBFC09A78
    sll   $s0, $s3, 2
    addiu $s1, $zero, 0x100
    sw    $s2, 36($sp)
    sw    $ra, 52($sp)
    sw    $s5, 48($sp)
    sw    $s4, 44($sp)
    move  $s2, $a1                  # m blocks
    jal   rom_dprintf
    nop
    sw    $s0, 12($s1)              # 0x10C
    move  $t1, $zero
    addiu $s5, $zero, 0xB0
    jalr  $s5
    move  $a0, $s0
    bne   $v0, $zero, 2f
    sll   $v1, $s2, 1
1:  b     9f
    move  $v0, $zero
2:  addu  $v1, $v1, $s2
    sll   $a0, $v1, 6               # 192 m
    move  $s4, $v0
    sw    $a0, 20($s1)              # 0x114
    move  $t1, $zero
    jalr  $s5
    sw    $a0, 16($sp)
    beq   $v0, $zero, 1b
    move  $v1, $zero
    lw    $a0, 16($sp)
3:  slt   $a1, $v1, $s3             # current-thread entries to 0
    beq   $a1, $zero, 4f
    sll   $a1, $v1, 2
    addu  $a1, $a1, $s4
    sw    $zero, 0($a1)
    b     3b
    addiu $v1, $v1, 1
4:  move  $a1, $v0
    move  $v1, $zero
    addiu $a3, $zero, 0x1000
5:  slt   $a2, $v1, $s2             # every block free
    beq   $a2, $zero, 6f
    nop
    sw    $a3, 0($a1)
    addiu $v1, $v1, 1
    b     5b
    addiu $a1, $a1, 192
6:  addiu $v1, $zero, 0x4000
    sw    $v1, 0($v0)               # block 0 in use
    sw    $v0, 0($s4)
    sw    $v0, 16($s1)              # 0x110
    sw    $s4, 8($s1)               # 0x108
    addu  $v0, $a0, $s0
9:  lw    $ra, 52($sp)
    lw    $s5, 48($sp)
    lw    $s4, 44($sp)
    lw    $s3, 40($sp)
    lw    $s2, 36($sp)
    lw    $s1, 32($sp)
    lw    $s0, 28($sp)
    jr    $ra
    addiu $sp, $sp, 56

    AT 0xBFC06834
rom_thread_free:
    addiu $v0, $zero, 0x100
    lw    $v1, 20($v0)              # table size
    addiu $a0, $zero, 192
    divu  $v1, $a0
    lw    $v1, 16($v0)              # table
    addiu $a0, $zero, 0x1000
    move  $v0, $zero
1:  mflo  $a1
    beq   $v0, $a1, 2f
    nop
    lw    $a1, 0($v1)
    nop
    beq   $a0, $a1, 3f
    addiu $v1, $v1, 192
    b     1b
    addiu $v0, $v0, 1
2:  addiu $v0, $zero, -1
3:  jr    $ra
    nop

    AT 0xBFC0688C
rom_thread_open:
    addiu $sp, $sp, -24
    move  $t1, $a0
    sw    $ra, 20($sp)
    jal   rom_thread_free
    move  $t0, $a1
    addiu $v1, $zero, -1
    beq   $v0, $v1, 1f
    sll   $a3, $v0, 1
    lui   $v1, 0
    lw    $v1, 0x110($v1)
    addu  $a3, $a3, $v0
    sll   $a3, $a3, 6
    addu  $v1, $v1, $a3
    addiu $a3, $zero, 0x4000
    sw    $a3, 0($v1)
    addiu $a3, $zero, 0x1000
    sw    $a3, 4($v1)
    sw    $t0, 0x7C($v1)
    sw    $t0, 0x80($v1)
    sw    $t1, 0x88($v1)
    sw    $a2, 0x78($v1)
    lui   $v1, 0xFF00
    or    $v0, $v0, $v1
1:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

    AT 0xBFC068F8
rom_thread_close:
    andi  $a0, $a0, 0xFFFF
    lui   $v0, 0
    lw    $v1, 0x110($v0)
    sll   $v0, $a0, 1
    addu  $v0, $v0, $a0
    sll   $v0, $v0, 6
    addu  $v0, $v0, $v1
    addiu $v1, $zero, 0x1000
    sw    $v1, 0($v0)
    jr    $ra
    addiu $v0, $zero, 1

    AT 0xBFC06924
rom_thread_change:
    andi  $a0, $a0, 0xFFFF
    sll   $v0, $a0, 1
    lui   $v1, 0
    lw    $a1, 0x110($v1)
    addu  $v0, $v0, $a0
    sll   $v0, $v0, 6
    addiu $a0, $zero, 3
    addu  $a1, $a1, $v0
    syscall
    jr    $ra
    nop

/* ---- Vector bodies copied to 0x80, 0xA0, 0xB0, 0xC0; the A 0x3F call ---- */
    AT 0xBFC06950
rom_vec_exception:
    lui   $k0, 0
    addiu $k0, $k0, 0x27AC
    jr    $k0
    nop
rom_vec_a:
    addiu $t0, $zero, 0x2A80
    jr    $t0
    nop
    nop
rom_vec_b:
    addiu $t0, $zero, 0x2AA0
    jr    $t0
    nop
    nop
rom_vec_c:
    addiu $t0, $zero, 0x2AC0
    jr    $t0
    nop
    nop
rom_call_a3f:
    addiu $t2, $zero, 0xA0
    jr    $t2
    addiu $t1, $zero, 0x3F

/* ---- Small string routines of the boot ---- */
    AT 0xBFC0699C
rom_is_space:                       # 1 for ' ' and 0x09-0x0D
    addiu $v1, $zero, 0x20
    beq   $a0, $v1, 1f
    addiu $v0, $zero, 1
    addiu $a0, $a0, -9
    sltiu $v0, $a0, 5
1:  jr    $ra
    nop
    AT 0xBFC069B8
rom_strncmp:
    move  $v0, $zero
1:  beq   $a2, $zero, 3f
    nop
    lbu   $t0, 0($a0)
    lbu   $t1, 0($a1)
    addiu $a2, $a2, -1
    bne   $t0, $t1, 2f
    addiu $a0, $a0, 1
    bne   $t0, $zero, 1b
    addiu $a1, $a1, 1
    jr    $ra
    nop
2:  subu  $v0, $t0, $t1
3:  jr    $ra
    nop
    AT 0xBFC069F4
rom_spu_mute:
    lui   $v0, 0x1F80
    sh    $zero, 0x1D86($v0)
    sh    $zero, 0x1D84($v0)
    sh    $zero, 0x1D82($v0)
    sh    $zero, 0x1D80($v0)
    jr    $ra
    nop

/* ---- Fatal boot error and the first kernel block ---- */
    AT 0xBFC06A10
rom_boot_fatal:
    addiu $sp, $sp, -24
    lui   $v0, 0xBF80
    addiu $v1, $zero, 15
    move  $a1, $a0
    sw    $ra, 20($sp)
    addiu $t1, $zero, 0xA1
    sb    $v1, 0x2041($v0)
    addiu $v0, $zero, 0xA0
    jalr  $v0
    addiu $a0, $zero, 0x42
    AT 0xBFC06A38
rom_kernel_block:
    addiu $sp, $sp, -32
    move  $t1, $zero
    sw    $ra, 28($sp)
    addiu $v0, $zero, 0xB0
    jalr  $v0
    addiu $a0, $zero, 32
    beq   $v0, $zero, 1f
    move  $a0, $v0
    addiu $a1, $zero, 32
    jal   rom_bzero
    sw    $v0, 16($sp)
    lw    $v1, 16($sp)
    nop
    sw    $v1, 0x100($zero)
    addiu $v1, $zero, 32
    addiu $v0, $zero, 0x100
    sw    $v1, 0x104($zero)
1:  lw    $ra, 28($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 32

    AT 0xBFC06A8C
rom_strcpy:
1:  lbu   $t0, 0($a1)
    addiu $a1, $a1, 1
    sb    $t0, 0($a0)
    bne   $t0, $zero, 1b
    addiu $a0, $a0, 1
    jr    $ra
    nop
    AT 0xBFC06AA8
rom_strcat:
    move  $v0, $a0
1:  lbu   $t0, 0($a0)               # find the end
    nop
    bne   $t0, $zero, 1b
    addiu $a0, $a0, 1
    j     rom_strcpy
    addiu $a0, $a0, -1
    AT 0xBFC06AE4
/* One key of the configuration text at 0x8598: a0 = the word to set,
 * a1 = the key. Only the first line that starts with the key counts. */
rom_config_key:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    move  $t3, $a0
    move  $t4, $a1
    move  $t5, $zero                # key length
1:  addu  $t0, $t4, $t5
    lb    $t0, 0($t0)
    nop
    beq   $t0, $zero, 2f
    nop
    b     1b
    addiu $t5, $t5, 1
2:  ori   $t2, $zero, 0x8598        # line start
3:  move  $a0, $t2
    move  $a1, $t4
    jal   rom_strncmp
    move  $a2, $t5
    beq   $v0, $zero, 5f
    nop
4:  lb    $t0, 0($t2)               # not this line: on to the next one
    addiu $t2, $t2, 1
    beq   $t0, $zero, 9f
    addiu $t1, $zero, 10
    beq   $t0, $t1, 3b
    addiu $t1, $zero, 13
    beq   $t0, $t1, 3b
    nop
    b     4b
    nop
5:  addu  $t2, $t2, $t5
6:  lb    $a0, 0($t2)               # '=' after optional white space
    addiu $t2, $t2, 1
    beq   $a0, $zero, 7f
    addiu $t1, $zero, 0x3D
    beq   $a0, $t1, 7f
    nop
    jal   rom_is_space
    nop
    bne   $v0, $zero, 6b
    nop
    b     9f
    nop
7:  move  $t6, $zero                # the hexadecimal value
    move  $t7, $zero
8:  lb    $a0, 0($t2)
    nop
    beq   $a0, $zero, 10f
    nop
    jal   rom_is_space
    nop
    lb    $t0, 0($t2)
    beq   $v0, $zero, 81f
    nop
    bne   $t7, $zero, 10f
    nop
    b     8b
    addiu $t2, $t2, 1
81: addiu $t1, $t0, -0x30
    sltiu $v0, $t1, 10
    bne   $v0, $zero, 82f
    nop
    ori   $t1, $t0, 0x20            # a letter: a to f in either case
    addiu $t1, $t1, -0x61
    sltiu $v0, $t1, 6
    beq   $v0, $zero, 9f
    nop
    addiu $t1, $t1, 10
82: sll   $t6, $t6, 4
    or    $t6, $t6, $t1
    addiu $t7, $zero, 1
    b     8b
    addiu $t2, $t2, 1
10: sw    $t6, 0($t3)
    lw    $ra, 20($sp)
    LA_ROM_ANY $a0, rom_key_format
    move  $a1, $t4
    move  $a2, $t6
    j     rom_printf
    addiu $sp, $sp, 24
9:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

/* ---- Enter the executable ---- */
    AT 0xBFC06C54
rom_exec:
    move  $v1, $a0
    addiu $a0, $zero, 2
    syscall
    addiu $a0, $zero, 1
    syscall
    lui   $t0, 0x1F80
    lui   $t1, 0x0300
    sw    $t1, 0x1814($t0)          # display on
    j     rom_enter_exe
    move  $a0, $v1

/* ---- Boot sequence ---- */
    .macro RECOVER code
    lui   $a0, 1
    jal   rom_save_context
    addiu $a0, $a0, -0x51A8         # 0xAE58
    bne   $v0, $zero, rom_boot_fail
    addiu $a0, $zero, \code
    .endm
    .macro CCALL n
    addiu $t1, $zero, \n
    jalr  $s0                       # s0 = 0xC0
    nop
    .endm
    .macro PRINT text
    LA_ROM $a0, \text
    jal   rom_printf
    nop
    .endm
    /* The kernel's tables: memory, handler lists, system calls, interrupt
     * events, events, threads, root counters. */
    .macro KERNEL_SETUP
    ori   $a0, $zero, 0x8DD8
    addiu $a1, $zero, 0x2000
    CCALL 0x08
    jal   rom_kernel_block
    nop
    move  $a0, $zero
    CCALL 0x01
    addiu $a0, $zero, 3
    CCALL 0x0C
    lw    $a0, -0x5174($s1)         # 0xAE8C events
    jal   rom_event_setup
    nop
    addiu $a0, $zero, 1
    lw    $a1, -0x5178($s1)         # 0xAE88 threads
    jal   rom_thread_setup
    nop
    addiu $a0, $zero, 1
    CCALL 0x00
    .endm
    .macro DEFAULT_WORDS
    lui   $v0, 0xBFC1
    lw    $t0, -0x6A08($v0)         # 0xBFC095F8
    lw    $t1, -0x6A04($v0)
    lw    $t2, -0x6A00($v0)
    sw    $t0, -0x5178($s1)         # 0xAE88
    sw    $t1, -0x5174($s1)
    sw    $t2, -0x5170($s1)
    .endm

    AT 0xBFC06C7C
rom_boot:
    addiu $sp, $sp, -112
    sw    $s0, 96($sp)
    sw    $ra, 108($sp)
    sw    $s2, 104($sp)
    sw    $s1, 100($sp)
    sw    $a0, 112($sp)
    sw    $a1, 116($sp)
    POST  1
    mfc0  $v0, $12                  # interrupts off
    nop
    lui   $v1, 0xFFFF
    ori   $v1, $v1, 0xFBFE
    and   $v0, $v0, $v1
    mtc0  $v0, $12
    nop
    jal   rom_spu_mute
    nop
    POST  2
    jal   rom_install_kernel
    nop
    POST  3
    jal   rom_install_a_table
    nop
    jal   rom_install_call_vectors
    nop
    addiu $s0, $zero, 0xC0
    CCALL 0x1C
    CCALL 0x07
    addiu $t1, $zero, 0x18
    addiu $v0, $zero, 0xB0
    jalr  $v0
    nop
    POST  4
    jal   rom_spu_mute
    nop
    lui   $v0, 0xBF80
    sw    $zero, 0x1074($v0)        # I_MASK
    sw    $zero, 0x1070($v0)        # I_STAT
    lw    $a0, 0x4C68($zero)
    CCALL 0x12
    POST  5
    addiu $a0, $sp, 16              # the start-up message
    lui   $a1, 0xBFC1
    addiu $a1, $a1, (0xBFC09C14 - 0xBFC10000)
    jal   rom_memcpy
    addiu $a2, $zero, 8
    addiu $a0, $sp, 24
    move  $a1, $zero
    jal   rom_memset
    addiu $a2, $zero, 57
    LA_ROM $a0, 0xBFC09AA4
    jal   rom_printf
    addiu $a1, $sp, 16
    POST  6
    jal   rom_spu_mute
    lui   $s1, 1
    DEFAULT_WORDS
    PRINT 0xBFC09B00
    KERNEL_SETUP
    jal   rom_spu_mute
    nop
    RECOVER 901
    POST  7
    jal   rom_run_shell
    addiu $a0, $zero, 7
    POST  8
    lui   $v0, 0xBF80
    sw    $zero, 0x1074($v0)
    jal   rom_cd_start
    sw    $zero, 0x1070($v0)
    RECOVER 921
    jal   rom_expansion_late
    nop
    PRINT 0xBFC09B10
    RECOVER 902
    POST  9
    RECOVER 903
    lw    $a0, 112($sp)             # open the configuration file
    addiu $a1, $zero, 1
    addiu $t1, $zero, 0x32
    addiu $v0, $zero, 0xB0
    jalr  $v0
    nop
    bgez  $v0, 2f
    sw    $v0, 88($sp)
    RECOVER 913
    sw    $zero, 0x180($zero)
1:  DEFAULT_WORDS                   # no configuration: the defaults
    lw    $a1, 116($sp)
    jal   rom_strcpy
    addiu $a0, $s1, -0x5228         # 0xADD8 boot path
    b     3f
    nop
2:  LA_ROM $a0, 0xBFC09B24
    jal   rom_printf
    lw    $a1, 112($sp)
    RECOVER 911
    lw    $a0, 88($sp)              # read at most 2048 bytes
    ori   $a1, $zero, 0x8598
    addiu $a2, $zero, 0x800
    addiu $t1, $zero, 0x34
    addiu $v0, $zero, 0xB0
    jalr  $v0
    nop
    beq   $v0, $zero, 1b
    ori   $t0, $zero, 0x8598
    addu  $t0, $t0, $v0
    sb    $zero, 0($t0)
    lw    $a0, 88($sp)
    addiu $t1, $zero, 0x36
    addiu $v0, $zero, 0xB0
    jalr  $v0
    nop
    RECOVER 912
    sb    $zero, -0x5228($s1)       # the keys of the file: a key the file
                                    # lacks keeps its ROM default
    sb    $zero, 0x180($zero)
    addiu $a0, $s1, -0x5178
    LA_ROM $a1, 0xBFC09B38
    jal   rom_config_key
    nop
    addiu $a0, $s1, -0x5174
    LA_ROM $a1, 0xBFC09B3C
    jal   rom_config_key
    nop
    addiu $a0, $s1, -0x5170
    LA_ROM $a1, 0xBFC09B44
    jal   rom_config_key
    nop
    ori   $a0, $zero, 0x8598        # the boot line
11: move  $s2, $a0
    LA_ROM $a1, 0xBFC09B4C
    jal   rom_strncmp
    addiu $a2, $zero, 4
    beq   $v0, $zero, 13f
    nop
12: lb    $t0, 0($s2)
    addiu $s2, $s2, 1
    beq   $t0, $zero, 3f
    addiu $t1, $zero, 10
    beq   $t0, $t1, 11b
    move  $a0, $s2
    addiu $t1, $zero, 13
    beq   $t0, $t1, 11b
    nop
    b     12b
    nop
13: addiu $s2, $s2, 4
14: lb    $a0, 0($s2)
    addiu $s2, $s2, 1
    beq   $a0, $zero, 15f
    addiu $t1, $zero, 0x3D
    beq   $a0, $t1, 15f
    nop
    jal   rom_is_space
    nop
    bne   $v0, $zero, 14b
    nop
    b     3f
    nop
15: addiu $t3, $s1, -0x5228         # the path to 0xADD8
    move  $t4, $zero
16: lb    $a0, 0($s2)
    nop
    beq   $a0, $zero, 18f
    nop
    jal   rom_is_space
    nop
    lb    $t0, 0($s2)
    beq   $v0, $zero, 17f
    nop
    beq   $t4, $zero, 16b
    addiu $s2, $s2, 1
    addiu $s2, $s2, -1
    addiu $t1, $zero, 10
    beq   $t0, $t1, 18f
    addiu $t1, $zero, 13
    beq   $t0, $t1, 18f
    addiu $t1, $zero, 9
    beq   $t0, $t1, 19f
    addiu $t1, $zero, 32
    beq   $t0, $t1, 19f
    nop
17: sb    $t0, 0($t3)
    addiu $t3, $t3, 1
    addiu $t4, $zero, 1
    b     16b
    addiu $s2, $s2, 1
18: sb    $zero, 0($t3)
    b     21f
    ori   $v0, $zero, 0x180
19: sb    $zero, 0($t3)             # arguments after the path
    addiu $s2, $s2, 1
    ori   $v0, $zero, 0x180
20: lb    $t0, 0($s2)
    addiu $t1, $zero, 0x1FF
    beq   $v0, $t1, 21f
    nop
    beq   $t0, $zero, 21f
    addiu $t1, $zero, 10
    beq   $t0, $t1, 21f
    addiu $t1, $zero, 13
    beq   $t0, $t1, 21f
    nop
    sb    $t0, 0($v0)
    addiu $v0, $v0, 1
    b     20b
    addiu $s2, $s2, 1
21: sb    $zero, 0($v0)
    LA_ROM $a0, 0xBFC09B54
    jal   rom_printf
    addiu $a1, $s1, -0x5228
    LA_ROM $a0, 0xBFC09B60
    jal   rom_printf
    ori   $a1, $zero, 0x180
3:  RECOVER 904
    PRINT 0xBFC09B00
    KERNEL_SETUP
    jal   rom_cd_events_open
    nop
    LA_ROM $a0, 0xBFC09B70
    jal   rom_printf
    addiu $a1, $s1, -0x5228
    RECOVER 905
    lui   $t0, 0x3FFF               # user RAM to 0
    ori   $t0, $t0, 0xFFFF
    and   $a2, $sp, $t0
    lui   $t0, 0xFFFF
    addu  $a2, $a2, $t0
    move  $a1, $zero
    addiu $v0, $zero, 0x540
    jalr  $v0
    lui   $a0, 0xA001
    addiu $a0, $s1, -0x5228         # load the executable
    ori   $a1, $zero, 0x8D98
    jal   rom_load_exe
    nop
    beq   $v0, $zero, rom_boot_fail
    addiu $a0, $zero, 906
    ori   $s2, $zero, 0x8D98
    LA_ROM $a0, 0xBFC09B84
    lw    $a1, 0($s2)
    lw    $a2, 8($s2)
    jal   rom_printf
    lw    $a3, 12($s2)
    lw    $t0, -0x5170($s1)         # 0xAE90 stack
    nop
    sw    $t0, 32($s2)
    sw    $zero, 36($s2)
    LA_ROM $a0, 0xBFC09BD8
    move  $a1, $t0
    jal   rom_printf
    move  $a2, $zero
    addiu $a0, $zero, 1             # interrupts off
    syscall
    RECOVER 907
    ori   $a0, $zero, 0x8D98
    addiu $a1, $zero, 1
    jal   rom_exec
    move  $a2, $zero
    PRINT 0xBFC09C04
    b     rom_boot_fail
    addiu $a0, $zero, 908
rom_boot_fail:
    jal   rom_boot_fatal
    nop

/* ---- The boot paths: configuration file and default executable ---- */
    AT 0xBFC07390
rom_boot_paths:
    addiu $sp, $sp, -184
    sw    $ra, 180($sp)
    lui   $v1, 0xBFC1
    addiu $a0, $sp, 16
    jal   rom_strcpy
    addiu $a1, $v1, (0xBFC09C1C - 0xBFC10000)
    addiu $a0, $sp, 16
    jal   rom_strcat
    addiu $a1, $v1, (0xBFC09C24 - 0xBFC10000)
    addiu $a0, $sp, 96
    jal   rom_strcpy
    addiu $a1, $v1, (0xBFC09C1C - 0xBFC10000)
    addiu $a0, $sp, 96
    jal   rom_strcat
    addiu $a1, $v1, (0xBFC09C34 - 0xBFC10000)
    addiu $a1, $sp, 96
    jal   rom_boot
    addiu $a0, $sp, 16
    AT 0xBFC073E0
rom_boot_words_set:
    lui   $v0, 1
    sw    $a0, -0x5178($v0)
    sw    $a1, -0x5174($v0)
    jr    $ra
    sw    $a2, -0x5170($v0)
    AT 0xBFC073F8
rom_boot_words_get:
    lui   $v0, 1
    lw    $t0, -0x5178($v0)
    lw    $t1, -0x5174($v0)
    lw    $t2, -0x5170($v0)
    sw    $t0, 0($a0)
    sw    $t1, 0($a1)
    jr    $ra
    sw    $t2, 0($a2)
    AT 0xBFC07424
rom_nothing:
    jr    $ra
    nop

/* ---- Expansion-ROM hooks: jump to the expansion's entry when its
 * signature matches the ROM's ---- */
    .macro EXPANSION sig, entry
    lui   $v0, 0xBFC0
    lw    $v1, 0($v0)
    lui   $v0, 0xBFC0
    bne   $v0, $v1, 2f
    lui   $v0, 0xBFC1
    lui   $v1, 0x1F00
    addiu $v1, $v1, \sig
    addiu $v0, $v0, (0xBFC09C40 - 0xBFC10000)
1:  lb    $a0, 0($v1)
    lb    $a1, 0($v0)
    nop
    bne   $a0, $a1, 2f
    addiu $v1, $v1, 1
    bne   $a0, $zero, 1b
    addiu $v0, $v0, 1
    lui   $v0, 0x1F00
    lw    $t9, \entry($v0)
    nop
    jr    $t9
    nop
2:  jr    $ra
    nop
    .endm
    AT 0xBFC0742C
rom_expansion_early:
    EXPANSION 0x84, 0x80
    AT 0xBFC07484
rom_expansion_late:
    EXPANSION 0x04, 0x00

/* ---- Shell loader: the shell to 0x80030000, in pieces of at most 32 KiB ---- */
    AT 0xBFC074DC
rom_run_shell:
    addiu $sp, $sp, -48
    lui   $a1, 0xBFC1
    addiu $a1, $a1, -0x5B00         # 0xBFC0A500
    sw    $s0, 32($sp)
    sw    $s2, 40($sp)
    sw    $s1, 36($sp)
    sw    $ra, 44($sp)
    move  $s2, $a0
    lui   $s0, 1
    ori   $s0, $s0, 0x3D44          # 0x13D44 bytes
    lui   $a0, 0x8003
    ori   $s1, $zero, 0x8001
1:  beq   $s0, $zero, 3f
    sltu  $v0, $s0, $s1
    bne   $v0, $zero, 2f
    move  $a2, $s0
    ori   $a2, $zero, 0x8000
2:  sw    $a2, 24($sp)
    sw    $a1, 20($sp)
    jal   rom_memcpy
    sw    $a0, 16($sp)
    lw    $a2, 24($sp)
    lw    $a0, 16($sp)
    lw    $a1, 20($sp)
    addu  $a0, $a0, $a2
    addu  $a1, $a1, $a2
    b     1b
    subu  $s0, $s0, $a2
3:  jal   rom_icache_flush
    nop
    lw    $ra, 44($sp)
    lw    $s1, 36($sp)
    lw    $s0, 32($sp)
    move  $a0, $s2
    lw    $s2, 40($sp)
    lui   $t9, 0x8003
    jr    $t9
    addiu $sp, $sp, 48

#include "rom_card_requests.S"

/* ---- Kernel flags set for recognised game code: word 0x10000 + off = 1 ---- */
    .macro SET_FLAG off
    lui   $v0, 1
    addiu $v1, $zero, 1
    jr    $ra
    sw    $v1, \off($v0)
    .endm
    AT 0xBFC07704
rom_flag_aef4:
    SET_FLAG -0x510C
    AT 0xBFC07714
rom_flag_aef0:
    SET_FLAG -0x5110
    AT 0xBFC07724
rom_flag_aeec:
    SET_FLAG -0x5114
    AT 0xBFC07734
rom_flag_aee8_on:
    SET_FLAG -0x5118
    AT 0xBFC07744
rom_flag_aee8_off:
    lui   $v0, 1
    jr    $ra
    sw    $zero, -0x5118($v0)

#include "rom_card_commands.S"

/* ---- Serial console on the expansion port (status 0x1F802000, data +2,
 * control 0x1F802030/+2): a character device whose input goes through a
 * 256-byte ring at 0xAF40 (flags, read pointer, write pointer, bytes). ---- */
    AT 0xBFC07968
rom_sio2_init:
    lui   $v1, 1
    lui   $t0, 0x1F80
    ori   $t1, $t0, 0x2000
    sw    $t1, -0x4FB0($v1)         # 0xB050: status and data
    lbu   $t2, 0x2032($t0)
    nop
    andi  $t2, $t2, 0xFE
    sb    $t2, 0x2032($t0)
    ori   $t1, $t0, 0x2030
    sw    $t1, -0x4FB4($v1)         # 0xB04C: control
    lui   $t3, 0xBFC0
    lbu   $t3, 0($t3)               # settle
    addiu $t2, $zero, 0x20
    sb    $t2, 0x2030($t0)
    lbu   $t2, 0x2032($t0)
    nop
    ori   $t2, $t2, 0x10
    sb    $t2, 0x2032($t0)
    lui   $t3, 0xBFC0
    lbu   $t3, 0($t3)
    sw    $zero, -0x50B8($v1)       # no ring yet
    addiu $v0, $v1, -0x50C0
    jr    $ra
    sw    $zero, -0x50BC($v1)
    AT 0xBFC079C8
rom_sio2_open:                      # units 0 and 1
    lui   $t0, 0xBF80
    addiu $t1, $zero, 0x0C
    sb    $t1, 0x2041($t0)
    lw    $t1, 4($a0)
    nop
    sltiu $t1, $t1, 2
    bne   $t1, $zero, 1f
    addiu $t1, $zero, 6
    sw    $t1, 24($a0)
    jr    $ra
    move  $v0, $zero
1:  lw    $t1, 0($a0)
    lui   $v1, 1
    ori   $t1, $t1, 0x1000          # serviced before each transfer
    sw    $t1, 0($a0)
    addiu $t2, $v1, -0x50B4
    sw    $t2, -0x50B8($v1)         # the ring empty
    sw    $t2, -0x50BC($v1)
    jr    $ra
    move  $v0, $zero
    AT 0xBFC07A24
rom_sio2_poll:                      # 0x100 + a received byte, or 0
    lui   $v1, 1
    lw    $a0, -0x4FB0($v1)
    move  $v0, $zero
    lbu   $t0, 0($a0)
    nop
    andi  $t0, $t0, 0x10
    beq   $t0, $zero, 1f
    lw    $v1, -0x4FB4($v1)
    lbu   $v0, 2($a0)
    addiu $t0, $zero, 0x20
    sb    $t0, 0($v1)
    lbu   $t0, 2($v1)
    nop
    ori   $t0, $t0, 0x10
    sb    $t0, 2($v1)
    ori   $v0, $v0, 0x100
    lui   $v1, 0xBFC0
    lbu   $v1, 0($v1)               # settle
1:  jr    $ra
    nop
    AT 0xBFC07A74
rom_sio2_transfer:                  # a0 record, a1 1 read or 2 write
    addiu $sp, $sp, -48
    sw    $s0, 0x14($sp)
    sw    $s1, 0x18($sp)
    sw    $s2, 0x1C($sp)
    sw    $s3, 0x20($sp)
    sw    $s4, 0x24($sp)
    sw    $s5, 0x28($sp)
    sw    $ra, 0x2C($sp)
    move  $s1, $a0
    lw    $s0, 12($a0)
    addiu $t0, $zero, 1
    bne   $a1, $t0, 10f
    lui   $s2, 1
    addiu $s2, $s2, -0x50C0         # the ring
    addiu $s3, $zero, 0xC0
1:  blez  $s0, 20f
    nop
2:  jal   rom_sio2_poll             # everything received goes to the ring
    nop
    beq   $v0, $zero, 3f
    move  $a1, $v0
    move  $a0, $s2
    jalr  $s3
    addiu $t1, $zero, 0x15
    b     2b
    nop
3:  lw    $t0, 0($s1)
    lw    $t2, 4($s2)
    lw    $t3, 8($s2)
    andi  $t0, $t0, 4
    beq   $t0, $zero, 4f
    nop
    bne   $t2, $t3, 6f              # non-blocking: what there is
    nop
    lw    $t0, 12($s1)
    b     20f
    subu  $s0, $s0, $t0
4:  bne   $t2, $t3, 6f
    nop
    addiu $s0, $zero, 0xC0
5:  jalr  $s0                       # wait for the ring to fill
    addiu $t1, $zero, 0x16
    lw    $t2, 4($s2)
    lw    $t3, 8($s2)
    nop
    beq   $t2, $t3, 5b
    nop
6:  move  $a0, $s2
    jalr  $s3
    addiu $t1, $zero, 0x17
    lw    $t0, 8($s1)
    nop
    addiu $t2, $t0, 1
    sw    $t2, 8($s1)
    sb    $v0, 0($t0)
    lw    $s0, 12($s1)
    nop
    addiu $s0, $s0, -1
    b     1b
    sw    $s0, 12($s1)
10: addiu $t0, $zero, 2             # write: the record must allow it
    bne   $a1, $t0, 30f
    lw    $t0, 0($s1)
    nop
    andi  $t0, $t0, 2
    beq   $t0, $zero, 30f
    nop
    addiu $s2, $zero, 0xC0
    lui   $s3, 1
11: blez  $s0, 20f
    nop
    lw    $v0, 8($s1)
    nop
    addiu $t0, $v0, 1
    sw    $t0, 8($s1)
    lb    $s0, 0($v0)
12: lw    $t0, -0x50C0($s3)         # output held back
    nop
    andi  $t0, $t0, 2
    beq   $t0, $zero, 13f
    nop
    jalr  $s2
    addiu $t1, $zero, 0x16
    b     12b
    nop
13: lw    $t2, -0x4FB0($s3)         # wait for the transmitter
    nop
    lbu   $t0, 0($t2)
    nop
    andi  $t0, $t0, 8
    bne   $t0, $zero, 14f
    nop
    jalr  $s2
    addiu $t1, $zero, 0x16
    b     13b
    nop
14: sb    $s0, 2($t2)
    lw    $t3, -0x4FB4($s3)
    nop
    lbu   $t0, 2($t3)
    nop
    ori   $t0, $t0, 0x10
    sb    $t0, 2($t3)
    lw    $s0, 12($s1)              # the loop tests the count before its decrement
    lui   $t0, 0xBFC0
    lbu   $t0, 0($t0)               # settle
    addiu $t1, $s0, -1              # count down after the byte sent
    b     11b
    sw    $t1, 12($s1)
30: addiu $t1, $zero, 0x19          # neither: reported by the kernel
    LA_ROM $a0, 0xBFC09D08
    lw    $ra, 0x2C($sp)
    lw    $s5, 0x28($sp)
    lw    $s4, 0x24($sp)
    lw    $s3, 0x20($sp)
    lw    $s2, 0x1C($sp)
    lw    $s1, 0x18($sp)
    lw    $s0, 0x14($sp)
    addiu $t9, $zero, 0xC0
    jr    $t9
    addiu $sp, $sp, 48
20: move  $v0, $s0
    lw    $ra, 0x2C($sp)
    lw    $s5, 0x28($sp)
    lw    $s4, 0x24($sp)
    lw    $s3, 0x20($sp)
    lw    $s2, 0x1C($sp)
    lw    $s1, 0x18($sp)
    lw    $s0, 0x14($sp)
    jr    $ra
    addiu $sp, $sp, 48
    AT 0xBFC07CA4
rom_sio2_control:                   # a0 record, a1 command, a2 argument
    move  $a3, $a0
    addiu $t0, $zero, 0x7402
    bne   $a1, $t0, 1f
    lui   $v1, 1
    addiu $t2, $v1, -0x50B4         # 0x7402: the ring emptied
    sw    $t2, -0x50B8($v1)
    sw    $t2, -0x50BC($v1)
    jr    $ra
    move  $v0, $zero
1:  slti  $t1, $a1, 0x7403
    beq   $t1, $zero, 4f
    addiu $t0, $zero, 0x6602
    bne   $a1, $t0, 3f
    addiu $t0, $zero, 0x7401
    addiu $sp, $sp, -32             # 0x6602: received bytes to the ring
    sw    $s0, 0x14($sp)
    sw    $s1, 0x18($sp)
    sw    $ra, 0x1C($sp)
    addiu $s0, $zero, 0xC0
    addiu $s1, $v1, -0x50C0
2:  jal   rom_sio2_poll
    nop
    sll   $a1, $v0, 24
    sra   $a1, $a1, 24
    beq   $a1, $zero, 21f
    nop
    move  $a0, $s1
    jalr  $s0
    addiu $t1, $zero, 0x15
    b     2b
    nop
21: lw    $ra, 0x1C($sp)
    lw    $s1, 0x18($sp)
    lw    $s0, 0x14($sp)
    move  $v0, $zero
    jr    $ra
    addiu $sp, $sp, 32
3:  bne   $a1, $t0, 5f
    nop
    lw    $t0, -0x50C0($v1)         # 0x7401: ring flag bit 0
    beq   $a2, $zero, 31f
    nop
    ori   $t0, $t0, 1
    sw    $t0, -0x50C0($v1)
    jr    $ra
    move  $v0, $zero
31: addiu $t1, $zero, -2
    and   $t0, $t0, $t1
    sw    $t0, -0x50C0($v1)
    jr    $ra
    move  $v0, $a2
4:  addiu $t0, $zero, 0x7403
    bne   $a1, $t0, 5f
    nop
    j     rom_sio2_open             # 0x7403: open again
    nop
5:  addiu $t0, $zero, 22
    sw    $t0, 24($a3)
    jr    $ra
    addiu $v0, $zero, -1
    AT 0xBFC07D94
rom_sio2_add_a:
    addiu $t1, $zero, 0x47
    lui   $a0, 0xBFC1
    addiu $t9, $zero, 0xB0
    jr    $t9
    addiu $a0, $a0, -0x5C30         # 0xBFC0A3D0
    AT 0xBFC07DA8
rom_sio2_add_b:
    addiu $t1, $zero, 0x47
    lui   $a0, 0xBFC1
    addiu $t9, $zero, 0xB0
    jr    $t9
    addiu $a0, $a0, -0x5C80         # 0xBFC0A380
/* ---- Recognition of a program's code after it asks for a call table:
 * a masked hash of sixteen words looked up in the tables of known code,
 * whose handler may rewrite it. ---- */
    AT 0xBFC07DBC
rom_code_hash:                      # a0 words, a1 mask codes (2 bits a word), a2 count
    lui   $v0, 0x5810
    ori   $v0, $v0, 0xD659
    addiu $t0, $zero, 1             # mask-code selector
    lui   $t1, 0x27D4
    ori   $t1, $t1, 0xEB2F
    lui   $t2, 0xB503
    ori   $t2, $t2, 0x198F
1:  beq   $a2, $zero, 6f
    addiu $t3, $zero, 1
    lw    $v1, 0($a0)
    addiu $a0, $a0, 4
    bne   $t0, $t3, 2f
    addiu $a2, $a2, -1
    lbu   $t0, 0($a1)
    addiu $a1, $a1, 1
    ori   $t0, $t0, 0x100
2:  andi  $t3, $t0, 3
    addiu $t4, $zero, 2
    bne   $t3, $t4, 3f
    addiu $t4, $zero, 3
    lui   $t4, 0xFC00
    b     5f
    and   $v1, $v1, $t4
3:  bne   $t3, $t4, 4f
    addiu $t4, $zero, 1
    b     5f
    move  $v1, $zero
4:  bne   $t3, $t4, 5f
    lui   $t4, 0xFFFF
    and   $v1, $v1, $t4
5:  srl   $t3, $v1, 16
    xor   $t3, $t3, $v1
    xori  $t3, $t3, 0x3D
    sll   $v1, $t3, 3
    addu  $v1, $v1, $t3
    srl   $t3, $v1, 4
    xor   $v1, $v1, $t3
    mult  $v1, $t1
    mflo  $v1
    srl   $t3, $v1, 15
    xor   $v1, $v1, $t3
    addu  $v1, $v1, $v0
    mult  $v1, $t2
    mflo  $v0
    b     1b
    srl   $t0, $t0, 2
6:  jr    $ra
    nop
    AT 0xBFC07E84
rom_recognise:                      # a0 run address, a1 0 (B table asked) or 1 (C table)
    lw    $v0, 0($a0)
    nop
    bne   $v0, $zero, 1f
    nop
    lw    $v0, 4($a0)
    nop
    bne   $v0, $zero, 1f
    nop
    lw    $v0, 12($a0)
    nop
    bne   $v0, $zero, 1f
    nop
    jr    $ra
    move  $v0, $zero
1:  addiu $sp, $sp, -56
    sw    $ra, 0x34($sp)
    sw    $s4, 0x30($sp)
    sw    $s3, 0x2C($sp)
    sw    $s2, 0x28($sp)
    sw    $s1, 0x24($sp)
    bne   $a1, $zero, 2f
    sw    $s0, 0x20($sp)
    LA_ROM $s1, 0xBFC0A480          # the B table's code
    addiu $s3, $zero, 10
    addiu $s2, $zero, 0x42
    LA_ROM $a1, 0xBFC0A4FC
    b     4f
    nop
2:  addiu $t0, $zero, 1
    bne   $a1, $t0, 3f
    addiu $s2, $zero, 0x78
    LA_ROM $s1, 0xBFC0A420          # the C table's code
    addiu $s3, $zero, 8
    addiu $s2, $zero, 0x43
    LA_ROM $a1, 0xBFC0A4F8
    b     4f
    nop
3:  move  $s1, $zero                # no table: no entries
    move  $s3, $zero
    move  $a1, $zero
4:  move  $s0, $a0
    jal   rom_code_hash
    addiu $a2, $zero, 16
    move  $a2, $v0
    LA_ROM $s4, 0xBFC09D2C
5:  beq   $s3, $zero, 6f
    nop
    lw    $t0, 0($s1)
    nop
    beq   $t0, $a2, 8f
    move  $a1, $s2
    addiu $s1, $s1, 12
    b     5b
    addiu $s3, $s3, -1
6:  LA_ROM $a0, 0xBFC09D6C          # not recognised: reported, and the program goes on
    move  $a1, $s2
    move  $a3, $s0
    jal   rom_call_a3f
    sw    $a2, 0x18($sp)
    lw    $a2, 0x18($sp)
    move  $a1, $s2
    LA_ROM $a0, 0xBFC09DA0
    lw    $ra, 0x34($sp)
    lw    $s4, 0x30($sp)
    lw    $s3, 0x2C($sp)
    lw    $s2, 0x28($sp)
    lw    $s1, 0x24($sp)
    lw    $s0, 0x20($sp)
    j     rom_call_a3f
    addiu $sp, $sp, 56
8:  lw    $a3, 8($s1)               # recognised: report, then the entry's handler
    sw    $s0, 0x10($sp)
    move  $a0, $s4
    jal   rom_call_a3f
    sw    $a2, 0x18($sp)
    lw    $v0, 4($s1)
    nop
    jalr  $v0
    move  $a0, $s0
    lw    $a2, 0x18($sp)
    bne   $v0, $zero, 9f
    addiu $t0, $zero, 2
    b     5b                        # 0: the same entry again
    addiu $s3, $s3, -1
9:  bne   $v0, $t0, 10f
    addiu $t1, $zero, 0x44
    lw    $ra, 0x34($sp)            # 2: left as it is
    lw    $s4, 0x30($sp)
    lw    $s3, 0x2C($sp)
    lw    $s2, 0x28($sp)
    lw    $s1, 0x24($sp)
    lw    $s0, 0x20($sp)
    jr    $ra
    addiu $sp, $sp, 56
10: sw    $zero, 0($s0)             # rewritten: its first two words blanked
    sw    $zero, 4($s0)
    lw    $ra, 0x34($sp)
    lw    $s4, 0x30($sp)
    lw    $s3, 0x2C($sp)
    lw    $s2, 0x28($sp)
    lw    $s1, 0x24($sp)
    lw    $s0, 0x20($sp)
    addiu $t9, $zero, 0xA0
    jr    $t9
    addiu $sp, $sp, 56

/* ---- Patch handlers: 2 leaves the code alone, 1 has it rewritten ---- */
    AT 0xBFC08060
rom_patch_none_a:
    jr    $ra
    addiu $v0, $zero, 2
    AT 0xBFC08068
rom_patch_none_b:
    jr    $ra
    addiu $v0, $zero, 2
    AT 0xBFC08070
rom_patch_none_c:
    jr    $ra
    addiu $v0, $zero, 2
    AT 0xBFC08078
rom_patch_card_status:              # the wait at +8 skipped; the kernel's card flag set
    lui   $v0, 0x1000
    sw    $v0, 8($a0)
    addiu $v1, $zero, 1
    sw    $v1, 0x4BFC($zero)
    sw    $zero, 12($a0)
    sw    $zero, 20($a0)
    jr    $ra
    addiu $v0, $zero, 1
    AT 0xBFC0809C
rom_patch_none_d:
    jr    $ra
    addiu $v0, $zero, 2
    AT 0xBFC080A4
rom_patch_none_e:
    jr    $ra
    addiu $v0, $zero, 2
    .macro PATCH_VALUE value
    lui   $v0, 0x1000
    addiu $v0, $v0, 9
    sw    $v0, 8($a0)
    addiu $v1, $zero, \value
    lui   $v0, 0
    sw    $v1, 0x4C04($v0)
    sw    $zero, 12($a0)
    jr    $ra
    addiu $v0, $zero, 1
    .endm
    AT 0xBFC080AC
rom_patch_value_200:
    PATCH_VALUE 200
    AT 0xBFC080D0
rom_patch_value_40:
    PATCH_VALUE 40
    AT 0xBFC080F4
rom_patch_none_f:
    jr    $ra
    addiu $v0, $zero, 2
    AT 0xBFC080FC
rom_patch_none_g:
    jr    $ra
    addiu $v0, $zero, 2
    AT 0xBFC08104
rom_patch_none_h:
    jr    $ra
    addiu $v0, $zero, 2
    /* Head: call the flag routine, keeping a0. */
    .macro PATCH_HEAD flag
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   \flag
    sw    $a0, 24($sp)
    lw    $a0, 24($sp)
    .endm
    /* The address decoded from a LUI at a0+hi and the immediate at a0+lo
     * receives the routine address value. */
    .macro PATCH_PLANT hi, lo, value
    lw    $v0, \hi($a0)
    lh    $v1, \lo($a0)
    sll   $v0, $v0, 16
    addu  $v0, $v0, $v1
    lui   $v1, ((\value) >> 16)
    addiu $v1, $v1, ((\value) & 0xFFFF)
    sw    $v1, 0($v0)
    .endm
    .macro PATCH_TAIL branch
    lui   $v0, 0x1000
    addiu $v0, $v0, \branch
    sw    $v0, 8($a0)
    sw    $zero, 12($a0)
    lw    $ra, 20($sp)
    addiu $v0, $zero, 1
    jr    $ra
    addiu $sp, $sp, 24
    .endm
    AT 0xBFC0810C
rom_patch_plant_a:
    PATCH_HEAD rom_flag_aef0
    nop
    PATCH_PLANT 12, 16, 0xBFC07734
    PATCH_PLANT 24, 28, 0xBFC07744
    PATCH_TAIL 11
    AT 0xBFC0817C
rom_patch_plant_b:
    PATCH_HEAD rom_flag_aef0
    nop
    PATCH_PLANT 4, 12, 0xBFC07734
    PATCH_PLANT 16, 28, 0xBFC07744
    PATCH_TAIL 10
    AT 0xBFC081EC
rom_patch_flag_a:
    PATCH_HEAD rom_flag_aef0
    PATCH_TAIL 2
    AT 0xBFC08220
rom_patch_flag_b:
    PATCH_HEAD rom_flag_aef4
    PATCH_TAIL 7
    AT 0xBFC08254
rom_patch_flag_c:
    PATCH_HEAD rom_flag_aef4
    PATCH_TAIL 5
    AT 0xBFC08288
rom_patch_plant_c:
    PATCH_HEAD rom_flag_aeec
    nop
    PATCH_PLANT 28, 32, 0x000040B0
    PATCH_TAIL 15
    AT 0xBFC082DC
rom_patch_plant_d:
    PATCH_HEAD rom_flag_aeec
    nop
    PATCH_PLANT 12, 28, 0x000040B0
    PATCH_TAIL 12
/* ---- Start-up hooks and debug-port output ---- */
    .macro EMPTY
    jr    $ra
    nop
    .endm
    AT 0xBFC08330
rom_hook_c:
    EMPTY
    .globl rom_puts
rom_puts:                           # 0xBFC08338: text a0 to the debug port
    lui   $v1, 0x1F80
1:  lb    $v0, 0($a0)
    nop
    bne   $v0, $zero, 2f
    addiu $a0, $a0, 1
    jr    $ra
    nop
2:  sb    $v0, 0x2080($v1)
    b     1b
    nop
    .globl rom_putchar
rom_putchar:                        # 0xBFC08360: byte a0 to the debug port
    lui   $v0, 0x1F80
    sb    $a0, 0x2080($v0)
    jr    $ra
    nop
rom_hook_a:                         # 0xBFC08370
    EMPTY
rom_hook_f:                         # 0xBFC08378
    EMPTY
rom_hook_h:                         # 0xBFC08380
    EMPTY
rom_hook_exit:                      # 0xBFC08388
    EMPTY
rom_halt_loop:                      # 0xBFC08390
    b     rom_halt_loop
    nop
rom_hook_b:                         # 0xBFC08398
    EMPTY
rom_hook_g:                         # 0xBFC083A0
    EMPTY
rom_hook_i:                         # 0xBFC083A8
    EMPTY
rom_hook_end:                       # 0xBFC083B0
    EMPTY
rom_run_init_list:                  # 0xBFC083B8: each routine of the list
    addiu $sp, $sp, -32
    sw    $s1, 20($sp)
    sw    $s0, 16($sp)
    sw    $s2, 24($sp)
    sw    $ra, 28($sp)
    lui   $s0, 0xBFC0
    addiu $s0, $s0, 0x80
    lui   $s1, 0xBFC0
    addiu $s1, $s1, 0x84
    subu  $s1, $s1, $s0
    sra   $s1, $s1, 2
    move  $s2, $zero
1:  beq   $s1, $s2, 3f
    nop
    lw    $v0, 0($s0)
    nop
    beq   $v0, $zero, 2f
    nop
    jalr  $v0
    nop
2:  addiu $s2, $s2, 1
    b     1b
    addiu $s0, $s0, 4
3:  lw    $ra, 28($sp)
    lw    $s2, 24($sp)
    lw    $s1, 20($sp)
    lw    $s0, 16($sp)
    move  $v0, $zero
    lw    $a0, 0x4B88($v0)
    j     rom_hook_end
    addiu $sp, $sp, 32

/* ---- Shell sort: a0 array, a1 count, a2 element size, a3 comparison
 * (above 0: the pair is out of order). Gaps 1, 4, 13, 40, ... ---- */
    AT 0xBFC08478
rom_qsort:
    sltiu $v0, $a1, 2
    bne   $v0, $zero, 9f
    nop
    addiu $sp, $sp, -64
    sw    $s1, 32($sp)
    sw    $ra, 60($sp)
    sw    $s7, 56($sp)
    sw    $s6, 52($sp)
    sw    $s5, 48($sp)
    sw    $s4, 44($sp)
    sw    $s3, 40($sp)
    sw    $s2, 36($sp)
    sw    $s0, 28($sp)
    beq   $a2, $zero, 8f
    move  $s1, $a2
    addiu $v0, $a1, -1
    addiu $v1, $zero, 3
    bne   $v1, $zero, 1f
    divu  $zero, $v0, $v1
    break 7
1:  addiu $v0, $zero, 1             # two or three elements sort with the gap 1
2:  mflo  $v1                       # the first gap
    sltu  $v1, $v0, $v1
    beq   $v1, $zero, 3f
    addiu $s7, $zero, 3
    addu  $v1, $v0, $v0
    addu  $v0, $v0, $v1
    b     2b
    addiu $v0, $v0, 1
3:  mult  $v0, $s1
    mflo  $s0
    move  $s2, $a0
    move  $s6, $a3
    mult  $a1, $s1
    mflo  $s5
4:  beq   $s0, $zero, 8f            # each gap
    move  $s3, $s0
5:  sltu  $v0, $s3, $s5
    beq   $v0, $zero, 7f
    nop
    addu  $a1, $s2, $s3
6:  subu  $v0, $a1, $s2
    sltu  $v0, $v0, $s0
    bne   $v0, $zero, 61f
    subu  $a0, $a1, $s0
    move  $s4, $a0
    sw    $a1, 20($sp)
    jalr  $s6
    sw    $a0, 16($sp)
    blez  $v0, 61f
    nop
    lw    $a1, 20($sp)
    lw    $a0, 16($sp)
    addu  $v0, $a1, $s1
62: beq   $a1, $v0, 63f             # exchange byte by byte
    nop
    lb    $v1, 0($s4)
    lb    $a2, 0($a1)
    addiu $a1, $a1, 1
    addiu $s4, $s4, 1
    sb    $a2, -1($s4)
    b     62b
    sb    $v1, -1($a1)
63: b     6b
    move  $a1, $a0
61: b     5b
    addu  $s3, $s3, $s1
7:  subu  $s0, $s0, $s1             # the next smaller gap
    bne   $s7, $zero, 71f
    divu  $zero, $s0, $s7
    break 7
71: mflo  $s0
    b     4b
    nop
8:  lw    $ra, 60($sp)
    lw    $s7, 56($sp)
    lw    $s6, 52($sp)
    lw    $s5, 48($sp)
    lw    $s4, 44($sp)
    lw    $s3, 40($sp)
    lw    $s2, 36($sp)
    lw    $s1, 32($sp)
    lw    $s0, 28($sp)
    move  $v0, $zero
    jr    $ra
    addiu $sp, $sp, 64
9:  jr    $ra
    nop

/* ---- Byte-block routines: one byte a step ---- */
    AT 0xBFC085D8
rom_memcpy:                         # ascending whatever the overlap; v0 = a0
    move  $v0, $a0
    move  $v1, $zero
1:  bne   $v1, $a2, 2f
    addu  $a0, $v1, $a1
    jr    $ra
    nop
2:  lbu   $a3, 0($a0)
    addu  $a0, $v1, $v0
    sb    $a3, 0($a0)
    b     1b
    addiu $v1, $v1, 1
    AT 0xBFC08604
rom_memmove:                        # safe for overlapping blocks
    sltu  $v1, $a0, $a1
    bne   $v1, $zero, 3f
    move  $v0, $a0
    sltu  $v1, $a1, $a0
    beq   $v1, $zero, 2f
    addu  $a1, $a1, $a2
    addu  $a3, $a2, $a0
    move  $v1, $a1
1:  subu  $a0, $a1, $v1
    sltu  $a0, $a0, $a2
    bne   $a0, $zero, 5f
    addiu $a3, $a3, -1
2:  jr    $ra
    nop
3:  b     4f
    move  $v1, $zero
6:  lbu   $a3, 0($a0)
    addu  $a0, $v1, $v0
    sb    $a3, 0($a0)
    addiu $v1, $v1, 1
4:  bne   $v1, $a2, 6b
    addu  $a0, $v1, $a1
    jr    $ra
    nop
5:  lbu   $a0, -1($v1)
    addiu $v1, $v1, -1
    b     1b
    sb    $a0, 0($a3)
    AT 0xBFC08674
rom_memcmp:                         # unsigned bytes: -1, 0 or 1
    move  $v0, $zero
1:  bne   $v0, $a2, 2f
    addu  $v1, $v0, $a0
    jr    $ra
    move  $v0, $zero
2:  addu  $a3, $v0, $a1
    lbu   $v1, 0($v1)
    lbu   $a3, 0($a3)
    nop
    sltu  $t0, $v1, $a3
    bne   $t0, $zero, 3f
    sltu  $v1, $a3, $v1
    bne   $v1, $zero, 4f
    nop
    b     1b
    addiu $v0, $v0, 1
3:  jr    $ra
    addiu $v0, $zero, -1
4:  jr    $ra
    addiu $v0, $zero, 1
    AT 0xBFC086C4
rom_memset:                         # the low byte of a1; v0 = a0
    move  $v0, $a0
    addu  $a2, $a2, $a0
    move  $v1, $a0
1:  bne   $v1, $a2, 2f
    addiu $v1, $v1, 1
    jr    $ra
    nop
2:  b     1b
    sb    $a1, -1($v1)
/* ---- Text to number: a0 text, a1 end-position word (0: none), a2 base (0
 * or 2-36). Errors 22 (base) and 34 (range) go to 0x4C74 and to the word
 * 0x4B88 points at. The end position is one past the character that
 * stopped the scan. ---- */
    AT 0xBFC086E8
rom_strtol:
    sltiu $v0, $a2, 37
    beq   $v0, $zero, st_base_error
    addiu $v0, $zero, 1
    bne   $a2, $v0, st_base
    nop
st_base_error:
    addiu $v0, $zero, 22
    sw    $v0, 0x4C74($zero)
    lw    $v1, 0x4B88($zero)
    nop
    sw    $v0, 0($v1)
    jr    $ra
    move  $v0, $zero
st_base:
    beq   $a2, $zero, st_base0
    addiu $t0, $zero, 1
    move  $t0, $zero
st_setup:
    lui   $t3, 0x7FFF
    move  $v0, $zero
    move  $t1, $zero
    move  $a3, $zero
    move  $t2, $zero
    addiu $t4, $zero, 0x20
    ori   $t3, $t3, 0xFFFF
    addiu $t5, $zero, -3
    addiu $t6, $zero, 0x30
    b     st_loop
    addiu $t7, $zero, 0x78
st_class:
    beq   $v1, $t4, 1f              # white space
    addiu $t8, $v1, -9
    andi  $t8, $t8, 0xFF
    sltiu $t8, $t8, 5
    beq   $t8, $zero, 2f
    nop
1:  bne   $a3, $zero, st_letter
    nop
    b     st_loop
    nop
2:  addiu $t8, $v1, -0x2B           # '+' or '-'
    and   $t8, $t8, $t5
    andi  $t8, $t8, 0xFF
    bne   $t8, $zero, 3f
    nop
    bne   $a3, $zero, st_decimal
    addiu $a3, $v1, -0x30
    xori  $t8, $v1, 0x2D
    sltiu $t8, $t8, 1
    or    $t1, $t1, $t8
    b     st_loop
    addiu $a3, $zero, 1
3:  bne   $v1, $t6, 4f              # '0'
    nop
    or    $v1, $t2, $v0
    bne   $v1, $zero, st_accumulate
    move  $a3, $zero
    beq   $t0, $zero, st_accumulate
    nop
    move  $a3, $t0
    move  $t2, $t0
    move  $v0, $zero
    b     st_loop
    addiu $a2, $zero, 8
4:  bne   $v1, $t7, st_decimal      # 'x'
    addiu $a3, $v1, -0x30
    bne   $v0, $zero, st_letter
    nop
    beq   $t2, $zero, st_letter
    addiu $v1, $zero, 0x78
    beq   $t0, $zero, st_letter
    nop
    move  $a3, $t0
    move  $t2, $t0
    addiu $a2, $zero, 16
    b     st_loop
    move  $t0, $zero
st_decimal:
    addiu $a3, $v1, -0x30
    andi  $a3, $a3, 0xFF
    sltiu $t8, $a3, 10
    bne   $t8, $zero, st_accumulate
    nop
st_letter:
    addiu $a3, $v1, -0x61
    andi  $a3, $a3, 0xFF
    sltiu $a3, $a3, 26
    beq   $a3, $zero, 5f
    nop
    b     st_digit
    addiu $v1, $v1, -0x57
5:  addiu $a3, $v1, -0x41
    andi  $a3, $a3, 0xFF
    sltiu $a3, $a3, 26
    beq   $a3, $zero, st_finish
    nop
    b     st_digit
    addiu $v1, $v1, -0x37
st_accumulate:
    move  $v1, $a3
st_digit:                           # the digit as a signed byte, tested against the base
    sll   $v1, $v1, 24
    sra   $v1, $v1, 24
    slt   $a3, $v1, $a2
    beq   $a3, $zero, st_finish
    mult  $a2, $v0
    mflo  $a3
    addu  $v1, $v1, $a3
    sltu  $v0, $v1, $v0
    bne   $v0, $zero, st_range
    sltu  $v0, $v1, $t3
    beq   $v0, $zero, st_range
    move  $v0, $v1
    addiu $a3, $zero, 1
st_loop:
    lb    $v1, 0($a0)
    nop
    bne   $v1, $zero, st_class
    addiu $a0, $a0, 1
st_finish:
    beq   $a1, $zero, 6f
    nop
    sw    $a0, 0($a1)
6:  beq   $t1, $zero, 7f
    nop
    subu  $v0, $zero, $v0
7:  jr    $ra
    nop
st_range:
    addiu $v1, $zero, 34
    sw    $v1, 0x4C74($zero)
    lw    $a2, 0x4B88($zero)
    lui   $v0, 0x7FFF
    ori   $v0, $v0, 0xFFFF
    addu  $v0, $v0, $t1
    beq   $a1, $zero, 7b
    sw    $v1, 0($a2)
    jr    $ra
    sw    $a0, 0($a1)
st_base0:
    b     st_setup
    addiu $a2, $zero, 10
/* ---- Formatted-output engine: a0 output routine (called with a run's
 * address, its length and the context word), a1 context word, a2 format,
 * a3 first argument word. Returns the number of characters passed on, or -1
 * when the format ends in a lone '%'. The conversions and their handlers are
 * the tables at 0xBFC1E244 and 0xBFC1E2B0. ---- */
    AT 0xBFC088F0
    .globl rom_format
rom_format:
    addiu $sp, $sp, -0xB8
    sw    $s0, 0x90($sp)
    sw    $s1, 0x94($sp)
    sw    $s2, 0x98($sp)
    sw    $s3, 0x9C($sp)
    sw    $s4, 0xA0($sp)
    sw    $s5, 0xA4($sp)
    sw    $s6, 0xA8($sp)
    sw    $s7, 0xAC($sp)
    sw    $fp, 0xB0($sp)
    sw    $ra, 0xB4($sp)
    sw    $a1, 0xBC($sp)            # the context word, in the caller's slot
    lui   $t0, 0xBFC2
    addiu $t1, $t0, (0xBFC1E278 - 0xBFC20000)
    sw    $t1, 0x78($sp)            # fill text
    sw    $t0, 0x7C($sp)            # conversion table base
    addiu $t1, $t0, (0xBFC1E244 - 0xBFC20000)
    sw    $t1, 0x80($sp)            # handler table
    move  $s4, $a0
    move  $s1, $a2
    move  $s3, $a3
    move  $fp, $zero
    move  $s2, $zero
    move  $s0, $zero
    .globl rom_format_loop
rom_format_loop:
    lb    $v1, 0($s1)
    addiu $t0, $zero, '%'
    beq   $v1, $zero, fmt_done
    nop
    beq   $v1, $t0, fmt_directive
    addiu $a1, $zero, 1
1:  addu  $t2, $s1, $a1             # literal run up to a '%' or the end
    lb    $t2, 0($t2)
    nop
    beq   $t2, $zero, 2f
    nop
    bne   $t2, $t0, 1b
    addiu $a1, $a1, 1
    addiu $a1, $a1, -1
2:  move  $s0, $s1
    addu  $s1, $s1, $a1
    move  $a0, $s0
    lw    $a2, 0xBC($sp)
    jalr  $s4
    addu  $fp, $fp, $a1
    lb    $v1, 0($s1)
    nop
    beq   $v1, $zero, fmt_done
    nop
fmt_directive:                      # s1 at the '%'
    lb    $v1, 1($s1)
    move  $s5, $zero
    bne   $v1, $zero, 3f
    nop
    LA_ROM $a0, 0xBFC09F00          # a lone '%' ends the format
    addiu $a1, $zero, 1
    lw    $a2, 0xBC($sp)
    jalr  $s4
    nop
    b     fmt_done
    addiu $fp, $zero, -1
3:  addiu $s1, $s1, 1
    move  $t3, $zero                # '#'
    move  $t4, $zero                # '0'
    move  $t5, $zero                # ' '
    move  $t6, $zero                # '+'
    move  $t7, $zero                # '-'
fmt_flags:
    addiu $t0, $zero, '-'
    beq   $v1, $t0, 4f
    slti  $t0, $v1, '.'
    bne   $t0, $zero, 5f
    addiu $t0, $zero, '0'
    beq   $v1, $t0, 6f
    addiu $t0, $zero, '='
    bne   $v1, $t0, fmt_width
    nop
    b     fmt_flag_next
    addiu $s5, $zero, 1
4:  b     fmt_flag_next
    addiu $t7, $zero, 1
6:  b     fmt_flag_next
    addiu $t4, $zero, 1
5:  addiu $t0, $zero, '#'
    bne   $v1, $t0, 7f
    addiu $t0, $zero, '+'
    b     fmt_flag_next
    addiu $t3, $zero, 1
7:  bne   $v1, $t0, 8f
    addiu $t0, $zero, ' '
    b     fmt_flag_next
    addiu $t6, $zero, 1
8:  bne   $v1, $t0, fmt_width
    nop
    addiu $t5, $zero, 1
fmt_flag_next:
    addiu $s1, $s1, 1
    lb    $v1, 0($s1)
    nop
    bne   $v1, $zero, fmt_flags
    nop
fmt_width:
    sltiu $t0, $s5, 1
    and   $s6, $t7, $t0             # '-' unless centred
    addiu $t0, $zero, '*'
    bne   $v1, $t0, 2f
    move  $t0, $zero
    lw    $t0, 0($s3)
    addiu $s3, $s3, 4
    bgez  $t0, 1f
    addiu $s1, $s1, 1
    subu  $t0, $zero, $t0
    addiu $s6, $zero, 1
1:  lb    $v1, 0($s1)
    b     3f
    nop
2:  addiu $t1, $v1, -'0'
    sltiu $t2, $t1, 10
    beq   $t2, $zero, 3f
    sll   $t2, $t0, 3
    sll   $t0, $t0, 1
    addu  $t0, $t0, $t2
    addu  $t0, $t0, $t1
    addiu $s1, $s1, 1
    lb    $v1, 0($s1)
    b     2b
    nop
3:  slti  $t1, $t0, 91
    bne   $t1, $zero, 4f
    move  $s7, $t0
    addiu $s7, $zero, 90
4:  addiu $a0, $zero, -1            # precision: none
    addiu $t0, $zero, '.'
    bne   $v1, $t0, fmt_length
    nop
    lb    $t1, 1($s1)
    addiu $t0, $zero, '*'
    bne   $t1, $t0, 5f
    nop
    lw    $t1, 0($s3)
    addiu $s1, $s1, 2
    sra   $t2, $t1, 31
    xor   $t1, $t1, $t2
    subu  $a0, $t1, $t2
    lb    $v1, 0($s1)
    b     7f
    addiu $s3, $s3, 4
5:  addiu $s1, $s1, 1
    move  $a0, $zero
    move  $v1, $t1
6:  addiu $t1, $v1, -'0'
    sltiu $t2, $t1, 10
    beq   $t2, $zero, 7f
    sll   $t2, $a0, 3
    sll   $a0, $a0, 1
    addu  $a0, $a0, $t2
    addu  $a0, $a0, $t1
    addiu $s1, $s1, 1
    lb    $v1, 0($s1)
    b     6b
    nop
7:  slti  $t1, $a0, 61
    bne   $t1, $zero, fmt_length
    nop
    addiu $a0, $zero, 60
fmt_length:
    addiu $t0, $zero, 'l'
    bne   $v1, $t0, 1f
    nop
    addiu $s1, $s1, 1
    lb    $v1, 0($s1)
    nop
1:  lw    $t2, 0x7C($sp)
    addiu $t1, $zero, 22
    addiu $t2, $t2, (0xBFC1E2B0 - 0xBFC20000)
    move  $a2, $zero
    move  $t9, $t2
2:  lw    $t0, 0($t9)               # the conversion's entry
    nop
    beq   $t0, $v1, 3f
    nop
    addiu $a2, $a2, 1
    bne   $a2, $t1, 2b
    addiu $t9, $t9, 24
    j     rom_format_unknown
    nop
3:  sll   $a1, $a2, 1
    lw    $t8, 20($t9)              # handler number
    addiu $t0, $zero, 'p'
    bne   $v1, $t0, 4f
    nop
    addiu $t3, $zero, 1
    addiu $s7, $zero, 8
4:  sltiu $t0, $t8, 13
    bne   $t0, $zero, 5f
    sll   $t0, $t8, 2
    j     rom_format_field
    nop
5:  lw    $t1, 0x80($sp)
    nop
    addu  $t1, $t1, $t0
    lw    $t1, 0($t1)
    nop
    jr    $t1
    nop
fmt_done:
    lw    $ra, 0xB4($sp)
    lw    $s7, 0xAC($sp)
    lw    $s6, 0xA8($sp)
    lw    $s5, 0xA4($sp)
    lw    $s4, 0xA0($sp)
    lw    $s3, 0x9C($sp)
    lw    $s2, 0x98($sp)
    lw    $s1, 0x94($sp)
    lw    $s0, 0x90($sp)
    move  $v0, $fp
    lw    $fp, 0xB0($sp)
    jr    $ra
    addiu $sp, $sp, 0xB8

/* An unknown conversion: the percent text's two characters, then the last
 * field again under this directive's width. */
    AT 0xBFC08C58
rom_format_unknown:
    addiu $t0, $zero, '%'
    sb    $t0, 0x10($sp)
    sb    $v1, 0x11($sp)
    sltu  $a1, $zero, $v1
    addiu $a1, $a1, 1
    sw    $v1, 0x88($sp)
    LA_ROM $a0, 0xBFC09F00
    lw    $a2, 0xBC($sp)
    jalr  $s4
    sw    $a1, 0x84($sp)
    lw    $v1, 0x88($sp)
    lw    $a1, 0x84($sp)
    sltiu $t0, $v1, 1
    subu  $s1, $s1, $t0             # at the end: read the NUL again
    j     rom_format_field
    addu  $fp, $fp, $a1

/* Integers: sign, precision zeros, alternate-form prefix, ordinal suffix. */
    AT 0xBFC08C9C
rom_format_int:
    sll   $t7, $a1, 3
    sll   $t9, $a1, 2
    addu  $t7, $t7, $t9
    addu  $t7, $t7, $t2             # the entry
    lw    $t0, 0($s3)
    lw    $t1, 4($t7)               # radix
    addiu $s3, $s3, 4
    bne   $t0, $zero, 1f
    addiu $t9, $zero, 8
    bne   $t1, $t9, 1f
    nop
    move  $t3, $zero                # an octal 0 takes no prefix
1:  move  $t9, $zero                # sign character
    lw    $a3, 12($t7)
    nop
    beq   $a3, $zero, 3f
    nop
    bgez  $t0, 2f
    nop
    subu  $t0, $zero, $t0
    b     3f
    addiu $t9, $zero, '-'
2:  bne   $t6, $zero, 3f
    addiu $t9, $zero, '+'
    bne   $t5, $zero, 3f
    addiu $t9, $zero, ' '
    move  $t9, $zero
3:  beq   $t4, $zero, 4f            # '0': the width as precision
    sltu  $a3, $zero, $t9
    subu  $a3, $s7, $a3
    slt   $v0, $a0, $a3
    beq   $v0, $zero, 4f
    nop
    move  $a0, $a3
4:  addiu $v0, $sp, 0x74            # the field ends here
    addiu $a3, $zero, 12
    bne   $t8, $a3, 6f
    addiu $a3, $zero, 10
    divu  $zero, $t0, $a3           # ordinal suffix
    mfhi  $v1
    addiu $a3, $zero, 100
    nop
    divu  $zero, $t0, $a3
    mfhi  $a3
    addiu $t4, $zero, 0x6874        # "th"
    addiu $a3, $a3, -11
    sltiu $a3, $a3, 3
    addiu $v1, $v1, -1
    bne   $a3, $zero, 5f
    sltiu $t5, $v1, 3
    beq   $t5, $zero, 5f
    nop
    beq   $v1, $zero, 5f
    addiu $t4, $zero, 0x7473        # "st"
    addiu $t5, $zero, 1
    beq   $v1, $t5, 5f
    addiu $t4, $zero, 0x646E        # "nd"
    addiu $t4, $zero, 0x6472        # "rd"
5:  sh    $t4, 0x72($sp)
    addiu $v0, $sp, 0x72
6:  lw    $a3, 8($t7)               # digit characters
    nop
7:  bne   $t1, $zero, 8f
    divu  $zero, $t0, $t1
    break 7
8:  mfhi  $t4
    mflo  $t5
    addu  $t4, $a3, $t4
    lbu   $t4, 0($t4)
    sltu  $t6, $t0, $t1
    addiu $v0, $v0, -1
    sb    $t4, 0($v0)
    beq   $t6, $zero, 7b
    move  $t0, $t5
    addiu $t4, $sp, 0x74            # zeros up to the precision
    subu  $t4, $t4, $v0
    subu  $t4, $a0, $t4
    addiu $t5, $zero, '0'
9:  blez  $t4, 10f
    addiu $t4, $t4, -1
    addiu $v0, $v0, -1
    b     9b
    sb    $t5, 0($v0)
10: beq   $t9, $zero, 11f
    nop
    addiu $v0, $v0, -1
    sb    $t9, 0($v0)
11: beq   $t3, $zero, 13f
    lw    $t4, 16($t7)              # prefix text, stored last character first
    nop
    beq   $t4, $zero, 13f
    nop
    lb    $t5, 0($t4)
    lb    $t6, 0($v0)
    nop
    beq   $t5, $t6, 13f
    nop
12: addiu $v0, $v0, -1
    sb    $t5, 0($v0)
    addiu $t4, $t4, 1
    lb    $t5, 0($t4)
    nop
    bne   $t5, $zero, 12b
    nop
13: addiu $t4, $sp, 0x74
    subu  $s2, $t4, $v0
    move  $s0, $v0
/* Fill: the count at frame 0x8C of characters from the fill text, at most
 * 52 an output call; then on at done. */
    .macro FMT_FILL done
.Lfill\@:
    lw    $t0, 0x8C($sp)
    nop
    blez  $t0, \done
    slti  $t1, $t0, 52
    bne   $t1, $zero, .Lpart\@
    move  $a1, $t0
    addiu $a1, $zero, 52
.Lpart\@:
    subu  $t0, $t0, $a1
    sw    $t0, 0x8C($sp)
    lw    $a0, 0x78($sp)
    lw    $a2, 0xBC($sp)
    jalr  $s4
    nop
    b     .Lfill\@
    nop
    .endm
/* The field (s0, s2 characters) under the width s7: left fill, field, right
 * fill (left-justified or centred); then the next directive. */
    .globl rom_format_field
rom_format_field:
    bne   $s6, $zero, 3f
    subu  $t0, $s7, $s2
    blez  $t0, 3f
    nop
    beq   $s5, $zero, 1f
    nop
    sra   $t0, $t0, 1
    subu  $s7, $s7, $t0
1:  addu  $fp, $fp, $t0
    sw    $t0, 0x8C($sp)
    FMT_FILL 3f
3:  blez  $s2, 4f
    move  $a0, $s0
    move  $a1, $s2
    lw    $a2, 0xBC($sp)
    jalr  $s4
    addu  $fp, $fp, $s2
4:  or    $t0, $s5, $s6
    beq   $t0, $zero, 6f
    subu  $s7, $s7, $s2
    blez  $s7, 6f
    nop
    addu  $fp, $fp, $s7
    sw    $s7, 0x8C($sp)
    FMT_FILL 6f
6:  j     rom_format_loop
    addiu $s1, $s1, 1

/* A double word: skipped at its 8-byte alignment. */
    AT 0xBFC08F38
rom_format_double:
    addiu $s3, $s3, 15
    srl   $s3, $s3, 3
    sll   $s3, $s3, 3
    j     rom_format_field
    nop
/* The count so far, stored at the argument's address. */
    AT 0xBFC08F4C
rom_format_count:
    lw    $t0, 0($s3)
    addiu $s3, $s3, 4
    sw    $fp, 0($t0)
    move  $s7, $zero
    j     rom_format_field
    move  $s2, $zero
    AT 0xBFC08F64
rom_format_percent:
    addiu $t0, $zero, '%'
    sb    $t0, 0x10($sp)
    .globl rom_format_one
rom_format_one:                     # the one character at frame 0x10
    addiu $s2, $zero, 1
    j     rom_format_field
    addiu $s0, $sp, 0x10
/* A character from the argument (handler 7) or from the format; a precision
 * repeats it. */
    AT 0xBFC08F80
rom_format_char:
    addiu $t1, $zero, 7
    beq   $t8, $t1, 1f
    lw    $t0, 0($s3)
    addiu $s1, $s1, 1
    b     2f
    lbu   $t0, 0($s1)
1:  addiu $s3, $s3, 4
2:  bltz  $a0, 5f
    move  $t1, $zero
    addiu $t2, $sp, 0x10
3:  beq   $t1, $a0, 4f
    addu  $t4, $t2, $t1
    sb    $t0, 0($t4)
    b     3b
    addiu $t1, $t1, 1
4:  move  $s0, $t2
    j     rom_format_field
    move  $s2, $a0
5:  sb    $t0, 0x10($sp)
    j     rom_format_one
    nop
    AT 0xBFC08FD4
rom_format_string:
    lw    $s0, 0($s3)
    addiu $s3, $s3, 4
    bne   $s0, $zero, 1f
    move  $s2, $zero
    LA_ROM $s0, 0xBFC09EF8          # a null pointer's text
1:  addu  $t0, $s0, $s2
    lb    $t0, 0($t0)
    nop
    beq   $t0, $zero, 2f
    nop
    b     1b
    addiu $s2, $s2, 1
2:  bltz  $a0, 3f
    slt   $t0, $a0, $s2
    beq   $t0, $zero, 3f
    nop
    move  $s2, $a0
3:  j     rom_format_field
    nop
/* A string with control characters shown as '^' and a letter. */
    AT 0xBFC09028
rom_format_visible:
    lw    $t0, 0($s3)
    addiu $s3, $s3, 4
    addiu $s0, $sp, 0x10
    move  $s2, $zero
1:  lb    $t1, 0($t0)
    addiu $t0, $t0, 1
    beq   $t1, $zero, 3f
    addiu $t2, $t1, -0x20
    sltiu $t2, $t2, 0x5F
    bne   $t2, $zero, 2f
    addu  $t4, $s0, $s2
    addiu $t5, $zero, '^'
    sb    $t5, 0($t4)
    addiu $s2, $s2, 1
    andi  $t1, $t1, 0x1F
    addiu $t1, $t1, 0x40
    addiu $t4, $t4, 1
2:  sb    $t1, 0($t4)
    addiu $s2, $s2, 1
    slti  $t2, $s2, 99
    bne   $t2, $zero, 1b
    nop
3:  bltz  $a0, 4f
    slt   $t0, $a0, $s2
    beq   $t0, $zero, 4f
    nop
    move  $s2, $a0
4:  j     rom_format_field
    nop
/* ---- Halt, start-up sequence, buffer and character writers ---- */
    AT 0xBFC09108
rom_halt:
    addiu $sp, $sp, -24
    beq   $a0, $zero, 1f
    sw    $ra, 20($sp)
    jal   rom_halt_loop
    nop
1:  jal   rom_hook_exit
    nop
2:  b     2b
    nop
    AT 0xBFC0912C
rom_startup:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   rom_hook_a
    nop
    jal   rom_hook_b
    nop
    jal   rom_hook_c
    lui   $a0, 0xBFC1
    jal   rom_puts
    addiu $a0, $a0, (0xBFC09F4C - 0xBFC10000)
    jal   rom_run_init_list
    nop
    jal   rom_hook_f
    nop
    jal   rom_hook_g
    nop
    jal   rom_hook_h
    nop
    jal   rom_hook_i
    nop
    move  $a0, $zero
    move  $a1, $zero
    jal   rom_main
    move  $a2, $zero
    jal   rom_exit
    move  $a0, $v0
    AT 0xBFC09198
rom_write_buffer:
    addiu $sp, $sp, -32
    sw    $s1, 0x18($sp)
    sw    $s0, 0x14($sp)
    sw    $ra, 0x1C($sp)
    move  $s0, $a0
    addu  $s1, $a0, $a1
1:  beq   $s0, $s1, 2f
    nop
    lb    $a0, 0($s0)
    jal   rom_putchar
    addiu $s0, $s0, 1
    b     1b
    nop
2:  lw    $ra, 0x1C($sp)
    lw    $s1, 0x18($sp)
    lw    $s0, 0x14($sp)
    jr    $ra
    addiu $sp, $sp, 32
    AT 0xBFC091E0
rom_write_char:
    lb    $a0, 0($a0)
    j     rom_putchar
    nop

/* ---- Debug-port formatted print: a0 format (0: nothing), the values in
 * a1..a3 and the caller's stack words. A decimal width (used by 's' only)
 * and one of d i u x p s c %. ---- */
    AT 0xBFC091EC
    .macro DP_ARG reg
    lw    $t9, 0x38($sp)
    nop
    lw    \reg, 0($t9)
    addiu $t9, $t9, 4
    sw    $t9, 0x38($sp)
    .endm
    .macro DP_CHAR addr
    LA_ROM $a0, \addr
    jal   rom_write_char
    nop
    .endm
rom_dprintf:
    addiu $sp, $sp, -0x68
    sw    $s0, 0x44($sp)
    sw    $s1, 0x48($sp)
    sw    $s2, 0x4C($sp)
    sw    $s3, 0x50($sp)
    sw    $s4, 0x54($sp)
    sw    $s5, 0x58($sp)
    sw    $s6, 0x5C($sp)
    sw    $s7, 0x60($sp)
    sw    $ra, 0x64($sp)
    sw    $a1, 0x6C($sp)
    sw    $a2, 0x70($sp)
    sw    $a3, 0x74($sp)
    beq   $a0, $zero, dp_ret
    move  $s1, $a0
    addiu $t0, $sp, 0x6C
    sw    $t0, 0x38($sp)            # argument cursor
    lui   $s2, 0xBFC2
    addiu $s2, $s2, (0xBFC1E4C0 - 0xBFC20000)
    addiu $s3, $zero, '%'
dp_scan:                            # s1: the pending text
    move  $s0, $s1
1:  lb    $t0, 0($s0)
    nop
    beq   $t0, $zero, dp_end
    nop
    bne   $t0, $s3, 1b
    addiu $s0, $s0, 1
    subu  $a1, $s0, $s1
    addiu $a1, $a1, -1
    jal   rom_write_buffer
    move  $a0, $s1
    move  $s1, $s0
    move  $s4, $zero                # width
2:  lbu   $t0, 0($s1)
    nop
    addiu $t1, $t0, -'0'
    andi  $t1, $t1, 0xFF
    sltiu $t2, $t1, 10
    beq   $t2, $zero, 3f
    sll   $t2, $s4, 3
    sll   $s4, $s4, 1
    addu  $s4, $s4, $t2
    addu  $s4, $s4, $t1
    b     2b
    addiu $s1, $s1, 1
3:  lb    $t0, 0($s1)
    addiu $t1, $zero, 'i'
    beq   $t0, $t1, dp_signed
    slt   $t2, $t1, $t0
    beq   $t2, $zero, 4f
    addiu $t1, $zero, 'u'
    beq   $t0, $t1, dp_unsigned
    slti  $t2, $t0, 'v'
    bne   $t2, $zero, 5f
    addiu $t1, $zero, 'x'
    beq   $t0, $t1, dp_hex
    nop
    b     dp_unknown
    nop
5:  addiu $t1, $zero, 'p'
    beq   $t0, $t1, dp_pointer
    addiu $t1, $zero, 's'
    beq   $t0, $t1, dp_string
    nop
    b     dp_unknown
    nop
4:  addiu $t1, $zero, '%'
    beq   $t0, $t1, dp_percent
    slti  $t2, $t0, '&'
    bne   $t2, $zero, 6f
    addiu $t1, $zero, 'c'
    beq   $t0, $t1, dp_char
    addiu $t1, $zero, 'd'
    beq   $t0, $t1, dp_signed
    nop
    b     dp_unknown
    nop
6:  bne   $t0, $zero, dp_unknown
    nop
    DP_CHAR 0xBFC09F00              # the format ends after '%'
    b     dp_ret
    nop
dp_signed:
    DP_ARG $s5
    nop
    bgez  $s5, dp_decimal
    nop
    DP_CHAR 0xBFC09F88
    b     dp_decimal
    subu  $s5, $zero, $s5
dp_unsigned:
    DP_ARG $s5
dp_decimal:
    sb    $zero, 0x30($sp)
    addiu $s6, $sp, 0x30
    addiu $t1, $zero, 10
1:  bne   $t1, $zero, 2f
    divu  $zero, $s5, $t1
    break 7
2:  mfhi  $t2
    mflo  $t3
    addu  $t2, $s2, $t2
    lbu   $t2, 0($t2)
    sltiu $t4, $s5, 10
    addiu $s6, $s6, -1
    sb    $t2, 0($s6)
    beq   $t4, $zero, 1b
    move  $s5, $t3
    move  $a0, $s6
    addiu $a1, $sp, 0x30
    jal   rom_write_buffer
    subu  $a1, $a1, $s6
    b     dp_next
    nop
dp_hex:
    DP_ARG $s5
    addiu $s6, $zero, 28
    move  $s7, $zero                # a digit printed
1:  srlv  $t0, $s5, $s6
    bne   $t0, $zero, 2f
    nop
    beq   $s7, $zero, 3f
    nop
2:  andi  $t0, $t0, 15
    addu  $a0, $s2, $t0
    jal   rom_write_char
    addiu $s7, $zero, 1
3:  bne   $s6, $zero, 1b
    addiu $s6, $s6, -4
    bne   $s7, $zero, dp_next
    nop
    DP_CHAR 0xBFC09F1C
    b     dp_next
    nop
dp_pointer:
    DP_ARG $s5
    LA_ROM $a0, 0xBFC09F8C
    jal   rom_write_buffer
    addiu $a1, $zero, 2
    addiu $s6, $zero, 28
1:  srlv  $t0, $s5, $s6
    andi  $t0, $t0, 15
    jal   rom_write_char
    addu  $a0, $s2, $t0
    bne   $s6, $zero, 1b
    addiu $s6, $s6, -4
    b     dp_next
    nop
dp_string:
    DP_ARG $s5
    move  $s6, $zero                # length
    beq   $s5, $zero, 2f
    nop
1:  addu  $t0, $s5, $s6
    lb    $t0, 0($t0)
    nop
    beq   $t0, $zero, 2f
    nop
    b     1b
    addiu $s6, $s6, 1
2:  subu  $s7, $s4, $s6             # fill before the text
3:  blez  $s7, 4f
    nop
    DP_CHAR 0xBFC09F84
    b     3b
    addiu $s7, $s7, -1
4:  beq   $s5, $zero, dp_next
    move  $a0, $s5
    jal   rom_write_buffer
    move  $a1, $s6
    b     dp_next
    nop
dp_char:
    DP_ARG $t0
    nop
    sw    $t0, 0x34($sp)
    jal   rom_write_char
    addiu $a0, $sp, 0x34
    b     dp_next
    nop
dp_percent:
    DP_CHAR 0xBFC09F00
    b     dp_next
    nop
dp_unknown:
    LA_ROM $a0, 0xBFC09F90
    jal   rom_write_buffer
    addiu $a1, $zero, 22
    jal   rom_write_char
    move  $a0, $s1
    DP_CHAR 0xBFC09FA8
dp_next:
    b     dp_scan
    addiu $s1, $s1, 1
dp_end:
    beq   $s0, $s1, dp_ret
    subu  $a1, $s0, $s1
    jal   rom_write_buffer
    move  $a0, $s1
dp_ret:
    lw    $ra, 0x64($sp)
    lw    $s7, 0x60($sp)
    lw    $s6, 0x5C($sp)
    lw    $s5, 0x58($sp)
    lw    $s4, 0x54($sp)
    lw    $s3, 0x50($sp)
    lw    $s2, 0x4C($sp)
    lw    $s1, 0x48($sp)
    lw    $s0, 0x44($sp)
    jr    $ra
    addiu $sp, $sp, 0x68

/* ---- ROM data ---- */
    AT 0xBFC095F8
rom_default_words:
    .word 4                         /* threads */
    .word 16                        /* events */
    .word 0x801FFF00                /* stack of the executable */
    .word 0x46A0                    /* 0xBFC09604: kernel image length */
    .word 0x65BC                    /* 0xBFC09608: kernel zero area length */
    AT 0xBFC09620
    .asciz "ROM"
    AT 0xBFC09638
    .asciz "Stop in %s (%d)\n"
    AT 0xBFC09670
    .asciz "System halted.\n"
    AT 0xBFC09684
    .asciz "exception"
    AT 0xBFC09690
    .asciz "Unexpected %s, return address %08x\n"
    AT 0xBFC096C8
    .asciz "kernel"
    AT 0xBFC096F4
    .asciz "\\"
    AT 0xBFC096F8
    .asciz "CD001"
    AT 0xBFC09700
    .asciz ";1"
    AT 0xBFC09704
    .asciz "\t%s:\t%s\n"               /* the device listing's line */
    AT 0xBFC09710
rom_dev_missing:
    .asciz "%s: no such device\n"
    AT 0xBFC09728
    .asciz "Known devices:\n"
    AT 0xBFC0973C
    .asciz "All records in use\n"    /* the file table is full */
    AT 0xBFC0976C
    .asciz "Bad seek origin\n"
    AT 0xBFC09780
    .asciz "Not on a block boundary\n"
    AT 0xBFC097A0
    .asciz "tty00:"                 /* the console path and device name */
    AT 0xBFC097A8
    .asciz "tty"
    AT 0xBFC097AC
    .asciz "(null)"                 /* the console text output's null pointer */
    AT 0xBFC097B4
    .asciz "GPU %s, status %08x\n"
    AT 0xBFC097CC
    .asciz "upload"
    AT 0xBFC097D4
    .asciz "DMA not ready"
    AT 0xBFC097E4
    .asciz "DMA still busy"
    AT 0xBFC097F4
    .asciz "list %08x\n"
    AT 0xBFC09800
    .asciz "at %x\n"
    AT 0xBFC09808
    .asciz "sent\n"
    AT 0xBFC09810
    .asciz "Events: %d\n"
    AT 0xBFC09830
    .asciz "Kernel stop: %x %d (ra %08x)\n"
    AT 0xBFC09860
    .asciz "pc %08x sr %08x cause %08x bad %08x\n"
    AT 0xBFC09894
    .asciz "r0  %08x at %08x v0 %08x v1 %08x\n"
    AT 0xBFC098BC
    .asciz "a0  %08x a1 %08x a2 %08x a3 %08x\n"
    AT 0xBFC098E4
    .asciz "t0  %08x t1 %08x t2 %08x t3 %08x\n"
    AT 0xBFC0990C
    .asciz "t4  %08x t5 %08x t6 %08x t7 %08x\n"
    AT 0xBFC09934
    .asciz "s0  %08x s1 %08x s2 %08x s3 %08x\n"
    AT 0xBFC0995C
    .asciz "s4  %08x s5 %08x s6 %08x s7 %08x\n"
    AT 0xBFC09984
    .asciz "t8  %08x t9 %08x k0 %08x k1 %08x\n"
    AT 0xBFC099AC
    .asciz "gp  %08x sp %08x fp %08x ra %08x\n"
    AT 0xBFC099D4
    .asciz "pc %08x hi %08x\n"
    AT 0xBFC099E8
    .asciz "RAM size not 2, 4, 8 or 16 MB\n"
    AT 0xBFC09A14
    .asciz "RAM size %d MB\n"
    AT 0xBFC09A3C
    .asciz "Load failed\n"
    AT 0xBFC09A4C
    .asciz "Program returned\n"
    AT 0xBFC09A68
    .asciz "Nothing to run\n"
    AT 0xBFC09A78
    .asciz "Threads: %d\n"
    AT 0xBFC09A90
    .ascii "0123456789ABCDEF"
    AT 0xBFC09AA4
    .asciz "ZazeRAZI BIOS for Marrowgate (%s)\n"
    AT 0xBFC09B00
    .asciz "Kernel set-up\n"
    AT 0xBFC09B10
    .asciz "Expansion done\n"
    AT 0xBFC09B24
    .asciz "Config %s\n"
    AT 0xBFC09B38
    .asciz "TCB"
    AT 0xBFC09B3C
    .asciz "EVENT"
    AT 0xBFC09B44
    .asciz "STACK"
    AT 0xBFC09B4C
    .asciz "BOOT"
    AT 0xBFC09B54
    .asciz "BOOT = %s\n"
    AT 0xBFC09B60
    .asciz "ARGS = %s\n"
    AT 0xBFC09B70
    .asciz "Loading %s\n"
    AT 0xBFC09B80
    .asciz "%s"
    AT 0xBFC09B84
    .asciz "pc %08x text %08x size %08x\n"
    AT 0xBFC09BB0
    .asciz "entry %08x stack %08x\n"
    AT 0xBFC09BD8
    .asciz "stack %08x size %08x\n"
    AT 0xBFC09C04
    .asciz "Exe returned\n"
    AT 0xBFC09C14
    .ascii "ZAZERAZI"
    AT 0xBFC09C1C
    .asciz "cdrom:"
    AT 0xBFC09C24
    .asciz "SYSTEM.CNF;1"
    AT 0xBFC09C34
    .asciz "PSX.EXE;1"
    AT 0xBFC09C40
    .asciz "ZazeRAZI expansion"
    AT 0xBFC09C70
    .asciz "Pad buffers set\n"
    AT 0xBFC09C88
    .asciz "Pad word at %08x\n"
    AT 0xBFC09CB0
    .asciz "Pad word: mode not served\n"
    AT 0xBFC09CDC
    .asciz "Pad word: unknown mode %08x\n"
    AT 0xBFC09D00
    .asciz "tty"                    /* the serial console's name and listing */
    AT 0xBFC09D04
    .asciz "SIO"
    AT 0xBFC09D08
    .asciz "tty: no such transfer\n"
    AT 0xBFC09D2C
    .asciz "%c0 code %08x (%x) at %08x recognised\n"
    AT 0xBFC09D6C
    .asciz "%c0 code %08x at %08x not known\n"
    AT 0xBFC09DA0
    .asciz "going on\n"
    AT 0xBFC09DC8
    .asciz "halted\n"
    AT 0xBFC09EF8
    .asciz "(null)"                 /* a null string's text */
    AT 0xBFC09F00
    .asciz "%?"                     /* percent text; an unknown conversion shows both */
    AT 0xBFC09F04
    .asciz "x0"                     /* "0x", last character first */
    AT 0xBFC09F08
    .asciz "X0"
    AT 0xBFC09F0C
    .asciz "0"
    AT 0xBFC09F1C
    .asciz "0"                      /* the debug-port print's 0 */
    AT 0xBFC09F20
    .ascii "0123456789ABCDEF"
    AT 0xBFC09F4C
    .asciz "ZazeRAZI BIOS, Marrowgate Recompiled\n"
    AT 0xBFC09F84
    .asciz " "                      /* the debug-port print's fill, sign, prefix, message */
    AT 0xBFC09F88
    .asciz "-"
    AT 0xBFC09F8C
    .asciz "0x"
    AT 0xBFC09F90
    .ascii "<bad format directive "
    AT 0xBFC09FA8
    .asciz ">"
/* Card state table: the step of each card busy word 0 to 8 (no routine
 * stores 5, 6 or 8; slot 5 gives the write step's own entry a way in). */
    AT 0xBFC09FAC
    .word rom_card_done_exit, rom_card_done_ok, rom_card_step_read, rom_card_step_write
    .word rom_card_step_load, rom_card_step_write3, rom_card_done_ok, rom_card_step_final
    .word rom_card_done_ok
/* Device descriptors: name, flags, block size, listing word, then the
 * operations call_slots.txt names (D_<descriptor>_<offset>; 0 where none). */
    .macro DEV_OP base, off
    .ifdef D_\base\()_\off
    .word D_\base\()_\off
    .else
    .word 0
    .endif
    .endm
    .macro DEVICE base, name, flags, size, listing
    .word \name, \flags, \size, \listing
    .altmacro
    .set dop, 16
    .rept 16
    DEV_OP \base, %dop
    .set dop, dop + 4
    .endr
    .noaltmacro
    .endm
    .include "call_slots.inc"
/* The memory-card device "bu": block device of 128-byte frames, moved by
 * its own read and write. */
    AT 0xBFC09FD0
    DEVICE BFC09FD0, rom_card_name, 0x14, 0x80, rom_card_info
/* The CD-ROM device */
    AT 0xBFC0A020
    DEVICE BFC0A020, rom_cd_name, 0x14, 0x800, rom_cd_info
/* Drive responses by type (data, complete, acknowledge, end, error) */
    AT 0xBFC0A070
    .word 0x0B7C, 0x0CC0, 0x0DF0, 0x1128, 0x121C
/* Acknowledged commands by command state 1 to 25 */
    AT 0xBFC0A084
    .word 0x0F40, 0x0C00, 0x0F30, 0x0F30, 0x0F30, 0x0C00, 0x0C00, 0x0C00
    .word 0x0C00, 0x0F28, 0x0F28, 0x0F28, 0x0F28, 0x0D08, 0x0F28, 0x0FF8
    .word 0x0FF8, 0x0F28, 0x1008, 0x0F60, 0x0C00, 0x0C00, 0x0F28, 0x0F28
    .word 0x0C00
/* The CD-ROM device's texts */
    AT 0xBFC0A0F0
rom_cd_name:
    .asciz "cdrom"
rom_cd_info:
    .asciz "CD-ROM"
rom_key_format:
    .asciz "%s = %x\n"
rom_syserr_format:
    .asciz "System error %c %x\n"
/* The plain console: writes go to the debug port, reads find nothing. */
    AT 0xBFC0A11C
    DEVICE BFC0A11C, 0xBFC097A8, 3, 1, rom_tty_info
rom_tty_info:
    .asciz "console"
    AT 0xBFC0A1B8
rom_sjis_runs:                      /* built with the font */
    .include "sjis_table.inc"
    AT 0xBFC0A2CC
rom_counter_bits:                   /* I_MASK bit of each root counter */
    .word 0x10, 0x20, 0x40, 0x01
/* The system information routines by index, then the version text. */
    AT 0xBFC0A2DC
    .word rom_info_date, rom_info_version, rom_info_prid, rom_info_zero
    .word rom_info_zero, rom_info_ram, rom_info_400, rom_info_200
    .word rom_info_1, rom_info_3, rom_info_zero, rom_info_zero
    .word rom_info_zero, rom_info_zero, rom_info_zero
    AT 0xBFC0A318
    .asciz "ZazeRAZI 1.0"

/* ---- The serial console's two device descriptors: a character device ---- */
    AT 0xBFC0A380
    DEVICE BFC0A380, 0xBFC09D00, 1, 1, 0xBFC09D04
    AT 0xBFC0A3D0
    DEVICE BFC0A3D0, 0xBFC09D00, 1, 1, 0xBFC09D04
/* ---- Known code after a request for the C table (8 entries) and the B
 * table (10): masked hash, patch handler, a word for the report. These hold
 * only the test runs of this BIOS's own test programs. ---- */
    AT 0xBFC0A420
rom_known_c:
    .word 0x8DB891B6, 0xBFC0810C, 1   /* test run: two routine addresses planted */
    .rept 7
    .word 0, 0xBFC08060, 0
    .endr
    AT 0xBFC0A480
rom_known_b:
    .word 0x9D90A76E, 0xBFC080AC, 2   /* test run: branch over, value 200 */
    .rept 9
    .word 0, 0xBFC08060, 0
    .endr
    AT 0xBFC0A4F8
    .byte 0, 0, 0, 0                /* mask codes, C table: every word whole */
    AT 0xBFC0A4FC
    .byte 0, 0, 0, 0                /* mask codes, B table */