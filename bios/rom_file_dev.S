/* ---- Device table and file records (included by rom.S) ----
 * Device table: ten 80-byte descriptors at 0x5F18 (a slot is free when its
 * name word is 0); file table: sixteen 44-byte records at 0x6238 (free when
 * the mode word is 0); the last error of the file layer goes to 0x4BF0. */

/* Kernel table set-up, a0 = the console mode: the file and device table
 * words, an empty file table whose records carry their handle numbers, the
 * console (POST 1, then 2), and then the CD-ROM device (A 0x96) and the
 * memory-card device (A 0x97, whose result is the routine's). */
    AT 0xBFC04080
rom_kernel_tables:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    addiu $a1, $zero, 0x2C0
    addiu $t1, $zero, 0x5F18
    addiu $t2, $zero, 0x6238
    sw    $a1, 0x144($zero)
    sw    $t1, 0x150($zero)
    sw    $t2, 0x154($zero)
    sw    $t2, 0x140($zero)
    sw    $a0, 0x4C6C($zero)
    addiu $t0, $zero, 0x64F8
    move  $v1, $t2
1:  addiu $v1, $v1, 4
    bne   $v1, $t0, 1b
    sw    $zero, -4($v1)
    move  $v0, $zero
2:  sw    $v0, 40($t2)              # the record's handle number
    addiu $t2, $t2, 44
    bne   $t2, $t0, 2b
    addiu $v0, $v0, 1
    lui   $s0, 0xBF80
    addiu $v0, $zero, 1
    jal   rom_console_install
    sb    $v0, 0x2041($s0)
    addiu $t0, $zero, 2
    sb    $t0, 0x2041($s0)
    sw    $zero, 0x4BF4($zero)
    sw    $zero, 0x5F14($zero)
    addiu $s0, $zero, 0xA0
    jalr  $s0
    addiu $t1, $zero, 0x96
    addiu $t1, $zero, 0x97
    lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    addiu $t9, $zero, 0xA0
    jr    $t9
    addiu $sp, $sp, 24

/* A-function 0x99: the plain console as the console device. */
    AT 0xBFC0412C
rom_tty_add:
    lui   $a0, 0xBFC1
    j     rom_dev_install
    addiu $a0, $a0, -0x5EE4         # 0xBFC0A11C

/* The kernel word at 0x5F14: read, and set (returning 0). */
    AT 0xBFC0414C
rom_word_5f14_get:
    lui   $v0, 0
    lw    $v0, 0x5F14($v0)
    jr    $ra
    nop
    AT 0xBFC0415C
rom_word_5f14_set:
    lui   $v0, 0
    jr    $ra
    sw    $a0, 0x5F14($v0)

/* Device listing: one line per installed device, its name and its listing
 * word. */
    AT 0xBFC04168
rom_dev_list:
    addiu $sp, $sp, -40
    sw    $s0, 28($sp)
    sw    $s1, 32($sp)
    sw    $ra, 36($sp)
    addiu $s0, $zero, 0x5F18
    addiu $s1, $zero, 0x6238
    LA_ROM $a0, 0xBFC09704
1:  lw    $a1, 0($s0)
    nop
    beq   $a1, $zero, 2f
    nop
    lw    $a2, 12($s0)
    jal   rom_call_a3f
    sw    $a0, 16($sp)
    lw    $a0, 16($sp)
