/* ZazeRAZI ROM tables of the formatted-output engine, stored between the
 * shell and the kernel (0xBFC1E244-0xBFC1E4D3). */
    .set noreorder
    .section .romtab, "a"

    .macro AT addr
    .org (\addr - 0xBFC1E244)
    .endm

/* Handler of each handler number (the conversion table's last word). */
    AT 0xBFC1E244
    .word 0xBFC08C9C                /* 0 integer */
    .word 0xBFC08F38                /* 1 floating point: skipped */
    .word 0xBFC08F4C                /* 2 the count so far, stored */
    .word 0xBFC08F64                /* 3 '%' */
    .word 0xBFC08F80                /* 4 the next format character */
    .word 0xBFC08FD4                /* 5 string */
    .word 0xBFC09028                /* 6 string, control characters shown */
    .word 0xBFC08F80                /* 7 character argument */
    .word 0xBFC08C58, 0xBFC08C58, 0xBFC08C58, 0xBFC08C58 /* 8-11 unused */
    .word 0xBFC08C9C                /* 12 integer with an ordinal suffix */

/* Fill text: runs of padding come from here, at most 52 at a time. */
    AT 0xBFC1E278
    .rept 52
    .byte ' '
    .endr

/* Conversions: character, radix, digit characters, signed, alternate-form
 * prefix (stored last character first) or 0, handler number. */
    .set LOWER, 0xBFC1E4C0
    .set UPPER, 0xBFC09F20
    .set HEX_PREFIX, 0xBFC09F04
    .set HEX_PREFIX_UP, 0xBFC09F08
    .set OCT_PREFIX, 0xBFC09F0C
    .macro CONV ch, radix, digits, signed, prefix, handler
    .word \ch, \radix, \digits, \signed, \prefix, \handler
    .endm
    AT 0xBFC1E2B0
    CONV 'd', 10, LOWER, 1, 0, 0
    CONV 'i', 10, LOWER, 1, 0, 0
    CONV 'D', 10, LOWER, 1, 0, 0
    CONV 'u', 10, LOWER, 0, 0, 0
    CONV 'U', 10, LOWER, 0, 0, 0
    CONV 'o', 8, LOWER, 0, OCT_PREFIX, 0
    CONV 'x', 16, LOWER, 0, HEX_PREFIX, 0
    CONV 'X', 16, UPPER, 0, HEX_PREFIX_UP, 0
    CONV 'p', 16, LOWER, 0, HEX_PREFIX, 0
    CONV 'b', 2, LOWER, 0, 0, 0
    CONV 'N', 10, LOWER, 0, 0, 12
    CONV 'c', 0, 0, 0, 0, 7
    CONV 'C', 0, 0, 0, 0, 4
    CONV 's', 0, 0, 0, 0, 5
    CONV 'S', 0, 0, 0, 0, 6
    CONV 'n', 0, 0, 0, 0, 2
    CONV '%', 0, 0, 0, 0, 3
    CONV 'e', 0, 0, 0, 0, 1
    CONV 'f', 0, 0, 0, 0, 1
    CONV 'g', 0, 0, 0, 0, 1
    CONV 'E', 0, 0, 0, 0, 1
    CONV 'G', 0, 0, 0, 0, 1

/* Digit characters (also the debug-port print's). */
    AT 0xBFC1E4C0
    .ascii "0123456789abcdef"
    AT 0xBFC1E4D4
