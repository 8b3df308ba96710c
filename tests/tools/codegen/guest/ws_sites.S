# One small function per kind of widescreen site, each at a fixed place
# (0x80010000 + 0x100 * k) so that the game configuration beside it
# (ws_sites.toml) can name the sites by address. Inputs in a0 and a1,
# results in v0 (and v1). The start-up calls each once, so that the code
# generator finds them all; the tests call them one at a time.
    .set noreorder
    .set noat
    # A function's place, right after a delay slot: a tail translation has
    # a way in there.
    .macro fn_at offset
    .org \offset - 8
    jr    $ra
    nop
    .endm

    .section .text.start, "ax"
    .globl _start
_start:
    jal   f1
    nop
    jal   f2
    nop
    jal   f3
    nop
    jal   f4
    nop
    jal   f5
    nop
    jal   f6
    nop
    jal   f7
    nop
    jal   f8
    nop
    jal   f9
    nop
    jal   f10
    nop
    jal   f11
    nop
    jal   f12
    nop
    jal   f13
    nop
    jal   f14
    nop
    jal   f15
    nop
    jal   f16
    nop
    jal   f17
    nop
    jal   f18
    nop
    jal   f19
    nop
    j     more
    nop
    nop

    fn_at 0x100                 # cull keep
f1:
    slti  $v0, $a0, 0x140
    jr    $ra
    nop

    fn_at 0x200                 # angle
f2:
    addiu $v0, $zero, 0x100
    jr    $ra
    nop

    fn_at 0x300                 # cull scale (rt scaled, half extent 160)
f3:
    slt   $v0, $a0, $a1
    jr    $ra
    nop

    fn_at 0x400                 # aspect cone (object t4, x t5, z t6, y t7)
f4:
    slti  $v0, $a3, 0x200
    jr    $ra
    nop

    fn_at 0x500                 # packed x
f5:
    sltu  $v0, $a0, $a1
    jr    $ra
    nop

    fn_at 0x600                 # masked reject on BNE: taken leaves v0 = 0
f6:
    bne   $a0, $zero, 1f
    addiu $v0, $zero, 0
    addiu $v0, $zero, 1
1:  jr    $ra
    nop

    fn_at 0x700                 # masked reject on BLTZ
f7:
    bltz  $a0, 1f
    addiu $v0, $zero, 0
    addiu $v0, $zero, 1
1:  jr    $ra
    nop

    fn_at 0x800                 # depth bound
f8:
    slti  $v0, $a0, 100
    jr    $ra
    nop

    fn_at 0x900                 # plane x normal
f9:
    lw    $v0, 0($a0)
    jr    $ra
    nop

    fn_at 0xA00                 # x clip bound
f10:
    lw    $v0, 0($a0)
    jr    $ra
    nop

    fn_at 0xB00                 # screen x bound, ORI
f11:
    ori   $v0, $zero, 160
    jr    $ra
    nop

    fn_at 0xC00                 # screen x bound, ADDIU
f12:
    addiu $v0, $zero, -160
    jr    $ra
    nop

    fn_at 0xD00                 # player x bound, LUI
f13:
    lui   $v0, 0x00A0
    jr    $ra
    nop

    fn_at 0xE00                 # backdrop x: the stored half, read back
f14:
    sh    $a1, 0($a0)
    lhu   $v0, 0($a0)
    jr    $ra
    nop

    fn_at 0xF00                 # backdrop bounds: camera x (a0) / 80, then -2 and +23
f15:
    lui   $t0, 0x1F80
    sh    $a0, 0x176($t0)
    lh    $t1, 0x176($t0)
    lui   $t2, 0x6666
    ori   $t2, $t2, 0x6667
    mult  $t1, $t2
    mfhi  $t3
    sra   $t4, $t3, 5
    addiu $v0, $t4, -2          # 0x80010F20: the lower bound
    addiu $v1, $t4, 23          # 0x80010F24: the upper bound
    jr    $ra
    nop

    fn_at 0x1000                # a sprite-tagging function (a0: the packet)
f16:
    jr    $ra
    addiu $v0, $zero, 7

    fn_at 0x1100                # a depth bound in a case of a jump table (an alias body)
f17:
    sltiu $at, $a1, 3
    beq   $at, $zero, 3f
    sll   $t0, $a1, 2
    lui   $at, %hi(cases)
    addu  $at, $at, $t0
    lw    $t0, %lo(cases)($at)
    nop
    jr    $t0
    nop
