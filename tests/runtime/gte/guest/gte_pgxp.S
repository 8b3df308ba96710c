# Projects two vertices and moves their screen words through registers and
# memory; ordinary integer code then changes one. The host checks which
# words in the buffer still carry a precise position.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    la    $s1, buf
    li    $t0, 0x1000            # identity rotation, H = 1000
    ctc2  $t0, $0
    ctc2  $zero, $1
    ctc2  $t0, $2
    ctc2  $zero, $3
    ctc2  $t0, $4
    li    $t0, 1000
    ctc2  $t0, $26

    li    $t0, 0x00210065        # (101, 33, 2000): screen (50.5, 16.5)
    mtc2  $t0, $0
    li    $t0, 2000
    mtc2  $t0, $1
    nop
    nop
    c2    0x0180001
    swc2  $14, 0($s1)            # +0: stored from SXY2
    lw    $t1, 0($s1)
    nop
    sw    $t1, 4($s1)            # +4: through a register

    li    $t0, 0x000700C9        # (201, 7, 2000): screen (100.5, 3.5)
    mtc2  $t0, $0
    nop
    nop
    c2    0x0180001
    mfc2  $t2, $13               # the first vertex again
    nop
    mtc2  $t2, $15               # SXYP push: SXY2 = first, SXY1 = second
    nop
    nop
    swc2  $14, 8($s1)            # +8: first, through MFC2/MTC2
    swc2  $13, 12($s1)           # +12: second

    addiu $t3, $t1, 1            # ordinary integer code changes the value
    sw    $t3, 16($s1)           # +16: no precise position
    li    $t5, 0x07FF07FF
    and   $t4, $t1, $t5          # masking keeps it
    sw    $t4, 20($s1)           # +20
    lwc2  $12, 4($s1)            # back into the GTE
    nop
    swc2  $12, 24($s1)           # +24

    jr    $zero
    nop

    .data
    .align 4
buf: .space 32
