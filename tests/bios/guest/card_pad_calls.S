# Kernel-call stubs of the pad and memory-card services.
    .set noreorder
/* First in the program (0x80010000): the host stops the run when the
 * program calls it, presses buttons, and lets it go on. */
    .section .text.start, "ax"
    .globl host_pause
host_pause:
    jr    $ra
    nop
    .text
    .macro CALL name, vector, number
    .globl \name
\name:
    addiu $t2, $zero, \vector
    jr    $t2
    addiu $t1, $zero, \number
    .endm
    CALL InitPad, 0xB0, 0x12
    CALL StartPad, 0xB0, 0x13
    CALL StopPad, 0xB0, 0x14
    CALL PadInitWord, 0xB0, 0x15
    CALL InitCard, 0xB0, 0x4A
    CALL StartCard, 0xB0, 0x4B
    CALL StopCard, 0xB0, 0x4C
    CALL CardInfo, 0xB0, 0x4D
    CALL CardWrite, 0xB0, 0x4E
    CALL CardRead, 0xB0, 0x4F
    CALL NewCard, 0xB0, 0x50
    CALL CardPort, 0xB0, 0x58
