# GTE driven through MTC2/CTC2/LWC2/SWC2/MFC2/CFC2 and COP2 commands.
# Results go to 0x80001000 + 4*n, checked by the host.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s0, 0x8000
    ori   $s0, $s0, 0x1000
    la    $s1, vtx

    # Rotation = identity, translation (10, -20, 1000), screen centre
    # (160, 120), H = 1000, DQA = -100, DQB = 0x800000.
    li    $t0, 0x1000
    ctc2  $t0, $0
    ctc2  $zero, $1
    ctc2  $t0, $2
    ctc2  $zero, $3
    ctc2  $t0, $4
    li    $t0, 10
    ctc2  $t0, $5
    li    $t0, -20
    ctc2  $t0, $6
    li    $t0, 1000
    ctc2  $t0, $7
    lui   $t0, 160
    ctc2  $t0, $24
    lui   $t0, 120
    ctc2  $t0, $25
    li    $t0, 1000
    ctc2  $t0, $26
    li    $t0, -100
    ctc2  $t0, $27
    lui   $t0, 0x80
    ctc2  $t0, $28

    lwc2  $0, 0($s1)             # V0 = (100, 50, 1000)
    lwc2  $1, 4($s1)
    nop
    nop
    c2    0x0180001              # RTPS
    swc2  $14, 0($s0)            # 0: SXY2
    swc2  $19, 4($s0)            # 1: SZ3
    mfc2  $t1, $24
    nop
    sw    $t1, 8($s0)            # 2: MAC0
    mfc2  $t1, $8
    nop
    sw    $t1, 12($s0)           # 3: IR0
    cfc2  $t1, $31
    nop
    sw    $t1, 16($s0)           # 4: FLAG

    mtc2  $zero, $12             # NCLIP of (0,0) (10,0) (0,10)
    li    $t0, 10
    mtc2  $t0, $13
    lui   $t0, 10
    mtc2  $t0, $14
    nop
    nop
    c2    0x1400006
    mfc2  $t1, $24
    nop
    sw    $t1, 20($s0)           # 5: MAC0

    li    $t0, 0x155             # AVSZ3
    ctc2  $t0, $29
    li    $t0, 300
    mtc2  $t0, $17
    li    $t0, 600
    mtc2  $t0, $18
    li    $t0, 900
    mtc2  $t0, $19
    nop
    nop
    c2    0x158002D
    mfc2  $t1, $7
    nop
    sw    $t1, 24($s0)           # 6: OTZ
    mfc2  $t1, $24
    nop
    sw    $t1, 28($s0)           # 7: MAC0

    c2    0x0480012              # MVMVA RT * V0 + TR, sf
    mfc2  $t1, $25
    nop
    sw    $t1, 32($s0)           # 8: MAC1
    mfc2  $t1, $26
    nop
    sw    $t1, 36($s0)           # 9: MAC2
    mfc2  $t1, $27
    nop
    sw    $t1, 40($s0)           # 10: MAC3

    li    $t0, 0xFFFF            # leading zeros
    mtc2  $t0, $30
    nop
    nop
    mfc2  $t1, $31
    nop
    sw    $t1, 44($s0)           # 11: LZCR

    li    $t0, 0x1234            # IRGB expands into IR1..IR3
    mtc2  $t0, $28
    nop
    nop
    mfc2  $t1, $9
    nop
    sw    $t1, 48($s0)           # 12: IR1
    mfc2  $t1, $29
    nop
    sw    $t1, 52($s0)           # 13: ORGB

    lui   $t0, 0x3A00            # GPF pushes a saturated colour
    mtc2  $t0, $6
    li    $t0, 0x1000
    mtc2  $t0, $8
    li    $t0, 0x800
    mtc2  $t0, $9
    li    $t0, 0x1000
    mtc2  $t0, $10
    li    $t0, 0x2000
    mtc2  $t0, $11
    nop
    nop
    c2    0x198003D
    swc2  $22, 56($s0)           # 14: RGB2
    cfc2  $t1, $31
    nop
    sw    $t1, 60($s0)           # 15: FLAG

    li    $t0, 0xFFFF            # H reads back sign-extended
    ctc2  $t0, $26
    nop
    nop
    cfc2  $t1, $26
    nop
    sw    $t1, 64($s0)           # 16: H

    li    $t0, 0x00050005        # SXYP pushes the screen FIFO
    mtc2  $t0, $15
    nop
    nop
    swc2  $12, 68($s0)           # 17: SXY0
    swc2  $13, 72($s0)           # 18: SXY1
    swc2  $14, 76($s0)           # 19: SXY2

    jr    $zero
    nop

    .data
    .align 4
vtx: .word 0x00320064, 1000
