# One-block loops whose turns leave their fast path in every way a turn
# can: a load and a store that alternate between RAM and the scratchpad
# (off the RAM path), a known load off it, a store into a page that holds
# code, a load's shadow still counting at the branch back, loads that
# follow one another leaving mid-way, a multiply read right after it, and
# VBlank interrupts arriving mid-loop. Results land at 0x80020100 and up. The last loop runs long enough for VBlanks to arrive
# in it.
    .set noreorder
    .set noat
#include "vblank_counter.inc"
    .section .text.start, "ax"
    .globl _start
_start:
    VBLANK_VECTOR_INSTALL
    lui   $s0, 0x8002                # RAM data
    lui   $s1, 0x1F80                # the scratchpad
    xor   $t6, $s0, $s1              # toggles a pointer between the two
    lui   $t1, 0x1F80
    addiu $t0, $zero, 1
    sw    $t0, 0x1074($t1)           # I_MASK: VBlank
    li    $t0, 0x401
    mtc0  $t0, $12                   # IEc + IM2

    # Loads and stores alternating between RAM and the scratchpad.
    addiu $a0, $zero, 40
    addu  $t4, $s0, $zero
    addu  $v0, $zero, $zero
2:  lw    $t5, 0($t4)
    addiu $a0, $a0, -1
    addu  $v0, $v0, $t5
    sw    $v0, 4($t4)
    xor   $t4, $t4, $t6
    bgtz  $a0, 2b
    addiu $v1, $v1, 1
    sw    $v0, 0x100($s0)

    # A byte load whose next step opens a run, alternating the same way.
    addiu $a0, $zero, 40
    addu  $t4, $s0, $zero
3:  lbu   $t5, 1($t4)
    addiu $a0, $a0, -1
    sll   $t7, $t5, 3
    addu  $v0, $v0, $t7
    xor   $t4, $t4, $t6
    bgtz  $a0, 3b
    nop
    sw    $v0, 0x104($s0)

    # Stores into the page of this code (a data word inside the text).
    la    $t4, codeword
    addiu $a0, $zero, 30
5:  addiu $a0, $a0, -1
    addu  $t5, $a0, $v0
    sw    $t5, 0($t4)
    bgtz  $a0, 5b
    addiu $v0, $v0, 3
    lw    $t5, 0($t4)
    nop
    sw    $t5, 0x108($s0)

    # A load right before the branch back: its shadow still counts there.
    addiu $a0, $zero, 50
    addu  $t4, $s0, $zero
6:  addiu $a0, $a0, -1
    lw    $t5, 8($t4)
    bgtz  $a0, 6b
    addiu $t4, $t4, 4
    sw    $t5, 0x10C($s0)

    # Loads that follow one another, each leaving its register pending for
    # the next to commit, with the second's address and then the third's
    # alternating between RAM and the scratchpad: the turn leaves with one
    # register pending and one last committed.
    addiu $a0, $zero, 40
    addu  $t4, $s0, $zero
8:  lw    $t5, 0x20($s0)
    lbu   $t7, 2($t4)
    lh    $t8, 0x22($s0)
    addu  $v0, $v0, $t5
    addu  $v0, $v0, $t7
    addu  $v0, $v0, $t8
    addiu $a0, $a0, -1
    xor   $t4, $t4, $t6
    bgtz  $a0, 8b
    nop
    sw    $v0, 0x114($s0)
    addiu $a0, $zero, 40
    addu  $t4, $s0, $zero
9:  lw    $t5, 0x20($s0)
    lbu   $t7, 2($s0)
    lh    $t8, 0x22($t4)
    addu  $v0, $v0, $t5
    addu  $v0, $v0, $t7
    addu  $v0, $v0, $t8
    addiu $a0, $a0, -1
    xor   $t4, $t4, $t6
    bgtz  $a0, 9b
    nop
    sw    $v0, 0x118($s0)

    # A multiply read right after it and a store each turn, long enough
    # for interrupts to arrive.
    li    $a0, 150000
    li    $t7, 1103515245
7:  mult  $v0, $t7
    addiu $a0, $a0, -1
    mflo  $v0
    addiu $v0, $v0, 12345
    srl   $t5, $v0, 8
    andi  $t8, $a0, 0xFFF
    addu  $t4, $s0, $t8
    sb    $t5, 0x200($t4)
    bgtz  $a0, 7b
    nop
    sw    $v0, 0x110($s0)
    mtc0  $zero, $12
    jr    $zero
    nop

codeword:
    .word 0

    VBLANK_VECTOR_AND_HANDLER
