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
    jr    $zero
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

    .section .rodata
cases:
    .word case0, case1, case2
