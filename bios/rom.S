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

/* ---- Fatal stops: print, write the halt byte, spin ---- */
    AT 0xBFC0153C
rom_stop_a:
    LA_ROM $a0, 0xBFC09638
    LA_ROM $a1, 0xBFC09620
    jal   rom_dprintf
    addiu $a2, $zero, 5
    LA_ROM $a0, 0xBFC09670
    jal   rom_dprintf
    nop
    lui   $v0, 0x1F80
    sb    $zero, 0x2081($v0)
1:  j     1b
    nop
    .macro STOP_WITH_RA text
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    move  $a2, $ra
    LA_ROM $a0, 0xBFC09690
    LA_ROM $a1, \text
    jal   rom_dprintf
    nop
    LA_ROM $a0, 0xBFC09670
    jal   rom_dprintf
    nop
    lui   $v0, 0x1F80
    sb    $zero, 0x2081($v0)
1:  j     1b
    nop
    .endm
    AT 0xBFC01A44
rom_stop_exception:
    STOP_WITH_RA 0xBFC09684
    AT 0xBFC02554
rom_stop_b:
    STOP_WITH_RA 0xBFC096C8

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
    LA_ROM_ANY $a0, rom_syserr_format
    j     rom_printf
    nop
    AT 0xBFC02F54
/* Device installation at start-up: the device and file tables are emptied,
 * then the CD-ROM device is registered. */
rom_install_devices:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    addiu $a0, $zero, 0x5F18
    addiu $a1, $zero, 0x64F8 - 0x5F18
    jal   rom_bzero
    nop
    sw    $zero, 0x4BF4($zero)
    jal   rom_cd_register
    nop
    lw    $ra, 20($sp)
    move  $v0, $zero
    jr    $ra
    addiu $sp, $sp, 24
    AT 0xBFC02F88
/* Writes, deletes and renames on the disc: error 30, a read-only device. */
rom_cd_read_only:
    addiu $t0, $zero, 30
    sw    $t0, 24($a0)
    jr    $ra
    addiu $v0, $zero, -1

/* Start-up: events, the drive's Init until it answers, a settling delay,
 * then the volume. */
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
    nop
    ori   $v0, $zero, 0xC34F
2:  bne   $v0, $zero, 2b
    addiu $v0, $v0, -1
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

/* ---- Device table and file handles ---- */
/* Device by name: a0 = name; v0 = its slot, or 0. */
    AT 0xBFC041D0
rom_dev_find:
    addiu $sp, $sp, -32
    sw    $s0, 16($sp)
    sw    $ra, 28($sp)
    addiu $s0, $zero, 0x5F18
1:  lw    $t0, 0($s0)
    move  $t2, $a0
    beq   $t0, $zero, 3f
    nop
2:  lb    $t3, 0($t0)               # compare the names
    lb    $t4, 0($t2)
    addiu $t0, $t0, 1
    bne   $t3, $t4, 3f
    addiu $t2, $t2, 1
    bne   $t3, $zero, 2b
    nop
    b     9f
    move  $v0, $s0
3:  addiu $s0, $s0, 80
    addiu $t0, $zero, 0x6238
    bne   $s0, $t0, 1b
    nop
    move  $a1, $a0
    LA_ROM $a0, 0xBFC09710
    jal   rom_printf
    nop
    move  $v0, $zero