case0:
    b     3f
    addiu $v0, $zero, 5
case1:
    slti  $v0, $a0, 100         # 0x8001112C
    b     3f
    nop
case2:
    addiu $v0, $zero, 9
3:  jr    $ra
    nop

    fn_at 0x1200                # a normal-clip branch: taken leaves v0 = 0
f18:
    blez  $a0, 1f
    addiu $v0, $zero, 0
    addiu $v0, $zero, 1
1:  jr    $ra
    nop

    fn_at 0x1300                # plane x normals loaded in a loop: v0 = their sum (a1 of them)
f19:
    addu  $v0, $zero, $zero
1:  lw    $t1, 0($a0)           # 0x80011304
    addiu $a1, $a1, -1
    bne   $a1, $zero, 1b
    addu  $v0, $v0, $t1
    jr    $ra
    nop

    fn_at 0x1400                # slti: the right edge
f20:
    slti  $v0, $a0, 0x140
    jr    $ra
    nop

    fn_at 0x1500                # slti_lower: the left edge
f21:
    slti  $v0, $a0, 0
    jr    $ra
    nop

    fn_at 0x1600                # bias: moved right by the activation margin
f22:
    addiu $v0, $a0, 160
    jr    $ra
    nop

    fn_at 0x1700                # bias_lower: moved left (ADDI, which traps on overflow first)
f23:
    addi  $v0, $a0, -160
    jr    $ra
    nop

    fn_at 0x1800                # range
f24:
    sltiu $v0, $a0, 320
    jr    $ra
    nop

    fn_at 0x1900                # screen x, LUI of a 16.16 bound
f25:
    lui   $v0, 0x00A0
    jr    $ra
    nop

    fn_at 0x1A00                # screen x, SLTI of a 16.16 x against 0
f26:
    slti  $v0, $a0, 0
    jr    $ra
    nop

    fn_at 0x1B00                # screen x, SLTIU band
f27:
    sltiu $v0, $a0, 320
    jr    $ra
    nop

    fn_at 0x1C00                # screen x, SLTU band
f28:
    sltu  $v0, $a0, $a1
    jr    $ra
    nop

    fn_at 0x1D00                # screen x, BLTZ of a 16.16 x: taken leaves v0 = 0
f29:
    bltz  $a0, 1f
    addiu $v0, $zero, 0
    addiu $v0, $zero, 1
1:  jr    $ra
    nop

    fn_at 0x1E00                # bltz
f30:
    bltz  $a0, 1f
    addiu $v0, $zero, 0
    addiu $v0, $zero, 1
1:  jr    $ra
    nop

    fn_at 0x1F00                # bgez: taken leaves v0 = 0
f31:
    bgez  $a0, 1f
    addiu $v0, $zero, 0
    addiu $v0, $zero, 1
1:  jr    $ra
    nop

    fn_at 0x2000                # branch keep
f32:
    beq   $a0, $a1, 1f
    addiu $v0, $zero, 0
    addiu $v0, $zero, 1
1:  jr    $ra
    nop

    fn_at 0x2100                # negsub (SUB, which traps on overflow first)
f33:
    sub   $v0, $zero, $a0
    jr    $ra
    nop

    fn_at 0x2200                # vxrange
f34:
    sltiu $v0, $a0, 0x140
    jr    $ra
    nop

    fn_at 0x2300                # clip edge, LW
f35:
    lw    $v0, 0($a0)
    jr    $ra
    nop

    fn_at 0x2400                # clip edge, LH
f36:
    lh    $v0, 0($a0)
    jr    $ra
    nop

    fn_at 0x2500                # a triangle's packed screen positions folded by AND under the x sign bit
f37:
    ori   $t0, $zero, 0x8000
    and   $v0, $a0, $t0         # 0x80012504: vertex 0 (a0)
    and   $v0, $a1, $v0         # 0x80012508: vertex 1 (a1)
    and   $v0, $a2, $v0         # 0x8001250C: vertex 2 (a2)
    bne   $v0, $zero, 1f        # 0x80012510: every x left of the screen leaves v1 = 0
    addiu $v1, $zero, 0
    addiu $v1, $zero, 1
