# Kernel-call stubs of the file layer that only the disc tests use.
    .set noreorder
    .text
    .macro CALL name, vector, number
    .globl \name
\name:
    addiu $t2, $zero, \vector
    jr    $t2
    addiu $t1, $zero, \number
    .endm
    CALL write, 0xB0, 0x35
    CALL ioctl, 0xB0, 0x37
    CALL isatty, 0xB0, 0x39
    CALL format, 0xB0, 0x41
    CALL AddDevice, 0xB0, 0x47
    CALL RemoveDevice, 0xB0, 0x48
    CALL PrintInstalledDevices, 0xB0, 0x49
    CALL AddConsole, 0xA0, 0x99
    CALL a_open, 0xA0, 0x00
    CALL a_write, 0xA0, 0x03
    CALL LoadExec, 0xA0, 0x51
