/* ---- File handle calls (included by rom.S) ----
 * Open, seek, read, write, close, the standard handles, the console
 * installation and the control call. A device function is reached through
 * the descriptor the record names; failures leave their code at 0x4BF0. */

/* Open: a0 = path, a1 = mode; v0 = the record's handle number (+40, set
 * by the kernel table set-up), or -1 (error word 0x4BF0). */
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
3:  sw    $zero, 16($s0)            # from the start
    lw    $v0, 40($s0)              # the record's handle number
    b     9f
    nop
8:  sw    $t0, 0x4BF0($zero)
    addiu $v0, $zero, -1
9:  lw    $ra, 36($sp)
    lw    $s1, 28($sp)
    lw    $s0, 24($sp)
    jr    $ra
    addiu $sp, $sp, 40
/* Seek: a0 = handle, a1 = offset, a2 = origin (0 from the start, 1 from
 * here, 2 where it is); v0 = the new position, or -1. */
    AT 0xBFC04790
rom_file_seek:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $a1, 28($sp)
    jal   rom_file_record
    sw    $a2, 32($sp)
    beq   $v0, $zero, 7f
    nop
    lw    $t0, 0($v0)
    nop
    beq   $t0, $zero, 7f
    addiu $t0, $zero, 1
    bne   $a2, $t0, 1f
    addiu $t0, $zero, 2
    lw    $t1, 16($v0)
    nop
    addu  $t1, $t1, $a1
    b     5f
    sw    $t1, 16($v0)
1:  beq   $a2, $t0, 5f
    nop
    bne   $a2, $zero, 6f
    nop
    sw    $a1, 16($v0)
5:  b     9f
    lw    $v0, 16($v0)
6:  sw    $v0, 16($sp)              # any other origin: error 22
    LA_ROM $a0, 0xBFC0976C
    jal   rom_call_a3f
    nop
    lw    $v1, 16($sp)
    addiu $t0, $zero, 22
    b     8f
    sw    $t0, 24($v1)
7:  addiu $t0, $zero, 9
8:  sw    $t0, 0x4BF0($zero)
    addiu $v0, $zero, -1
9:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

/* Read (op 1) and write (op 2): a0 = handle, a1 = buffer, a2 = count;
 * v0 = bytes moved, 0, the device's negative result, or -1. A device with
 * flag 0x10 moves the bytes itself (descriptor +36 read, +40 write);
 * otherwise the transfer function (+24) gets the buffer and count in the
 * record, the count in whole blocks on a block device (flag 0x4). */
    .macro FILE_XFER direct, op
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
    jal   rom_file_service
    nop
    lw    $t0, 20($s0)
    lw    $t1, 28($s0)
    andi  $t0, $t0, 0x10
    beq   $t0, $zero, 2f
    move  $a0, $s0
    lw    $t2, \direct($t1)
    move  $a1, $s2
    jalr  $t2
    move  $a2, $s1
    bgez  $v0, 9f
    nop
6:  lw    $t0, 24($s0)              # the device's own error
    nop
    b     9f
    sw    $t0, 0x4BF0($zero)
7:  addiu $t0, $zero, 9
    sw    $t0, 0x4BF0($zero)
    b     9f
    addiu $v0, $zero, -1
2:  sw    $s2, 8($s0)
    sw    $s1, 12($s0)
    lw    $t0, 4($t1)
    nop
    andi  $t0, $t0, 4
    beq   $t0, $zero, 3f
    lw    $t2, 8($t1)               # block size
    lw    $t3, 16($s0)
    nop
    bne   $t2, $zero, 21f
    divu  $zero, $t3, $t2
    break 7
21: mfhi  $t4
    beq   $t4, $zero, 22f
    nop
    LA_ROM $a0, 0xBFC09780          # not on a block boundary
    jal   rom_call_a3f
    nop
    b     9f
    addiu $v0, $zero, -1
22: bne   $t2, $zero, 23f
    divu  $zero, $s1, $t2
    break 7
23: mflo  $t4
    sw    $t4, 12($s0)
3:  lw    $t2, 24($t1)
    move  $a0, $s0
    jalr  $t2
    addiu $a1, $zero, \op
    bltz  $v0, 6b
    nop
    lw    $t0, 16($s0)
    nop
    addu  $t0, $t0, $v0
    sw    $t0, 16($s0)