1:  jr    $ra
    nop

    fn_at 0x2600                # a normal clip's sign: a triangle collinear on screen, not in its precise position
f38:
    ori   $t0, $zero, 0x1000
    ctc2  $t0, $0               # the identity rotation
    ctc2  $zero, $1
    ctc2  $t0, $2
    ctc2  $zero, $3
    ctc2  $t0, $4
    ctc2  $zero, $5             # no translation, the screen offset 0
    ctc2  $zero, $6
    ctc2  $zero, $7
    ctc2  $zero, $24
    ctc2  $zero, $25
    ori   $t1, $zero, 1000
    ctc2  $t1, $26              # H
    lui   $t2, 1                # (0, 1, 2000), (20, 0, 2000), (40, 1, 2000)
    ori   $t3, $zero, 2000
    ori   $t4, $zero, 20
    ori   $t5, $t2, 40
    mtc2  $t2, $0
    mtc2  $t3, $1
    mtc2  $t4, $2
    mtc2  $t3, $3
    mtc2  $t5, $4
    mtc2  $t3, $5
    nop
    .word 0x4A280030            # RTPT
    nop
    .word 0x4B400006            # NCLIP
    nop
    mfc2  $a0, $24              # MAC0
    nop
    blez  $a0, 1f               # 0x80012678: taken leaves v0 = 0
    addiu $v0, $zero, 0
    addiu $v0, $zero, 1
1:  jr    $ra
    nop

    fn_at 0x2700                # an a1 site
f39:
    addiu $v0, $a0, 5
    jr    $ra
    nop

    fn_at 0x2900                # a function that culls on screen x: found by the automatic switch
f40:
    slti  $t0, $a1, 224         # a height test
    addiu $v0, $zero, 0
    bltz  $a0, 1f               # 0x80012908: the width test follows
    slti  $v1, $a2, 320         # 0x8001290C
    addiu $v0, $zero, 1
1:  jr    $ra
    nop

    fn_at 0x2A00                # the start-up's second half
more:
    jal   f20
    nop
    jal   f21
    nop
    jal   f22
    nop
    jal   f23
    nop
    jal   f24
    nop
    jal   f25
    nop
    jal   f26
    nop
    jal   f27
    nop
    jal   f28
    nop
    jal   f29
    nop
    jal   f30
    nop
    jal   f31
    nop
    jal   f32
    nop
    jal   f33
    nop
    jal   f34
    nop
    jal   f35
    nop
    jal   f36
    nop
    jal   f37
    nop
    jal   f38
    nop
    jal   f39
    nop
    jal   f40
    nop
    .irp k, 0x2C00, 0x2C30, 0x2C60, 0x2C90, 0x2CC0, 0x2CF0, 0x2D20, 0x2D50, 0x2D80, 0x2DB0, 0x2DE0
    jal   0x80010000 + \k
    nop
    .endr
    jr    $zero
    nop

    # A kept branch of every form (branch_keep_sites names each branch):
    # taken, v0 stays 0; not taken, v0 becomes 1.
    .macro kept offset, op, operands
    fn_at \offset
    \op  \operands, 1f
    addiu $v0, $zero, 0
    addiu $v0, $zero, 1
1:  jr    $ra
    nop
    .endm
    kept 0x2C00, bne, "$a0, $a1"
    kept 0x2C30, blez, $a0
    kept 0x2C60, bgtz, $a0
    kept 0x2C90, bltz, $a0
    kept 0x2CC0, bgez, $a0
    kept 0x2CF0, beq, "$zero, $zero"    # B
    kept 0x2D20, bgez, $zero
    kept 0x2D50, beq, "$a0, $a0"        # BEQ of a register with itself

    # The linking forms (their branch at offset + 8) call a function that
    # clears v0; they link either way.
    .macro kept_call offset, op, operand
    fn_at \offset
    or    $t0, $ra, $zero
    addiu $v0, $zero, 1
    \op  \operand, zero_v0
    nop
    jr    $t0
    nop
    .endm
    kept_call 0x2D80, bltzal, $a0
    kept_call 0x2DB0, bgezal, $a0
    kept_call 0x2DE0, bgezal, $zero     # BAL

    fn_at 0x2E10
zero_v0:
    addiu $v0, $zero, 0
    jr    $ra
    nop

    .section .rodata
cases:
    .word case0, case1, case2
