# Kernel-call stubs of the memory-card file test (the file calls that the
# shared stubs do not have, and the card services).
    .set noreorder
    .text
    .macro CALL name, vector, number
    .globl \name
\name:
    addiu $t2, $zero, \vector
    jr    $t2
    addiu $t1, $zero, \number
    .endm
    CALL card_rename, 0xB0, 0x44
    CALL card_delete, 0xB0, 0x45
    CALL card_init, 0xB0, 0x4A
    CALL card_start, 0xB0, 0x4B
    CALL card_stop, 0xB0, 0x4C
    CALL getc_a, 0xA0, 0x08
    CALL getc_b, 0xB0, 0x3A
    CALL card_load, 0xA0, 0xAC
    CALL card_auto_format, 0xA0, 0xAD
