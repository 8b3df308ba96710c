# The library's entries in the A table, as a program calls them.
    .set noreorder
    .text
    .macro CALL name, number
    .globl \name
\name:
    addiu $t2, $zero, 0xA0
    jr    $t2
    addiu $t1, $zero, \number
    .endm
    CALL lib_todigit, 0x0A
    CALL lib_strtoul, 0x0C
    CALL lib_strtol, 0x0D
    CALL lib_abs, 0x0E
    CALL lib_atoi, 0x10
    CALL lib_atol, 0x11
    CALL lib_atob, 0x12
    CALL lib_strcat, 0x15
    CALL lib_strncat, 0x16
    CALL lib_strcmp, 0x17
    CALL lib_strncmp, 0x18
    CALL lib_strcpy, 0x19
    CALL lib_strncpy, 0x1A
    CALL lib_strlen, 0x1B
    CALL lib_strchr, 0x1E
    CALL lib_strrchr, 0x1F
    CALL lib_strpbrk, 0x20
    CALL lib_strspn, 0x21
    CALL lib_strcspn, 0x22
    CALL lib_strtok, 0x23
    CALL lib_strstr, 0x24
    CALL lib_toupper, 0x25
    CALL lib_tolower, 0x26
    CALL lib_bcopy, 0x27
    CALL lib_bzero, 0x28
    CALL lib_bcmp, 0x29
    CALL lib_memcpy, 0x2A
    CALL lib_memset, 0x2B
    CALL lib_memmove, 0x2C
    CALL lib_memcmp, 0x2D
    CALL lib_memchr, 0x2E
    CALL lib_rand, 0x2F
    CALL lib_srand, 0x30
    CALL lib_qsort, 0x31
    CALL lib_call_until, 0x35
    CALL lib_bsearch, 0x36
    CALL gpu_upload, 0x46
    CALL gpu_commands, 0x4A
    CALL gpu_command, 0x49
    CALL gpu_list, 0x4B
    CALL gpu_status, 0x4D
    CALL gpu_wait, 0x4E