9:  lw    $ra, 28($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 32

/* File record of handle a0, or 0. */
    AT 0xBFC04304
rom_file_record:
    sltiu $t0, $a0, 16
    beq   $t0, $zero, 1f
    move  $v0, $zero
    sll   $t0, $a0, 2
    sll   $v0, $a0, 5
    addu  $v0, $v0, $t0
    sll   $t0, $a0, 3
    addu  $v0, $v0, $t0             # 44 * a0
    addiu $v0, $v0, 0x6238
1:  jr    $ra
    nop

/* First free file record, or 0. */
    AT 0xBFC04374
rom_file_free:
    addiu $v0, $zero, 0x6238
    addiu $t1, $zero, 0x64F8
1:  lw    $t0, 0($v0)
    nop
    beq   $t0, $zero, 2f
    nop
    addiu $v0, $v0, 44
    bne   $v0, $t1, 1b
    nop
    move  $v0, $zero
2:  jr    $ra
    nop

/* Path parse: a0 = "dev[unit]:rest", a1 = slot word, a2 = unit word;
 * v0 = rest of the path, or -1. */
    AT 0xBFC043D0
rom_dev_parse:
    addiu $sp, $sp, -56
    sw    $s0, 48($sp)
    sw    $ra, 52($sp)
    move  $s0, $a0
1:  lb    $t0, 0($s0)
    addiu $t1, $zero, 0x20
    bne   $t0, $t1, 2f
    nop
    b     1b
    addiu $s0, $s0, 1
2:  addiu $v0, $sp, 16
3:  lb    $t0, 0($s0)
    addiu $t1, $zero, 0x3A
    beq   $t0, $t1, 4f
    nop
    beq   $t0, $zero, 4f
    nop
    sb    $t0, 0($v0)
    addiu $v0, $v0, 1
    b     3b
    addiu $s0, $s0, 1
4:  sb    $zero, 0($v0)
    beq   $t0, $zero, 7f
    move  $t5, $zero
    addiu $s0, $s0, 1
    addiu $v1, $sp, 16              # the unit digits
5:  lb    $t0, 0($v1)
    nop
    beq   $t0, $zero, 6f
    addiu $t1, $t0, -0x30
    sltiu $t1, $t1, 10
    beq   $t1, $zero, 5b
    addiu $v1, $v1, 1
    addiu $v1, $v1, -1
6:  move  $t6, $v1
61: lb    $t0, 0($t6)
    nop
    beq   $t0, $zero, 62f
    addiu $t1, $t0, -0x30
    sltiu $t2, $t1, 10
    bne   $t2, $zero, 63f
    nop
    move  $t1, $zero
63: sll   $t5, $t5, 4
    addu  $t5, $t5, $t1
    b     61b
    addiu $t6, $t6, 1
62: sb    $zero, 0($v1)
7:  sw    $t5, 0($a2)
    sw    $a1, 60($sp)
    jal   rom_dev_find
    addiu $a0, $sp, 16
    lw    $a1, 60($sp)
    nop
    sw    $v0, 0($a1)
    bne   $v0, $zero, 8f
    move  $v0, $s0
    addiu $v0, $zero, -1
8:  lw    $ra, 52($sp)
    lw    $s0, 48($sp)
    jr    $ra
    addiu $sp, $sp, 56

/* Install a device: a0 = its 80-byte descriptor; v0 = 1, 0 when full. */
    AT 0xBFC045E0
rom_dev_install:
    addiu $sp, $sp, -32
    sw    $s0, 20($sp)
    sw    $ra, 28($sp)
    move  $a1, $a0
    addiu $s0, $zero, 0x5F18
1:  lw    $t0, 0($s0)
    nop
    beq   $t0, $zero, 2f
    addiu $s0, $s0, 80
    addiu $t0, $zero, 0x6238
    bne   $s0, $t0, 1b
    nop
    b     9f
    move  $v0, $zero
2:  addiu $s0, $s0, -80
    move  $a0, $s0
    jal   rom_memcpy
    addiu $a2, $zero, 80
    lw    $t0, 16($s0)
    nop
    jalr  $t0
    nop
    addiu $v0, $zero, 1
9:  lw    $ra, 28($sp)
    lw    $s0, 20($sp)
    jr    $ra
    addiu $sp, $sp, 32

/* Open: a0 = path, a1 = mode; v0 = handle, or -1 (error word 0x4BF0). */
    AT 0xBFC046C0
rom_file_open:
    addiu $sp, $sp, -40
    sw    $s0, 24($sp)
    sw    $s1, 28($sp)
    sw    $ra, 36($sp)
    sw    $a0, 40($sp)
    jal   rom_file_free
    move  $s1, $a1
    bne   $v0, $zero, 1f
    move  $s0, $v0
    b     8f
    addiu $t0, $zero, 24
1:  lw    $a0, 40($sp)
    addiu $a1, $sp, 16
    jal   rom_dev_parse
    addiu $a2, $sp, 20
    addiu $t0, $zero, -1
    bne   $v0, $t0, 2f
    move  $a1, $v0
    b     8f
    addiu $t0, $zero, 19
2:  lw    $t1, 16($sp)
    lw    $t2, 20($sp)
    sw    $s1, 0($s0)
    sw    $t2, 4($s0)
    sw    $zero, 16($s0)
    sw    $t1, 28($s0)
    lw    $t2, 4($t1)
    lw    $t3, 20($t1)
    sw    $t2, 20($s0)
    move  $a0, $s0
    jalr  $t3
    move  $a2, $s1
    beq   $v0, $zero, 3f
    nop
    sw    $zero, 0($s0)             # the device refused: the record is free
    lw    $t0, 24($s0)
    b     8f
    nop
3:  addiu $v0, $s0, -0x6238         # handle = record index
    addiu $t0, $zero, 44
    divu  $zero, $v0, $t0
    mflo  $v0
    b     9f
    nop
8:  sw    $t0, 0x4BF0($zero)
    addiu $v0, $zero, -1
9:  lw    $ra, 36($sp)
    lw    $s1, 28($sp)
    lw    $s0, 24($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Seek: a0 = handle, a1 = offset, a2 = 0 from the start, 1 from here. */
    AT 0xBFC04790
rom_file_seek:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   rom_file_record
    nop
    beq   $v0, $zero, 7f
    nop
    lw    $t0, 0($v0)
    nop
    beq   $t0, $zero, 7f
    nop
    beq   $a2, $zero, 1f
    addiu $t0, $zero, 1
    bne   $a2, $t0, 6f
    nop
    lw    $t0, 16($v0)
    nop
    addu  $a1, $a1, $t0
1:  sw    $a1, 16($v0)
    b     9f
    move  $v0, $a1
6:  b     8f
    addiu $t0, $zero, 22
7:  addiu $t0, $zero, 9
8:  sw    $t0, 0x4BF0($zero)
    addiu $v0, $zero, -1
9:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

/* Read: a0 = handle, a1 = buffer, a2 = count; v0 = bytes, or -1. */
    AT 0xBFC04840
rom_file_read:
    addiu $sp, $sp, -32
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $s2, 24($sp)
    sw    $ra, 28($sp)
    move  $s2, $a1
    jal   rom_file_record
    move  $s1, $a2
    beq   $v0, $zero, 7f
    move  $s0, $v0
    lw    $t0, 0($s0)
    nop
    beq   $t0, $zero, 7f
    nop
    lw    $t0, 20($s0)
    lw    $t1, 28($s0)
    andi  $t0, $t0, 0x10
    beq   $t0, $zero, 2f
    move  $a0, $s0
    lw    $t2, 36($t1)              # direct read
    move  $a1, $s2
    jalr  $t2
    move  $a2, $s1
    bgez  $v0, 9f
    nop
    b     6f
    nop
2:  sw    $s2, 8($s0)               # through the transfer function
    sw    $s1, 12($s0)
    lw    $t2, 24($t1)
    jalr  $t2
    addiu $a1, $zero, 1
    bltz  $v0, 6f
    nop
    lw    $t0, 16($s0)
    nop
    addu  $t0, $t0, $v0
    b     9f
    sw    $t0, 16($s0)
6:  lw    $t0, 24($s0)
    nop
    b     8f
    sw    $t0, 0x4BF0($zero)
7:  addiu $t0, $zero, 9
    sw    $t0, 0x4BF0($zero)
    addiu $v0, $zero, -1
8:  nop
9:  lw    $ra, 28($sp)
    lw    $s2, 24($sp)
    lw    $s1, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 32

/* Close: a0 = handle; v0 = the handle, or -1. The record is freed even
 * when the device refuses. */
    AT 0xBFC04AA8
rom_file_close:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    sw    $a0, 24($sp)
    jal   rom_file_record
    nop
    beq   $v0, $zero, 7f
    move  $s0, $v0
    lw    $t0, 0($s0)
    nop
    beq   $t0, $zero, 7f
    nop
    lw    $t1, 28($s0)
    nop
    lw    $t2, 28($t1)
    move  $a0, $s0
    jalr  $t2
    nop
    sw    $zero, 0($s0)
    bne   $v0, $zero, 6f
    nop
    b     9f
    lw    $v0, 24($sp)
6:  lw    $t0, 24($s0)
    b     8f
    nop
7:  addiu $t0, $zero, 9
8:  sw    $t0, 0x4BF0($zero)
    addiu $v0, $zero, -1
9:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

/* ---- Formatted output of the kernel: the debug-port print ---- */
    AT 0xBFC04F64
rom_printf:
    j     rom_dprintf
    nop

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

/* ---- Instruction cache flush: nothing to do for the translated code ---- */
    AT 0xBFC057F0
rom_icache_flush:
    jr    $ra
    nop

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

/* ---- Clear a1 bytes at a0 ---- */
    AT 0xBFC06084
rom_bzero:
    move  $a2, $a1
    j     rom_memset
    move  $a1, $zero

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
rom_is_space:
    addiu $t0, $a0, -9
    sltiu $v0, $t0, 5               # 9..13
    bne   $v0, $zero, 1f
    xori  $t0, $a0, 32
    sltiu $v0, $t0, 1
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
    sw    $zero, -0x5178($s1)       # the keys of the file
    sw    $zero, -0x5174($s1)
    sw    $zero, -0x5170($s1)
    sb    $zero, -0x5228($s1)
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

/* ---- Byte copy and fill: v0 = a0 ---- */
    AT 0xBFC085D8
rom_memcpy:
    move  $v0, $a0
1:  beq   $a2, $zero, 2f
    nop
    lbu   $t0, 0($a1)
    addiu $a1, $a1, 1
    sb    $t0, 0($a0)
    addiu $a2, $a2, -1
    b     1b
    addiu $a0, $a0, 1
2:  jr    $ra
    nop
    AT 0xBFC086C4
rom_memset:
    move  $v0, $a0
1:  beq   $a2, $zero, 2f
    nop
    sb    $a1, 0($a0)
    addiu $a2, $a2, -1
    b     1b
    addiu $a0, $a0, 1
2:  jr    $ra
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

/* ---- Debug-port formatted print: %s %c %d %i %u %x %X %p %%, an optional
 * '0' flag and width (numbers only), 'l' ignored. a0 format, the values in
 * a1..a3 and the caller's stack words. ---- */
    AT 0xBFC091EC
rom_dprintf:
    sw    $a1, 4($sp)
    sw    $a2, 8($sp)
    sw    $a3, 12($sp)
    addiu $sp, $sp, -40
    sw    $ra, 36($sp)
    sw    $s0, 32($sp)
    sw    $s1, 28($sp)
    sw    $s2, 24($sp)
    sw    $s3, 20($sp)
    move  $s0, $a0                  # format
    addiu $s1, $sp, 44              # next value
1:  lbu   $a0, 0($s0)
    nop
    beq   $a0, $zero, 9f
    addiu $s0, $s0, 1
    addiu $t0, $zero, '%'
    beq   $a0, $t0, 2f
    nop
3:  jal   rom_putchar
    nop
    b     1b
    nop
2:  move  $s2, $zero                # width
    move  $s3, $zero                # pad with '0'
4:  lbu   $a0, 0($s0)
    nop
    addiu $s0, $s0, 1
    addiu $t0, $zero, 'l'
    beq   $a0, $t0, 4b
    addiu $t0, $a0, -'0'
    sltiu $t1, $t0, 10
    beq   $t1, $zero, 5f
    nop
    bne   $s2, $zero, 6f
    nop
    bne   $t0, $zero, 6f
    nop
    b     4b
    addiu $s3, $zero, 1
6:  sll   $t1, $s2, 3               # width = width * 10 + digit
    sll   $s2, $s2, 1
    addu  $s2, $s2, $t1
    b     4b
    addu  $s2, $s2, $t0
5:  beq   $a0, $zero, 9f
    addiu $t0, $zero, 's'
    beq   $a0, $t0, 10f
    addiu $t0, $zero, 'c'
    beq   $a0, $t0, 11f
    addiu $t0, $zero, 'd'
    beq   $a0, $t0, 12f
    addiu $t0, $zero, 'i'
    beq   $a0, $t0, 12f
    addiu $t0, $zero, 'u'
    beq   $a0, $t0, 13f
    addiu $t0, $zero, 'x'
    beq   $a0, $t0, 14f
    addiu $t0, $zero, 'X'
    beq   $a0, $t0, 14f
    addiu $t0, $zero, 'p'
    beq   $a0, $t0, 14f
    nop
    b     3b                        # '%' and anything else: the character
    nop
10: lw    $a0, 0($s1)
    jal   rom_puts
    addiu $s1, $s1, 4
    b     1b
    nop
11: lw    $a0, 0($s1)
    b     3b
    addiu $s1, $s1, 4
12: lw    $a0, 0($s1)
    nop
    bgez  $a0, 15f
    addiu $s1, $s1, 4
    subu  $s3, $zero, $a0           # a negative number: the sign first
    jal   rom_putchar
    addiu $a0, $zero, '-'
    move  $a0, $s3
    move  $s3, $zero
15: addiu $a1, $zero, 10
    b     16f
    nop
13: lw    $a0, 0($s1)
    addiu $s1, $s1, 4
    b     16f
    addiu $a1, $zero, 10
14: lw    $a0, 0($s1)
    addiu $s1, $s1, 4
    addiu $a1, $zero, 16
16: jal   rom_print_number
    move  $a2, $s2
    b     1b
    nop
9:  lw    $ra, 36($sp)
    lw    $s0, 32($sp)
    lw    $s1, 28($sp)
    lw    $s2, 24($sp)
    lw    $s3, 20($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* a0 value (unsigned), a1 base, a2 width, s3 = 1: pad with '0', else ' '. */
    AT 0xBFC09400
rom_print_number:
    addiu $sp, $sp, -40
    sw    $ra, 36($sp)
    sw    $s0, 32($sp)
    sw    $s1, 28($sp)
    addiu $s0, $sp, 27              # digits, last first
    move  $s1, $zero
1:  divu  $a0, $a1
    mfhi  $t0
    mflo  $a0
    sltiu $t1, $t0, 10
    bne   $t1, $zero, 2f
    addiu $t0, $t0, '0'
    addiu $t0, $t0, ('A' - '0' - 10)
2:  sb    $t0, 0($s0)
    addiu $s0, $s0, -1
    bne   $a0, $zero, 1b
    addiu $s1, $s1, 1
    addiu $t2, $zero, ' '
    beq   $s3, $zero, 3f
    nop
    addiu $t2, $zero, '0'
3:  slt   $t1, $s1, $a2             # pad to the width
    beq   $t1, $zero, 4f
    nop
    sb    $t2, 0($s0)
    addiu $s0, $s0, -1
    b     3b
    addiu $s1, $s1, 1
4:  addiu $a0, $s0, 1
    jal   rom_write_buffer
    move  $a1, $s1
    lw    $ra, 36($sp)
    lw    $s0, 32($sp)
    lw    $s1, 28($sp)
    jr    $ra
    addiu $sp, $sp, 40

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
    AT 0xBFC09710
rom_dev_missing:
    .asciz "%s: no such device\n"
    AT 0xBFC097B0
rom_cd_name:
    .asciz "cdrom"
rom_cd_info:
    .asciz "CD-ROM"
rom_key_format:
    .asciz "%s = %x\n"
rom_syserr_format:
    .asciz "System error %c %x\n"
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
    AT 0xBFC09F4C
    .asciz "ZazeRAZI BIOS, Marrowgate Recompiled\n"
/* The CD-ROM device */
    AT 0xBFC0A020
    .word rom_cd_name, 0x14, 0x800, rom_cd_info
    .word rom_return_zero           /* init */
    .word rom_cd_open, rom_return_zero, rom_return_zero, rom_return_zero
    .word rom_cd_read, rom_cd_read_only
    .word rom_cd_read_only, 0, rom_cd_first, rom_cd_next, 0, 0, rom_cd_read_only, rom_return_zero, 0
/* Drive responses by type (data, complete, acknowledge, end, error) */
    AT 0xBFC0A070
    .word 0x0B7C, 0x0CC0, 0x0DF0, 0x1128, 0x121C
/* Acknowledged commands by command state 1 to 25 */
    AT 0xBFC0A084
    .word 0x0F40, 0x0C00, 0x0F30, 0x0F30, 0x0F30, 0x0C00, 0x0C00, 0x0C00
    .word 0x0C00, 0x0F28, 0x0F28, 0x0F28, 0x0F28, 0x0D08, 0x0F28, 0x0FF8
    .word 0x0FF8, 0x0F28, 0x0F28, 0x0F28, 0x0C00, 0x0C00, 0x0F28, 0x0F28
    .word 0x0C00
    AT 0xBFC0A2CC
rom_counter_bits:                   /* I_MASK bit of each root counter */
    .word 0x10, 0x20, 0x40, 0x01