9:  lw    $ra, 28($sp)
    lw    $s2, 24($sp)
    lw    $s1, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 32
    .endm
    AT 0xBFC04840
rom_file_read:
    FILE_XFER 36, 1
    AT 0xBFC04974
rom_file_write:
    FILE_XFER 40, 2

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

/* The standard handles: 0 and 1 closed, then the console path opened for
 * reading (handle 0) and, if that worked, for writing (handle 1). */
    AT 0xBFC04B2C
rom_std_handles:
    addiu $sp, $sp, -24
    sw    $s0, 16($sp)
    sw    $ra, 20($sp)
    jal   rom_file_close
    move  $a0, $zero
    jal   rom_file_close
    addiu $a0, $zero, 1
    lui   $s0, 0xBFC1
    addiu $a0, $s0, -0x6860         # 0xBFC097A0
    jal   rom_file_open
    addiu $a1, $zero, 1
    bne   $v0, $zero, 1f
    addiu $a0, $s0, -0x6860
    addiu $a1, $zero, 2
    lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    j     rom_file_open
    addiu $sp, $sp, 24
1:  lw    $ra, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

/* Console installation: a0 = console mode (0 the plain console, 1 the
 * serial one, other values none); POST 3 to 6 on the way; v0 = 6, or 1
 * when nothing was installed. */
    AT 0xBFC04B84
rom_console_install:
    addiu $sp, $sp, -32
    sw    $s0, 20($sp)
    sw    $s1, 24($sp)
    sw    $ra, 28($sp)
    move  $s1, $a0
    lui   $s0, 0xBF80
    addiu $t0, $zero, 3
    sb    $t0, 0x2041($s0)
    LA_ROM $a0, 0xBFC097A8
    jal   rom_dev_remove
    sw    $zero, 0x64F8($zero)
    addiu $t0, $zero, 4
    sb    $t0, 0x2041($s0)
    beq   $s1, $zero, 1f
    addiu $t1, $zero, 0x99
    addiu $t0, $zero, 1
    bne   $s1, $t0, 9f
    addiu $v0, $zero, 1
    addiu $t1, $zero, 0x98
1:  addiu $t0, $zero, 0xA0
    jalr  $t0
    nop
    addiu $t0, $zero, 5
    jal   rom_std_handles
    sb    $t0, 0x2041($s0)
    addiu $t0, $zero, 6
    sb    $t0, 0x2041($s0)
    addiu $v0, $zero, 6
9:  lw    $ra, 28($sp)
    lw    $s1, 24($sp)
    lw    $s0, 20($sp)
    jr    $ra
    addiu $sp, $sp, 32

/* Control: a0 = handle, a1 = command, a2 = argument. 0x6601 sets (a2 not
 * 0) or clears the non-blocking mode bit 0x4 itself; other commands go to
 * the device. v0 = 1, 0 when the device refused, -1 for a bad handle. */
    AT 0xBFC04C0C
rom_file_control:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sw    $a1, 36($sp)
    jal   rom_file_record
    sw    $a2, 40($sp)
    beq   $v0, $zero, 7f
    nop
    lw    $t0, 0($v0)
    nop
    beq   $t0, $zero, 7f
    ori   $t1, $zero, 0x6601
    bne   $a1, $t1, 2f
    nop
    beq   $a2, $zero, 1f
    ori   $t1, $t0, 4
    b     3f
    sw    $t1, 0($v0)
1:  addiu $t1, $zero, -5
    and   $t1, $t0, $t1
    sw    $t1, 0($v0)
3:  b     9f
    addiu $v0, $zero, 1
2:  sw    $v0, 16($sp)
    lw    $t1, 28($v0)
    move  $a0, $v0
    lw    $t2, 32($t1)
    nop
    jalr  $t2
    nop
    bgez  $v0, 3b
    lw    $t0, 16($sp)
    lw    $t1, 24($t0)
    move  $v0, $zero
    b     9f
    sw    $t1, 0x4BF0($zero)
7:  addiu $t0, $zero, 9
    sw    $t0, 0x4BF0($zero)
    addiu $v0, $zero, -1
9:  lw    $ra, 28($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 32
