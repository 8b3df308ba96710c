# An overlay the boot program loads from the disc to 0x80100000: only
# PC-relative transfers, so it runs wherever it is loaded. ovl_main(a0, a1)
# returns a checksum of a0 through a local helper and a call through a
# register.
    .set noreorder
    .set noat
    .text
    .globl ovl_main
ovl_main:
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    move  $t5, $a1
    bal   helper
    move  $a1, $a0
    addu  $v0, $v0, $a1
    # With a1 set, `flip` rewrites the instruction its call returns to and
    # `unflip` puts it back: code changed under a function that is running.
    beqz  $t5, 2f
    nop
    bal   flip
    nop
    addu  $v0, $v0, $t5
    bal   unflip
    nop
2:
    # A call through a register, as through a table of handlers: its target
    # shows only at run time.
    bal   1f
    nop
1:  addiu $t9, $ra, twist - 1b
    jalr  $t9
    move  $a0, $v0
    lw    $ra, 0($sp)
    jr    $ra
    addiu $sp, $sp, 8
helper:
    li    $t0, 200
    move  $v0, $a0
1:  sll   $t1, $v0, 5
    addu  $v0, $t1, $v0
    multu $v0, $t0
    mflo  $t2
    xor   $v0, $v0, $t2
    addiu $t0, $t0, -1
    bnez  $t0, 1b
    nop
    jr    $ra
    nop
twist:
    sll   $v0, $a0, 3
    jr    $ra
    xor   $v0, $v0, $a0
flip:
    lw    $t6, 0($ra)
    nop
    xori  $t6, $t6, 2
    sw    $t6, 0($ra)
    jr    $ra
    nop
unflip:
    lw    $t6, -12($ra)
    nop
    xori  $t6, $t6, 2
    sw    $t6, -12($ra)
    jr    $ra
    nop