2:  addiu $s0, $s0, 80
    bne   $s0, $s1, 1b
    nop
    lw    $ra, 36($sp)
    lw    $s1, 32($sp)
    lw    $s0, 28($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Device by name: a0 = name; v0 = its slot, or 0 after two messages and
 * the listing. */
    AT 0xBFC041D0
rom_dev_find:
    addiu $sp, $sp, -32
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $s2, 24($sp)
    sw    $ra, 28($sp)
    move  $a1, $a0
    addiu $s0, $zero, 0x5F18
    addiu $s2, $zero, 0xA0
    addiu $s1, $zero, 0x6238
1:  lw    $a0, 0($s0)
    nop
    beq   $a0, $zero, 2f
    addiu $t1, $zero, 0x17          # strcmp
    jalr  $s2
    sw    $a1, 32($sp)
    lw    $a1, 32($sp)
    beq   $v0, $zero, 9f
    move  $v0, $s0
2:  addiu $s0, $s0, 80
    bne   $s0, $s1, 1b
    nop
    LA_ROM $a0, 0xBFC09710
    jal   rom_call_a3f
    nop
    LA_ROM $a0, 0xBFC09728
    jal   rom_call_a3f
    nop
    jal   rom_dev_list
    move  $s0, $zero
    move  $v0, $zero
9:  lw    $ra, 28($sp)
    lw    $s2, 24($sp)
    lw    $s1, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 32

/* Device removal by name: a0 = name; v0 = 1 removed, 0 not found. The
 * device's removal function runs first (a device without one is removed
 * all the same). */
    AT 0xBFC04270
rom_dev_remove:
    addiu $sp, $sp, -32
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $s2, 24($sp)
    sw    $ra, 28($sp)
    addiu $s0, $zero, 0x5F18
    addiu $s2, $zero, 0xA0
    addiu $s1, $zero, 0x6238
1:  lw    $a1, 0($s0)
    nop
    beq   $a1, $zero, 2f
    addiu $t1, $zero, 0x17          # strcmp
    jalr  $s2
    sw    $a0, 32($sp)
    bne   $v0, $zero, 2f
    lw    $a0, 32($sp)
    lw    $t0, 72($s0)
    nop
    beq   $t0, $zero, 3f
    nop
    jalr  $t0
    nop
3:  sw    $zero, 0($s0)
    b     9f
    addiu $v0, $zero, 1
2:  addiu $s0, $s0, 80
    bne   $s0, $s1, 1b
    move  $v0, $zero
9:  lw    $ra, 28($sp)
    lw    $s2, 24($sp)
    lw    $s1, 20($sp)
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

/* Kernel abort: back to the context saved at 0xAE58, whose call returns
 * a0 there. */
    AT 0xBFC04330
rom_kernel_abort:
    move  $a1, $a0
    lui   $a0, 1
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   rom_restore_context
    addiu $a0, $a0, -0x51A8         # 0xAE58

/* A fatal condition of the file layer: its message (a1 to a3 as the
 * caller set them), then A-function 0xB2 with 1. */
    AT 0xBFC04348
rom_file_fatal:
    lui   $a0, 0xBFC1
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   rom_call_a3f
    addiu $a0, $a0, (0xBFC0973C - 0xBFC10000)
    addiu $t1, $zero, 0xB2
    lw    $ra, 20($sp)
    addiu $a0, $zero, 1
    addiu $t9, $zero, 0xA0
    jr    $t9
    addiu $sp, $sp, 24

/* First free file record; when all sixteen are in use, the fatal message
 * and 0 if that comes back. */
    AT 0xBFC04374
rom_file_free:
    addiu $v0, $zero, 0x6238
    addiu $v1, $zero, 0x64F8
1:  lw    $t0, 0($v0)
    lui   $a1, 0xBFC1
    beq   $t0, $zero, 2f
    nop
    addiu $v0, $v0, 44
    bne   $v0, $v1, 1b
    nop
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    addiu $a1, $a1, (0xBFC09D04 - 0xBFC10000)
    lui   $a0, 0xBFC1
    jal   rom_file_fatal
    addiu $a0, $a0, (0xBFC09754 - 0xBFC10000)
    lw    $ra, 20($sp)
    addiu $sp, $sp, 24
    move  $v0, $zero
2:  jr    $ra
    nop

/* Path parse: a0 = "dev[unit]:rest", a1 = slot word, a2 = unit word;
 * v0 = rest of the path, or -1. A device part longer than the 31 characters
 * its buffer holds names no device: 0 in both words. */
    AT 0xBFC043D0
rom_dev_parse:
    addiu $sp, $sp, -56
    sw    $s0, 48($sp)
    sw    $ra, 52($sp)
    move  $s0, $a0
    addiu $t1, $zero, 0x20
1:  lb    $t0, 0($s0)               # leading spaces
    addiu $s0, $s0, 1
    beq   $t0, $t1, 1b
    addiu $v0, $sp, 16
    addiu $s0, $s0, -1
    addiu $t2, $sp, 47              # the buffer's last byte
    addiu $t1, $zero, 0x3A
3:  lb    $t0, 0($s0)
    nop
    beq   $t0, $t1, 4f
    sb    $zero, 0($v0)
    beq   $t0, $zero, 4f
    nop
    beq   $v0, $t2, 9f              # no room for the name's end
    sb    $t0, 0($v0)
    addiu $v0, $v0, 1
    b     3b
    addiu $s0, $s0, 1
4:  beq   $t0, $zero, 7f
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
    sll   $t5, $t5, 4
    move  $t1, $zero                # a letter counts as 0
63: addu  $t5, $t5, $t1
    b     61b
    addiu $t6, $t6, 1
62: sb    $zero, 0($v1)
7:  sw    $t5, 0($a2)
    sw    $a1, 60($sp)
    jal   rom_dev_find
    addiu $a0, $sp, 16
    lw    $a1, 60($sp)
    bne   $v0, $zero, 10f
    sw    $v0, 0($a1)
8:  addiu $s0, $zero, -1
10: move  $v0, $s0
    lw    $ra, 52($sp)
    lw    $s0, 48($sp)
    jr    $ra
    addiu $sp, $sp, 56
9:  sw    $zero, 0($a1)
    b     8b
    sw    $zero, 0($a2)

/* Before every read and write: control command 0x6602 to each handle whose
 * mode has bit 0x1000. */
    AT 0xBFC044D0
rom_file_service:
    addiu $sp, $sp, -40
    sw    $s0, 28($sp)
    sw    $s1, 32($sp)
    sw    $ra, 36($sp)
    addiu $s0, $zero, 0x6238
    move  $a0, $zero
    addiu $s1, $zero, 16
1:  lw    $t0, 0($s0)
    nop
    andi  $t0, $t0, 0x1000
    beq   $t0, $zero, 2f
    move  $a2, $zero
    addiu $a1, $zero, 0x6602
    jal   rom_file_control
    sw    $a0, 16($sp)
    lw    $a0, 16($sp)
2:  addiu $a0, $a0, 1
    bne   $a0, $s1, 1b
    addiu $s0, $s0, 44
    lw    $ra, 36($sp)
    lw    $s1, 32($sp)
    lw    $s0, 28($sp)
    jr    $ra
    addiu $sp, $sp, 40

/* Console restart: every handle closed, the console installed again for
 * the console mode, then A-function 0x3A with a0. */
    AT 0xBFC04538
rom_console_restart:
    addiu $sp, $sp, -40
    sw    $s1, 32($sp)
    sw    $s0, 28($sp)
    move  $s1, $a0
    sw    $ra, 36($sp)
    move  $a0, $zero
    addiu $s0, $zero, 16
1:  jal   rom_file_close
    sw    $a0, 16($sp)
    lw    $a0, 16($sp)
    nop
    addiu $a0, $a0, 1
    bne   $a0, $s0, 1b
    move  $v0, $zero
    lw    $a0, 0x4C6C($zero)
    jal   rom_console_install
    nop
    addiu $t1, $zero, 0x3A
    lw    $ra, 36($sp)
    lw    $s0, 28($sp)
    move  $a0, $s1
    lw    $s1, 32($sp)
    addiu $t9, $zero, 0xA0
    jr    $t9
    addiu $sp, $sp, 40

/* Flag query: a0 = handle; v0 = bit 1 of its device's flags, or 0. */
    AT 0xBFC0459C
rom_file_flag:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   rom_file_record
    nop
    move  $v1, $v0
    beq   $v1, $zero, 1f
    move  $v0, $zero
    lw    $t0, 28($v1)
    nop
    lw    $t0, 4($t0)
    nop
    srl   $v0, $t0, 1
    andi  $v0, $v0, 1
1:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

/* Install a device: a0 = its 80-byte descriptor; v0 = 1, 0 when the table
 * is full. The copy's init function runs. */
    AT 0xBFC045E0
rom_dev_install:
    addiu $sp, $sp, -32
    sw    $s0, 20($sp)
    sw    $s1, 24($sp)
    sw    $ra, 28($sp)
    move  $a1, $a0
    addiu $s0, $zero, 0x5F18
    addiu $v0, $zero, 0x6238
1:  lw    $t0, 0($s0)
    nop
    beq   $t0, $zero, 2f
    addiu $t1, $zero, 0x2A          # memcpy
    addiu $s0, $s0, 80
    bne   $s0, $v0, 1b
    nop
    b     9f
    move  $v0, $zero
2:  addiu $s1, $zero, 0xA0
    addiu $a2, $zero, 80
    jalr  $s1
    move  $a0, $s0
    jalr  $s1
    addiu $t1, $zero, 0x44          # instruction cache flush
    lw    $t0, 16($s0)
    nop
    jalr  $t0
    nop
    addiu $v0, $zero, 1
9:  lw    $ra, 28($sp)
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    jr    $ra
    addiu $sp, $sp, 32
