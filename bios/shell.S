/* The shell: copied to 0x80030000 by the boot and run between the two kernel
 * set-ups. It plays the intro (a shaded, spinning cube with a growing
 * outline, and its music) while it probes the drive for a disc, and returns
 * to the boot a few seconds after it has found the disc's boot file.
 *
 * Every routine sits at a fixed address (AT); the assembler refuses one that
 * runs into the next. Globals are reached as 0x80040000 + offset. Numbers
 * are 8.24 fixed point where the comments say so (0x01000000 = 1.0). */
    .set noreorder
    .section .shell, "ax"

    .macro AT addr
#ifdef SHELL_SIZES
    .balign 4
#else
    .org (\addr - 0x80030000)
#endif
    .endm

/* rd = 8.24 product of ra and rb (bits 24..55 of the 64-bit product) */
    .macro PMUL rd, ra, rb, tmp
    mult  \ra, \rb
    mflo  \rd
    mfhi  \tmp
    srl   \rd, \rd, 24
    sll   \tmp, \tmp, 8
    addu  \rd, \rd, \tmp
    .endm

/* rd = n / d (unsigned), stopping on a zero divisor */
    .macro DIVQ rd, n, d
    bne   \d, $zero, 91f
    divu  $zero, \n, \d
    break 7
91: mflo  \rd
    .endm

/* Wait until the GPU takes a command word, then write `cmd` to GP0 */
    .macro GP0_CMD cmd, base, t1, t2
    lui   \base, 0x1F80
    lui   \t1, 0x0400
92: lw    \t2, 0x1814(\base)
    nop
    and   \t2, \t2, \t1
    beq   \t2, $zero, 92b
    nop
    sw    \cmd, 0x1810(\base)
    .endm

/* Blend the colour at `first` towards the one at `second` by the weight at
 * sp + 28 and send GPU command `cmd` (upper half) in the blended colour */
    .macro BLEND_CMD first, second, cmd
    lbu   $t3, \second($s6)
    nop
    sw    $t3, 16($sp)
    lbu   $t3, \second+1($s6)
    nop
    sw    $t3, 20($sp)
    lbu   $t3, \second+2($s6)
    nop
    sw    $t3, 24($sp)
    lbu   $a1, \first($s6)
    lbu   $a2, \first+1($s6)
    lbu   $a3, \first+2($s6)
    jal   shell_blend
    addiu $a0, $sp, 96
    lbu   $t0, 98($sp)
    lhu   $t1, 96($sp)
    sll   $t0, $t0, 16
    or    $t0, $t0, $t1
    lui   $t1, \cmd
    or    $t0, $t0, $t1
    GP0_CMD $t0, $t2, $t3, $t4
    .endm

/* reg into 0 .. 0x00FFFFFF by whole turns (t6 = 0x01000000; t7 scratch) */
    .macro WRAP_TURN reg
93: slt   $t7, \reg, $t6
    bne   $t7, $zero, 94f
    nop
    b     93b
    subu  \reg, \reg, $t6
94: bgez  \reg, 95f
    nop
    b     94b
    addu  \reg, \reg, $t6
95:
    .endm

/* Globals (zero-filled area) as offsets from 0x80040000 */
    .set G_TRACK_STATE, 0x3D44      /* player globals 0x80043D44.. */
    .set G_PROBE_STATE, 0x3D8C
    .set G_PROBE_ERRS,  0x4590
    .set G_PROBE_WAIT,  0x4594
    .set G_COS,         0x4598
    .set G_FIELD,       0x4D98
    .set G_DISPBUF,     0x4D9C
    .set G_PIVOT,       0x4DA0
    .set G_FOUND,       0x4DA4
    .set G_STOPPED,     0x4DA8
    .set G_TL_COUNT,    0x4DAC
    .set G_TL_ON,       0x4DB0
    .set G_ANG_Y,       0x4DB4
    .set G_ANG_X,       0x4DB8
    .set G_ACC_Z,       0x4DBC
    .set G_ACC_Y,       0x4DC0
    .set G_ACC_X,       0x4DC4
    .set G_DARK,        0x4DC8
    .set G_BRIGHT,      0x4DCC
    .set G_BACK,        0x4DD0
    .set G_BASE_STEP,   0x4DD4
    .set G_RATE,        0x4DD8
    .set G_SECOND,      0x4DDC
    .set G_FRAMES,      0x4DE0
    .set G_OUT_AGE,     0x4DE4
    .set G_OUT_N,       0x4DE8
    .set G_FACEVAL,     0x4DEC
    .set G_PROJ,        0x4E04
    .set G_HULL,        0x4E44
/* Image data */
    .set D_NORMALS,     0x3624
    .set D_FACES,       0x366C
    .set D_VERTS,       0x36CC
    .set D_TWEENS,      0x3C74
    .set D_SCALE,       0x3D1C
    .set D_ANG_Z,       0x3D20
    .set D_VEL_Z,       0x3D24
    .set D_VEL_Y,       0x3D28
    .set D_VEL_X,       0x3D2C

/* ---- Start-up: raise the expansion-2 delay word, clear the zero area ---- */
    AT 0x80030000
    .globl shell_entry
shell_entry:
    lui   $t3, 0x1F80
    lw    $t2, 0x101C($t3)
    lui   $t0, 0x0008
    lui   $t1, 0x0001
1:  slt   $t4, $t2, $t0
    beq   $t4, $zero, 2f
    nop
    b     1b
    add   $t2, $t2, $t1
2:  sw    $t2, 0x101C($t3)
    lui   $t0, 0x8004
    addiu $t0, $t0, 0x3D44
    lui   $t1, 0x8004
    addiu $t1, $t1, 0x5088
    beq   $t0, $t1, 4f
    nop
3:  sw    $zero, 0($t0)
    addiu $t0, $t0, 4
    bne   $t0, $t1, 3b
    nop
4:  lui   $a1, 0x8003
    addiu $a1, $a1, 0x3B5C
    j     shell_main
    addiu $a0, $zero, 1

/* ---- Main routine: set-up, one loop pass per displayed frame, exit ---- */
    AT 0x80030064
shell_main:
    lui   $a0, 0x8004
    addiu $a0, $a0, 0x3504          # "ZazeRAZI shell\n"
    addiu $sp, $sp, -208
    sw    $ra, 204($sp)
    sw    $fp, 200($sp)
    sw    $s7, 196($sp)
    sw    $s6, 192($sp)
    sw    $s5, 188($sp)
    sw    $s4, 184($sp)
    sw    $s3, 180($sp)
    sw    $s2, 176($sp)
    sw    $s1, 172($sp)
    jal   shell_bios_printf
    sw    $s0, 168($sp)
    addiu $a0, $zero, 1
    syscall
    sw    $v0, 160($sp)
    lui   $s6, 0x8004
    lui   $v0, 0xBFC8
    lb    $v0, -0xAE($v0)           # region letter at 0xBFC7FF52
    addiu $v1, $zero, 0x45          # 'E': 50 fields a second
    xor   $v0, $v0, $v1
    sltiu $s0, $v0, 1
    bne   $s0, $zero, 1f
    addiu $t0, $zero, 50
    addiu $t0, $zero, 60
1:  jal   shell_cos_table
    sw    $t0, G_RATE($s6)
    lw    $t0, G_RATE($s6)
    lui   $t1, 0x0400
    DIVQ  $t1, $t1, $t0
    sw    $t1, G_BASE_STEP($s6)
    sh    $zero, G_DARK($s6)
    sb    $zero, G_DARK+2($s6)
    lw    $v0, G_DARK($s6)
    nop
    sw    $v0, G_BRIGHT($s6)
    sw    $v0, G_BACK($s6)
    jal   shell_phase
    move  $a0, $zero
    jal   shell_display_setup
    move  $a0, $s0
    jal   shell_music_start
    nop
    jal   shell_probe_start
    nop
    lui   $t0, 0x1F80
    lui   $t1, 0x0300               # display on
    sw    $t1, 0x1814($t0)
    lui   $s1, 0x8004
    addiu $s1, $s1, G_FACEVAL
    addiu $s0, $sp, 32

frame:
    /* Timeline: counts from the first second once the disc's file is found */
    lw    $t0, G_TL_ON($s6)
    lw    $t1, G_SECOND($s6)
    beq   $t0, $zero, tween
    nop
    beq   $t1, $zero, tween
    nop
    lw    $t2, G_TL_COUNT($s6)
    lw    $t3, G_RATE($s6)
    nop
    addiu $t4, $t2, 1
    bne   $t2, $zero, 1f
    sw    $t4, G_TL_COUNT($s6)
    jal   shell_phase
    addiu $a0, $zero, 1
    addiu $t0, $zero, 2503
    sw    $t0, G_ACC_Z($s6)
    sw    $t0, G_ACC_Y($s6)
    b     tween
    sw    $t0, G_ACC_X($s6)
1:  bne   $t2, $t3, 2f
    nop
    jal   shell_cue3
    nop
    jal   shell_phase
    addiu $a0, $zero, 3
    b     tween
    nop
2:  sll   $t5, $t3, 1
    bne   $t2, $t5, 3f
    nop
    jal   shell_phase
    addiu $a0, $zero, 4
    b     tween
    nop
3:  sll   $t5, $t3, 2
    bne   $t2, $t5, tween
    nop
    jal   shell_music_stop
    nop
    b     exit
    nop

tween:
    /* Seven tween records: each moves its destination from `from` to `to` */
    lui   $s2, 0x8004
    addiu $s2, $s2, D_TWEENS
    addiu $s7, $s2, 7 * 24
trec:
    lw    $t0, 16($s2)              # step
    nop
    beq   $t0, $zero, tnext
    nop
    lw    $t2, 12($s2)              # progress
    lui   $t3, 0x0100
    slt   $t4, $t2, $t3
    bne   $t4, $zero, 1f
    nop
    sw    $zero, 16($s2)            # reached: idle after this frame
1:  lw    $t5, 20($s2)              # mode
    addiu $t6, $zero, 2
    beq   $t5, $t6, tmode2
    sltiu $t6, $t5, 3
    bne   $t6, $zero, tmode01
    addiu $t6, $zero, 3
    bne   $t5, $t6, tprog
    sra   $t7, $t2, 16
    sw    $t7, 28($sp)              # mode 3: a colour
    lbu   $t6, 4($s2)
    nop
    sw    $t6, 16($sp)
    lbu   $t6, 5($s2)
    nop
    sw    $t6, 20($sp)
    lbu   $t6, 6($s2)
    nop
    sw    $t6, 24($sp)
    lw    $a0, 8($s2)
    lbu   $a1, 0($s2)
    lbu   $a2, 1($s2)
    jal   shell_blend
    lbu   $a3, 2($s2)
    b     tprog
    nop
tmode2:
    lw    $t4, 0($s2)
    lw    $t5, 4($s2)
    subu  $t3, $t3, $t2
    PMUL  $t6, $t3, $t4, $t8
    PMUL  $t7, $t2, $t5, $t8
    addu  $t6, $t6, $t7
    lw    $t8, 8($s2)
    nop
    b     tprog
    sw    $t6, 0($t8)
tmode01:
    sra   $t7, $t2, 16
    addiu $t3, $zero, 256
    subu  $t3, $t3, $t7
    lw    $t4, 0($s2)
    lw    $t5, 4($s2)
    nop
    mult  $t3, $t4
    mflo  $t6
    nop
    nop
    mult  $t7, $t5
    mflo  $t8
    addu  $t6, $t6, $t8
    srl   $t6, $t6, 8
    lw    $t8, 8($s2)
    nop
    sw    $t6, 0($t8)
tprog:
    lw    $t2, 12($s2)
    lw    $t0, 16($s2)
    lui   $t3, 0x0100
    addu  $t0, $t2, $t0
    addiu $t4, $t3, 1
    slt   $t4, $t0, $t4
    bne   $t4, $zero, 1f
    nop
    move  $t0, $t3
1:  sw    $t0, 12($s2)
tnext:
    addiu $s2, $s2, 24
    bne   $s2, $s7, trec
    nop

    /* Frame counter and the one-second flag */
    lw    $t0, G_FRAMES($s6)
    lw    $t1, G_RATE($s6)
    move  $s5, $t0
    addiu $t2, $t0, 1
    bne   $t0, $t1, 1f
    sw    $t2, G_FRAMES($s6)
    addiu $t3, $zero, 1
    sw    $t3, G_SECOND($s6)
1:  lw    $fp, G_SECOND($s6)
    /* Outline: the hull of the last frame's points, once every five seconds */
    sll   $t3, $t1, 2
    addu  $t4, $t3, $t1             # 5 x rate
    addu  $t3, $t3, $t0             # frames + 4 x rate
    bne   $t4, $zero, 2f
    divu  $zero, $t3, $t4
    break 7
2:  mfhi  $t5
    addiu $t6, $zero, 1
    bne   $t5, $t6, motion
    nop
    lui   $a0, 0x8004
    addiu $a0, $a0, G_PROJ
    addiu $a1, $zero, 8
    jal   shell_hull
    sw    $zero, G_OUT_AGE($s6)
    jal   shell_cue2b
    sw    $v0, G_OUT_N($s6)

motion:
    bne   $fp, $zero, spin
    nop
    /* First second: zoom in from about 1.58 while turning about z */
    lw    $t1, G_RATE($s6)
    sll   $t0, $s5, 24
    DIVQ  $s2, $t0, $t1
    lui   $t0, 0x0100
    subu  $t0, $t0, $s2
    lui   $t1, 0x0194
    ori   $t1, $t1, 0x7AE1
    PMUL  $t2, $t0, $t1, $t3
    addu  $s7, $s2, $t2
    lw    $t1, G_RATE($s6)
    sll   $t0, $s5, 8
    DIVQ  $t2, $t0, $t1
    sll   $t3, $t2, 1
    addu  $t3, $t3, $t2
    lui   $t4, 0x00FF
    ori   $t4, $t4, 0xFFFF
    and   $t3, $t3, $t4
    addiu $a1, $zero, 2048
    subu  $a1, $a1, $t3
    addiu $a0, $sp, 96
    jal   shell_rotation
    addiu $a2, $zero, 2
    addiu $a0, $sp, 96
    jal   shell_mat_scale
    move  $a1, $s7
    b     vpass
    nop
spin:
    lw    $a1, D_ANG_Z($s6)
    addiu $a0, $sp, 96
    sra   $a1, $a1, 13
    jal   shell_rotation
    addiu $a2, $zero, 2
    lw    $a1, G_ANG_X($s6)
    addiu $a0, $sp, 32
    sra   $a1, $a1, 13
    jal   shell_rotation
    move  $a2, $zero
    addiu $a0, $sp, 96
    addiu $a1, $sp, 32
    jal   shell_mat_mul
    addiu $a2, $sp, 96
    lw    $a1, G_ANG_Y($s6)
    addiu $a0, $sp, 32
    sra   $a1, $a1, 13
    jal   shell_rotation
    addiu $a2, $zero, 1
    addiu $a0, $sp, 96
    addiu $a1, $sp, 32
    jal   shell_mat_mul
    addiu $a2, $sp, 96
    lw    $a1, D_SCALE($s6)
    jal   shell_mat_scale
    addiu $a0, $sp, 96
    /* Velocities gain the accelerations; angles turn by the old velocities */
    lw    $t0, D_VEL_X($s6)
    lw    $t1, D_VEL_Y($s6)
    lw    $t2, D_VEL_Z($s6)
    lw    $t3, G_ACC_X($s6)
    lw    $t4, G_ACC_Y($s6)
    lw    $t5, G_ACC_Z($s6)
    addu  $t3, $t0, $t3
    sw    $t3, D_VEL_X($s6)
    addu  $t4, $t1, $t4
    sw    $t4, D_VEL_Y($s6)
    addu  $t5, $t2, $t5
    sw    $t5, D_VEL_Z($s6)
    lw    $t3, G_ANG_X($s6)
    lw    $t4, G_ANG_Y($s6)
    lw    $t5, D_ANG_Z($s6)
    addu  $t3, $t3, $t0
    addu  $t4, $t4, $t1
    addu  $t5, $t5, $t2
    lui   $t6, 0x0100
    WRAP_TURN $t3                   # every angle back into 0 .. 1 turn
    WRAP_TURN $t4
    WRAP_TURN $t5
    sw    $t3, G_ANG_X($s6)
    sw    $t4, G_ANG_Y($s6)
    sw    $t5, D_ANG_Z($s6)

vpass:
    /* The eight vertices: transformed, projected in perspective once spinning */
    lui   $s2, 0x8004
    addiu $s2, $s2, D_VERTS
    lui   $s3, 0x8004
    addiu $s3, $s3, G_PROJ
    addiu $s4, $s3, 64
vloop:
    addiu $a0, $sp, 96
    move  $a1, $s2
    jal   shell_transform
    addiu $a2, $sp, 32
    lw    $t0, 32($sp)
    beq   $fp, $zero, vstore
    lw    $t1, 36($sp)
    lw    $t2, 40($sp)
    lui   $a1, 0x0D00               # the eye at z = 13, the screen at 12
    subu  $a1, $a1, $t2
    jal   shell_fdiv
    lui   $a0, 0x0C00
    lw    $t0, 32($sp)
    lw    $t1, 36($sp)
    nop
    PMUL  $t0, $v0, $t0, $t3
    PMUL  $t1, $v0, $t1, $t3
vstore:
    sw    $t0, 0($s3)
    sw    $t1, 4($s3)
    addiu $s2, $s2, 12
    addiu $s3, $s3, 8
    bne   $s3, $s4, vloop
    nop

    /* Face values: how far each face turns towards the viewer */
    bne   $fp, $zero, fspin
    nop
    lui   $t0, 0x0100
    sw    $t0, 0($s1)
    lui   $t1, 0xFF00
    sw    $t1, 4($s1)
    sw    $t1, 8($s1)
    sw    $t1, 12($s1)
    sw    $t1, 16($s1)
    b     probe
    sw    $t1, 20($s1)
fspin:
    lui   $s2, 0x8004
    addiu $s2, $s2, D_NORMALS
    move  $s3, $s1
    addiu $s4, $s1, 24
1:  addiu $a0, $sp, 96
    jal   shell_depth
    move  $a1, $s2
    sw    $v0, 0($s3)
    addiu $s2, $s2, 12
    addiu $s3, $s3, 4
    bne   $s3, $s4, 1b
    nop

probe:
    /* The disc probe and how the intro answers its state */
    lw    $a0, G_RATE($s6)
    jal   shell_probe_poll
    nop
    jal   shell_probe_idle_or_failed
    nop
    move  $fp, $v0
    jal   shell_probe_found
    nop
    lw    $t0, G_STOPPED($s6)
    beq   $fp, $zero, r3
    nop
    bne   $t0, $zero, r2
    nop
    addiu $t2, $zero, 1             # the probe stopped: dim the intro
    jal   shell_cue4
    sw    $t2, G_STOPPED($s6)
    jal   shell_phase
    addiu $a0, $zero, 2
    lui   $t0, 0x1F80
    lui   $t1, 0x8004
    addiu $t1, $t1, 0x352C
    b     wait
    sw    $t1, 0x2084($t0)
r2: beq   $v0, $zero, wait
    nop
    b     r4
    nop
r3: beq   $v0, $zero, r5
    nop
r4: lw    $t1, G_FOUND($s6)
    nop
    bne   $t1, $zero, r4b
    addiu $t2, $zero, 1
    jal   shell_probe_done
    sw    $t2, G_FOUND($s6)
    bne   $v0, $zero, wait
    nop
    lui   $a0, 0x8004
    jal   shell_bios_printf
    addiu $a0, $a0, 0x3588
    addiu $t2, $zero, 1             # the file is there: start the timeline
    b     wait
    sw    $t2, G_TL_ON($s6)
r4b:
    bne   $fp, $zero, wait
    nop
r5: lw    $t0, G_STOPPED($s6)
    nop
    beq   $t0, $zero, wait
    nop
    jal   shell_cue2a
    sw    $zero, G_STOPPED($s6)
    jal   shell_phase
    move  $a0, $zero

wait:
    lui   $a1, 0x8003
    addiu $a1, $a1, 0x1DAC          # the idle routine
    jal   shell_frame_wait
    addiu $a0, $zero, 1
    lw    $a1, G_BACK($s6)
    jal   shell_clear
    move  $a0, $zero

    /* The outline: grows and fades into the background over 41 frames */
    lw    $s7, G_OUT_N($s6)
    nop
    beq   $s7, $zero, faces
    nop
    lw    $s2, G_OUT_AGE($s6)
    nop
    addiu $t0, $s2, 1
    sw    $t0, G_OUT_AGE($s6)
    sll   $t0, $s2, 8
    sll   $t1, $s2, 9
    addu  $t0, $t0, $t1             # 768 x age
    lw    $t1, G_RATE($s6)
    nop
    sll   $t1, $t1, 1
    DIVQ  $t2, $t0, $t1
    sw    $t2, 28($sp)
    BLEND_CMD G_BRIGHT, G_BACK, 0x4800
    sll   $t0, $s2, 1
    addu  $t0, $t0, $s2
    sll   $t0, $t0, 24
    lw    $t1, G_RATE($s6)
    nop
    sll   $t1, $t1, 1
    DIVQ  $t2, $t0, $t1
    lui   $t3, 0x01C0
    PMUL  $t4, $t2, $t3, $t5
    lui   $t5, 0x0100
    subu  $t5, $t5, $t2
    addu  $s3, $t5, $t4             # 1.0 + 0.75 x
    lui   $s4, 0x8004
    addiu $s4, $s4, G_HULL
    move  $s5, $zero
1:  lw    $t0, 0($s4)
    lw    $t1, 4($s4)
    sll   $t6, $s5, 3
    addu  $t6, $t6, $s0
    PMUL  $t2, $s3, $t1, $t7
    sw    $t2, 4($t6)
    PMUL  $t3, $s3, $t0, $t7
    jal   shell_vertex_out
    sw    $t3, 0($t6)
    addiu $s4, $s4, 8
    addiu $s5, $s5, 1
    bne   $s5, $s7, 1b
    nop
    jal   shell_vertex_out
    move  $a0, $s0
    lui   $t0, 0x1F80
    lui   $t1, 0x5000
    ori   $t1, $t1, 0x5000
    sw    $t1, 0x1810($t0)
    sltiu $t0, $s2, 40
    bne   $t0, $zero, faces
    nop
    sw    $zero, G_OUT_N($s6)

faces:
    /* Visible faces, largest value first, shaded from dark to bright */
    move  $s7, $zero
    move  $t0, $zero
    move  $t1, $s1
1:  lw    $t2, 0($t1)
    nop
    blez  $t2, 2f
    sll   $t3, $s7, 2
    addu  $t3, $t3, $s0
    sw    $t0, 0($t3)
    addiu $s7, $s7, 1
2:  addiu $t0, $t0, 1
    slti  $t4, $t0, 6
    bne   $t4, $zero, 1b
    addiu $t1, $t1, 4
    slti  $t0, $s7, 2
    bne   $t0, $zero, fdraw
    addiu $t0, $s7, -1              # comparisons in this pass
3:  move  $t1, $zero
4:  sll   $t2, $t1, 2
    addu  $t2, $t2, $s0
    lw    $t3, 0($t2)
    lw    $t4, 4($t2)
    sll   $t5, $t3, 2
    addu  $t5, $t5, $s1
    sll   $t6, $t4, 2
    addu  $t6, $t6, $s1
    lw    $t5, 0($t5)
    lw    $t6, 0($t6)
    nop
    slt   $t7, $t5, $t6
    beq   $t7, $zero, 5f
    nop
    sw    $t4, 0($t2)
    sw    $t3, 4($t2)
5:  addiu $t1, $t1, 1
    bne   $t1, $t0, 4b
    nop
    addiu $t0, $t0, -1
    bne   $t0, $zero, 3b
    nop
fdraw:
    move  $s2, $zero
fface:
    beq   $s2, $s7, frame
    sll   $t0, $s2, 2
    addu  $t0, $t0, $s0
    lw    $s3, 0($t0)
    nop
    sll   $t1, $s3, 2
    addu  $t1, $t1, $s1
    lw    $t2, 0($t1)
    nop
    sra   $t2, $t2, 16
    sw    $t2, 28($sp)
    BLEND_CMD G_DARK, G_BRIGHT, 0x2800
    sll   $s4, $s3, 4
    lui   $t0, 0x8004
    addiu $t0, $t0, D_FACES
    addu  $s4, $s4, $t0
    lui   $s5, 0x8004
    addiu $s5, $s5, G_PROJ
    lw    $t0, 0($s4)               # corners A, B, D, C: the GPU's quad order
    nop
    sll   $t0, $t0, 3
    jal   shell_vertex_out
    addu  $a0, $t0, $s5
    lw    $t0, 4($s4)
    nop
    sll   $t0, $t0, 3
    jal   shell_vertex_out
    addu  $a0, $t0, $s5
    lw    $t0, 12($s4)
    nop
    sll   $t0, $t0, 3
    jal   shell_vertex_out
    addu  $a0, $t0, $s5
    lw    $t0, 8($s4)
    nop
    sll   $t0, $t0, 3
    jal   shell_vertex_out
    addu  $a0, $t0, $s5
    b     fface
    addiu $s2, $s2, 1

exit:
    lw    $t0, 160($sp)
    addiu $a0, $zero, 2
    bne   $t0, $zero, 1f
    nop
    syscall
1:  lw    $ra, 204($sp)
    lw    $fp, 200($sp)
    lw    $s7, 196($sp)
    lw    $s6, 192($sp)
    lw    $s5, 188($sp)
    lw    $s4, 184($sp)
    lw    $s3, 180($sp)
    lw    $s2, 176($sp)
    lw    $s1, 172($sp)
    lw    $s0, 168($sp)
    move  $v0, $zero
    jr    $ra
    addiu $sp, $sp, 208

/* ---- Byte fill: a2 bytes of the low byte of a1 from a0 ---- */
    AT 0x80030C60
shell_fill:
    move  $v0, $a0
    addu  $a2, $a2, $a0
    move  $v1, $a0
1:  bne   $v1, $a2, 2f
    addiu $v1, $v1, 1
    jr    $ra
    nop
2:  b     1b
    sb    $a1, -1($v1)

#include "shell_probe.inc"

/* ---- Cosine table: a quarter turn in 512 steps by a recurrence ---- */
    AT 0x800313CC
shell_cos_table:
    lui   $a0, 0x8004
    lui   $a2, 0x0100
    sw    $a2, G_COS($a0)
    addiu $a0, $a0, G_COS
    addiu $a2, $a2, -79
    sw    $a2, 4($a0)
    move  $a1, $a0
    addiu $a3, $a0, 0x7F4
1:  lw    $v0, 4($a1)
    addiu $a1, $a1, 4
    mult  $v0, $a2
    mflo  $t0
    mfhi  $t1
    srl   $v0, $t0, 23
    sll   $v1, $t1, 9
    addu  $v0, $v0, $v1
    lw    $v1, -4($a1)
    nop
    subu  $v0, $v0, $v1
    bne   $a1, $a3, 1b
    sw    $v0, 4($a1)
    jr    $ra
    sw    $zero, 0x7FC($a0)

/* ---- GPU: ready wait, screen clear, display set-up ---- */
    AT 0x80031428
shell_gpu_ready:
    lui   $a0, 0x1F80
    lui   $v1, 0x0400
1:  lw    $v0, 0x1814($a0)
    nop
    and   $v0, $v0, $v1
    beq   $v0, $zero, 1b
    nop
    jr    $ra
    nop

    AT 0x8003144C
shell_clear:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    beq   $a0, $zero, 5f
    sw    $a1, 28($sp)
    lui   $t0, 0x8004               # swap the displayed and the drawn half
    lw    $t1, G_DISPBUF($t0)
    nop
    xori  $t2, $t1, 1
    sw    $t2, G_DISPBUF($t0)
    addiu $t3, $zero, 1
    beq   $t1, $t3, 1f
    move  $t4, $zero
    addiu $t4, $zero, 640
1:  lui   $t5, 0x0500
    or    $t4, $t4, $t5
    lui   $t5, 0x1F80
    sw    $t4, 0x1814($t5)
    bne   $t2, $zero, 2f
    move  $t6, $zero                # X0
    addiu $t6, $zero, 640
2:  jal   shell_gpu_ready
    addiu $t7, $t6, 639             # right edge
    lui   $t5, 0xE300
    or    $t5, $t5, $t6
    lui   $t0, 0x1F80
    sw    $t5, 0x1810($t0)
    jal   shell_gpu_ready
    lui   $t5, 0xE407
    ori   $t5, $t5, 0x7C00
    andi  $t7, $t7, 0xFFFF
    or    $t5, $t5, $t7
    sw    $t5, 0x1810($t0)
    lui   $t2, 0x8004
    lw    $t1, G_DISPBUF($t2)
    nop
    sltiu $t1, $t1, 1
    subu  $t1, $zero, $t1
    jal   shell_gpu_ready
    andi  $t1, $t1, 0x280
    lui   $t5, 0xE500
    or    $t5, $t5, $t1
    sw    $t5, 0x1810($t0)
    jal   shell_gpu_ready
    lbu   $a3, 28($sp)
    lbu   $a1, 29($sp)
    lbu   $a2, 30($sp)
    sll   $a2, $a2, 16
    sll   $a1, $a1, 8
    or    $a1, $a1, $a2
    or    $a1, $a1, $a3
    lui   $t5, 0x0200
    or    $a1, $a1, $t5
    sw    $a1, 0x1810($t0)
    sw    $t1, 0x1810($t0)
    lui   $t5, 0x01E0
    ori   $t5, $t5, 0x0280
    b     9f
    sw    $t5, 0x1810($t0)
5:  lbu   $a3, 28($sp)              # clear only
    lbu   $a1, 29($sp)
    lbu   $a2, 30($sp)
    jal   shell_gpu_ready
    nop
    sll   $a2, $a2, 16
    sll   $a1, $a1, 8
    or    $a1, $a1, $a2
    or    $a1, $a1, $a3
    lui   $t5, 0x0200
    or    $a1, $a1, $t5
    lui   $t0, 0x1F80
    sw    $a1, 0x1810($t0)
    sw    $zero, 0x1810($t0)
    lui   $t5, 0x01E0
    ori   $t5, $t5, 0x0280
    sw    $t5, 0x1810($t0)
9:  lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

/* ---- Frame wait: the next field, the idle routine called meanwhile ---- */
    AT 0x800315A8
shell_frame_wait:
    addiu $sp, $sp, -32
    sw    $s0, 16($sp)
    sw    $ra, 28($sp)
    sw    $s2, 24($sp)
    sw    $s1, 20($sp)
    beq   $a0, $zero, 5f
    move  $s0, $a1
    lui   $t0, 0x1F80               # a debugger's signature selects the IRQ wait
    lw    $t0, 0x2080($t0)
    lui   $t1, 0x5853
    ori   $t1, $t1, 0x4350
    beq   $t0, $t1, 5f
    lui   $s2, 0x1F80
    lui   $s1, 0x8004
1:  lw    $v1, 0x1814($s2)
    lw    $v0, G_FIELD($s1)
    andi  $a0, $v1, 0x2000
    srl   $t0, $v1, 31              # flag 0 waits for bit 31 set, bit 13 clear;
    xor   $t0, $t0, $v0             # flag 1 for bit 31 clear, bit 13 set
    sltu  $t1, $zero, $a0
    xor   $t1, $t1, $v0
    xori  $t1, $t1, 1
    and   $t0, $t0, $t1
    beq   $t0, $zero, 3f
    sltiu $v0, $v0, 1
    b     8f
    sw    $v0, G_FIELD($s1)
3:  jalr  $s0
    nop
    b     1b
    nop
5:  lui   $s1, 0xBF80               # interrupt-controller wait
    lw    $s2, 0x1074($s1)
    nop
    ori   $t0, $s2, 1
    sw    $t0, 0x1074($s1)
6:  lw    $v0, 0x1070($s1)
    nop
    andi  $v0, $v0, 1
    bne   $v0, $zero, 7f
    nop
    jalr  $s0
    nop
    b     6b
    nop
7:  lw    $v0, 0x1070($s1)
    addiu $v1, $zero, -2
    and   $v0, $v0, $v1
    sw    $v0, 0x1070($s1)
    sw    $s2, 0x1074($s1)
8:  lw    $ra, 28($sp)
    lw    $s2, 24($sp)
    lw    $s1, 20($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 32

    AT 0x80031694
shell_display_setup:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sltu  $a0, $zero, $a0
    sll   $a0, $a0, 3
    lui   $v0, 0x0800
    ori   $v0, $v0, 0x27
    or    $v0, $v0, $a0             # 640 x 480 interlaced, NTSC or PAL
    lui   $a1, 0x1F80
    sw    $zero, 0x1814($a1)
    sw    $v0, 0x1814($a1)
    lui   $v0, 0x06C6
    ori   $v0, $v0, 0x0260
    sw    $v0, 0x1814($a1)
    lui   $v0, 0x0703
    ori   $v0, $v0, 0xFC10
    sw    $v0, 0x1814($a1)
    lui   $v0, 0x0500
    ori   $v0, $v0, 0x0800
    sw    $v0, 0x1814($a1)
    jal   shell_gpu_ready
    nop
    lui   $v0, 0xE300
    sw    $v0, 0x1810($a1)
    jal   shell_gpu_ready
    nop
    lui   $v0, 0xE407
    ori   $v0, $v0, 0x7E7F
    sw    $v0, 0x1810($a1)
    jal   shell_gpu_ready
    nop
    lui   $v0, 0xE500
    sw    $v0, 0x1810($a1)
    lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

/* ---- Convex hull of projected points (Graham scan) ---- */
/* Orientation of three points (a0,a1), (a2,a3), (sp+16, sp+20), each
 * coordinate taken >> 17: 0 on a line, -1 turning left, 1 turning right. */
    AT 0x80031724
shell_orient:
    lw    $t0, 16($sp)
    lw    $t1, 20($sp)
    sra   $a0, $a0, 17
    sra   $a1, $a1, 17
    sra   $a2, $a2, 17
    sra   $a3, $a3, 17
    sra   $t0, $t0, 17
    sra   $t1, $t1, 17
    subu  $t2, $a3, $a1
    subu  $t3, $t0, $a2
    mult  $t2, $t3
    mflo  $t4
    subu  $t2, $t1, $a3
    subu  $t3, $a2, $a0
    mult  $t2, $t3
    mflo  $t5
    beq   $t4, $t5, 1f
    subu  $v0, $t4, $t5
    bgtz  $v0, 2f
    addiu $v0, $zero, 1
    addiu $v0, $zero, -1
2:  jr    $ra
    nop
1:  jr    $ra
    nop

/* Angular order around the pivot point (its address at G_PIVOT) */
    AT 0x80031788
shell_hull_compare:
    bne   $a0, $a1, 1f
    move  $v0, $zero
    jr    $ra
    nop
1:  addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    move  $t8, $a0                  # the orientation test keeps t8, t9
    move  $t9, $a1
    lui   $t0, 0x8004
    lw    $t0, G_PIVOT($t0)
    lw    $t1, 0($a1)
    lw    $t2, 4($a1)
    sw    $t1, 16($sp)
    sw    $t2, 20($sp)
    lw    $a2, 0($a0)
    lw    $a3, 4($a0)
    lw    $a1, 4($t0)
    jal   shell_orient
    lw    $a0, 0($t0)
    bne   $v0, $zero, 9f
    lui   $t0, 0x8004               # on one line: the nearer comes first
    lw    $t0, G_PIVOT($t0)
    nop
    lw    $t1, 0($t0)
    lw    $t2, 4($t0)
    lw    $t3, 0($t8)
    lw    $t4, 4($t8)
    sra   $t1, $t1, 17
    sra   $t2, $t2, 17
    sra   $t3, $t3, 17
    sra   $t4, $t4, 17
    subu  $t3, $t1, $t3
    subu  $t4, $t2, $t4
    mult  $t3, $t3
    mflo  $t5
    mult  $t4, $t4
    mflo  $t6
    addu  $t5, $t5, $t6             # distance A
    lw    $t3, 0($t9)
    lw    $t4, 4($t9)
    sra   $t3, $t3, 17
    sra   $t4, $t4, 17
    subu  $t3, $t1, $t3
    subu  $t4, $t2, $t4
    mult  $t3, $t3
    mflo  $t6
    mult  $t4, $t4
    mflo  $t7
    addu  $t6, $t6, $t7             # distance B
    slt   $t0, $t6, $t5
    sll   $t0, $t0, 1
    addiu $v0, $t0, -1
9:  lw    $ra, 28($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 32

    AT 0x8003186C
shell_hull_sort:
    addiu $sp, $sp, -48
    sw    $s0, 20($sp)
    sw    $s1, 24($sp)
    sw    $s2, 28($sp)
    sw    $s3, 32($sp)
    sw    $s4, 36($sp)
    sw    $ra, 44($sp)
    move  $s2, $a0                  # base
    move  $s1, $a1                  # count
1:  sltiu $t0, $s1, 2
    bne   $t0, $zero, 9f
    addiu $s3, $s1, -1              # j
    srl   $s4, $s3, 1               # pivot index
    addiu $s0, $zero, -1            # i
2:  addiu $s0, $s0, 1
    sll   $a0, $s4, 3
    addu  $a0, $a0, $s2
    sll   $a1, $s0, 3
    jal   shell_hull_compare
    addu  $a1, $a1, $s2
    addiu $t0, $zero, 1
    beq   $v0, $t0, 2b
    nop
    addiu $s3, $s3, 1
3:  addiu $s3, $s3, -1
    sll   $a0, $s4, 3
    addu  $a0, $a0, $s2
    sll   $a1, $s3, 3
    jal   shell_hull_compare
    addu  $a1, $a1, $s2
    addiu $t0, $zero, -1
    beq   $v0, $t0, 3b
    sltu  $t0, $s0, $s3
    beq   $t0, $zero, 6f
    sll   $t1, $s0, 3
    addu  $t1, $t1, $s2
    sll   $t2, $s3, 3
    addu  $t2, $t2, $s2
    lw    $t3, 0($t1)
    lw    $t4, 4($t1)
    lw    $t5, 0($t2)
    lw    $t6, 4($t2)
    sw    $t5, 0($t1)
    sw    $t6, 4($t1)
    sw    $t3, 0($t2)
    sw    $t4, 4($t2)
    beq   $s0, $s4, 5f              # the pivot moves with its swap
    move  $t0, $s3
    bne   $s3, $s4, 5f
    move  $t0, $s4
    move  $t0, $s0
5:  move  $s4, $t0
    b     2b
    addiu $s3, $s3, -1
6:  addiu $s0, $s3, 1               # left part 0..j, right part j+1..
    subu  $s3, $s1, $s0
    sltu  $t2, $s0, $s3
    beq   $t2, $zero, 8f
    move  $a0, $s2
    jal   shell_hull_sort           # the smaller part by recursion
    move  $a1, $s0
    sll   $t0, $s0, 3
    addu  $s2, $s2, $t0
    b     1b
    move  $s1, $s3
8:  sll   $a0, $s0, 3
    addu  $a0, $a0, $s2
    jal   shell_hull_sort
    move  $a1, $s3
    b     1b
    move  $s1, $s0
9:  lw    $ra, 44($sp)
    lw    $s0, 20($sp)
    lw    $s1, 24($sp)
    lw    $s2, 28($sp)
    lw    $s3, 32($sp)
    lw    $s4, 36($sp)
    jr    $ra
    addiu $sp, $sp, 48

/* Convex hull of a1 points at a0: written from a0 + 64, count in v0 */
    AT 0x800319AC
shell_hull:
    addiu $sp, $sp, -48
    sw    $s0, 24($sp)
    sw    $s1, 28($sp)
    sw    $s2, 32($sp)
    sw    $s3, 36($sp)
    sw    $s4, 40($sp)
    sw    $ra, 44($sp)
    move  $s0, $a0
    move  $s1, $a1
    lui   $t0, 0x8004
    sw    $a0, G_PIVOT($t0)
    move  $t0, $zero                # best
    lw    $t1, 4($a0)               # best y
    addiu $t2, $zero, 1
1:  slt   $t3, $t2, $s1
    beq   $t3, $zero, 3f
    sll   $t4, $t2, 3
    addu  $t4, $t4, $s0
    lw    $t5, 4($t4)
    nop
    slt   $t6, $t5, $t1
    beq   $t6, $zero, 2f
    nop
    move  $t0, $t2
    b     4f
    move  $t1, $t5
2:  bne   $t5, $t1, 4f
    sll   $t7, $t0, 3
    addu  $t7, $t7, $s0
    lw    $t7, 0($t7)
    lw    $t8, 0($t4)
    nop
    slt   $t6, $t8, $t7
    beq   $t6, $zero, 4f
    nop
    move  $t0, $t2
4:  b     1b
    addiu $t2, $t2, 1
3:  sll   $t4, $t0, 3               # the lowest point becomes point 0
    addu  $t4, $t4, $s0
    lw    $t5, 0($s0)
    lw    $t6, 4($s0)
    lw    $t7, 0($t4)
    lw    $t8, 4($t4)
    sw    $t7, 0($s0)
    sw    $t8, 4($s0)
    sw    $t5, 0($t4)
    sw    $t6, 4($t4)
    slti  $t0, $s1, 2
    bne   $t0, $zero, 5f
    addiu $s2, $zero, 1             # m
    addiu $a0, $s0, 8
    jal   shell_hull_sort
    addiu $a1, $s1, -1
5:  addiu $s3, $zero, 1             # i: drop points sharing a direction
6:  slt   $t0, $s3, $s1
    beq   $t0, $zero, 8f
    addiu $t0, $s1, -1
    beq   $s3, $t0, 7f
    sll   $t1, $s3, 3
    addu  $t1, $t1, $s0
    lw    $t2, 8($t1)
    lw    $t3, 12($t1)
    sw    $t2, 16($sp)
    sw    $t3, 20($sp)
    lw    $a2, 0($t1)
    lw    $a3, 4($t1)
    lw    $a0, 0($s0)
    jal   shell_orient
    lw    $a1, 4($s0)
    beq   $v0, $zero, 10f
    nop
7:  sll   $t1, $s3, 3
    addu  $t1, $t1, $s0
    sll   $t2, $s2, 3
    addu  $t2, $t2, $s0
    lw    $t3, 0($t1)
    lw    $t4, 4($t1)
    addiu $s2, $s2, 1
    sw    $t3, 0($t2)
    sw    $t4, 4($t2)
10: b     6b
    addiu $s3, $s3, 1
8:  slti  $t0, $s2, 3
    bne   $t0, $zero, 19f
    move  $v0, $s2
    lw    $t0, 0($s0)               # the stack starts with points 0, 1, 2
    lw    $t1, 4($s0)
    lw    $t2, 8($s0)
    lw    $t3, 12($s0)
    lw    $t4, 16($s0)
    lw    $t5, 20($s0)
    sw    $t0, 64($s0)
    sw    $t1, 68($s0)
    sw    $t2, 72($s0)
    sw    $t3, 76($s0)
    sw    $t4, 80($s0)
    sw    $t5, 84($s0)
    addiu $s4, $zero, 2             # top
    addiu $s3, $zero, 3
12: slt   $t0, $s3, $s2
    beq   $t0, $zero, 18f
    sll   $t1, $s3, 3
13: addu  $t1, $t1, $s0
    lw    $t2, 0($t1)
    lw    $t3, 4($t1)
    sw    $t2, 16($sp)
    sw    $t3, 20($sp)
    sll   $t4, $s4, 3
    addu  $t4, $t4, $s0
    lw    $a0, 56($t4)
    lw    $a1, 60($t4)
    lw    $a2, 64($t4)
    jal   shell_orient
    lw    $a3, 68($t4)
    addiu $t0, $zero, -1
    beq   $v0, $t0, 14f
    sll   $t1, $s3, 3
    b     13b
    addiu $s4, $s4, -1              # not a left turn: pop
14: addu  $t1, $t1, $s0
    lw    $t2, 0($t1)
    lw    $t3, 4($t1)
    addiu $s4, $s4, 1
    sll   $t4, $s4, 3
    addu  $t4, $t4, $s0
    sw    $t2, 64($t4)
    sw    $t3, 68($t4)
    b     12b
    addiu $s3, $s3, 1
18: addiu $v0, $s4, 1
19: lw    $ra, 44($sp)
    lw    $s0, 24($sp)
    lw    $s1, 28($sp)
    lw    $s2, 32($sp)
    lw    $s3, 36($sp)
    lw    $s4, 40($sp)
    jr    $ra
    addiu $sp, $sp, 48

/* ---- Intro support: vertex output, tween phases, idle, colour blend ---- */
    AT 0x80031BDC
shell_vertex_out:
    lw    $t0, 0($a0)
    lw    $t1, 4($a0)
    sra   $t0, $t0, 17
    addiu $t0, $t0, 320
    sra   $t1, $t1, 17
    addiu $t1, $t1, 240
    andi  $t0, $t0, 0xFFFF
    sll   $t1, $t1, 16
    or    $v0, $t1, $t0
    lui   $v1, 0x1F80
    jr    $ra
    sw    $v0, 0x1810($v1)

    AT 0x80031C10
shell_phase:
    lui   $v0, 0x8004
    lw    $v1, G_BASE_STEP($v0)
    addiu $v0, $v0, D_TWEENS
    move  $t0, $zero
1:  sll   $t1, $t0, 3               # records 0..5: start from where they are
    sll   $t2, $t0, 4
    addu  $t1, $t1, $t2
    addu  $t1, $t1, $v0
    lw    $t2, 8($t1)
    nop
    lw    $t3, 0($t2)
    sw    $zero, 12($t1)
    addiu $t4, $zero, 2
    beq   $t0, $t4, 2f
    sw    $t3, 0($t1)
    sw    $v1, 16($t1)
2:  addiu $t0, $t0, 1
    slti  $t4, $t0, 6
    bne   $t4, $zero, 1b
    nop
    addiu $t0, $zero, 3
    beq   $a0, $t0, 3f
    addiu $t0, $zero, 4
    beq   $a0, $t0, 4f
    addiu $t0, $zero, 1
    beq   $a0, $t0, 5f
    addiu $t0, $zero, 2
    beq   $a0, $t0, 6f
    nop
    addiu $a1, $zero, 0x4000        # phase 0: blue and pale cyan
    sh    $a1, 4($v0)
    addiu $a1, $zero, 91
    sb    $a1, 6($v0)
    addiu $a1, $zero, -9060
    sh    $a1, 28($v0)
    b     7f
    addiu $v1, $zero, -38
5:  addiu $a1, $zero, 23332         # phase 1: green and mint
    sh    $a1, 4($v0)
    sb    $zero, 6($v0)
    addiu $a1, $zero, -8040
    sh    $a1, 28($v0)
    addiu $v1, $zero, -101
7:  sb    $v1, 30($v0)
    addiu $a1, $zero, 0x3000
    sw    $a1, 76($v0)
    addiu $a1, $zero, 10922
    sw    $a1, 100($v0)
    addiu $a1, $zero, 0x2000
    jr    $ra
    sw    $a1, 124($v0)
6:  addiu $a1, $zero, 4668          # phase 2: the probe stopped, brown and rose
    sh    $a1, 4($v0)
    sb    $zero, 6($v0)
    addiu $a1, $zero, -25380
    sh    $a1, 28($v0)
    addiu $a1, $zero, -100
    sb    $a1, 30($v0)
    sw    $zero, 76($v0)
    addiu $a1, $zero, 2730
    sw    $a1, 100($v0)
    jr    $ra
    sw    $zero, 124($v0)
3:  addiu $a1, $zero, -1            # phase 3: all to white, slowly
    sh    $a1, 4($v0)
    sb    $a1, 6($v0)
    sh    $a1, 28($v0)
    sb    $a1, 30($v0)
    sh    $a1, 52($v0)
    sb    $a1, 54($v0)
    sra   $a0, $v1, 2
    sw    $a0, 16($v0)
    sw    $a0, 40($v0)
    sw    $a0, 64($v0)
    sw    $a0, 160($v0)
    sw    $zero, 88($v0)
    sw    $zero, 112($v0)
    jr    $ra
    sw    $zero, 136($v0)
4:  sh    $zero, 4($v0)             # phase 4: all to black, slowly
    sb    $zero, 6($v0)
    sh    $zero, 28($v0)
    sb    $zero, 30($v0)
    sh    $zero, 52($v0)
    sb    $zero, 54($v0)
    sra   $a1, $v1, 2
    sw    $a1, 16($v0)
    sw    $a1, 40($v0)
    jr    $ra
    sw    $a1, 64($v0)

    AT 0x80031DAC
shell_idle:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   shell_probe_poll
    move  $a0, $zero
    lw    $ra, 20($sp)
    j     shell_music_poll
    addiu $sp, $sp, 24

    AT 0x80031DC8
shell_blend:
    lw    $t0, 28($sp)              # weight 0..256
    addiu $t1, $zero, 256
    subu  $t1, $t1, $t0
    lbu   $t2, 16($sp)
    mult  $t1, $a1
    mflo  $t3
    nop
    nop
    mult  $t0, $t2
    mflo  $t4
    addu  $t3, $t3, $t4
    srl   $t3, $t3, 8
    sb    $t3, 0($a0)
    lbu   $t2, 20($sp)
    mult  $t1, $a2
    mflo  $t3
    nop
    nop
    mult  $t0, $t2
    mflo  $t4
    addu  $t3, $t3, $t4
    srl   $t3, $t3, 8
    sb    $t3, 1($a0)
    lbu   $t2, 24($sp)
    mult  $t1, $a3
    mflo  $t3
    nop
    nop
    mult  $t0, $t2
    mflo  $t4
    addu  $t3, $t3, $t4
    srl   $t3, $t3, 8
    move  $v0, $a0
    jr    $ra
    sb    $t3, 2($a0)

/* ---- 8.24 matrices: cosine, rotation, product, scale, transform, depth ---- */
    AT 0x80031E54
shell_cos:
    andi  $v1, $a0, 0x7FF
    andi  $a1, $a0, 0x600
    lui   $t0, 0x8004
    beq   $a1, $zero, 4f            # 0..511: T[v]
    addiu $t0, $t0, G_COS
    andi  $a1, $a0, 0x400
    bne   $a1, $zero, 2f
    addiu $a1, $zero, 1023
    b     3f
    subu  $v1, $a1, $v1             # 512..1023: -T[1023 - v]
2:  slti  $a1, $v1, 1536
    bne   $a1, $zero, 3f
    addiu $v1, $v1, -1024           # 1024..1535: -T[v - 1024]
    addiu $a1, $zero, 1023
    subu  $v1, $a1, $v1             # 1536..2047: T[2047 - v]
4:  sll   $v1, $v1, 2
    addu  $v1, $v1, $t0
    lw    $v0, 0($v1)
    jr    $ra
    nop
3:  sll   $v1, $v1, 2
    addu  $v1, $v1, $t0
    lw    $v0, 0($v1)
    nop
    jr    $ra
    subu  $v0, $zero, $v0

    AT 0x80031EC0
shell_rotation:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    move  $a3, $a0                  # the cosine lookup keeps a2, a3, t1, t2
    move  $t1, $a1
    andi  $a0, $a1, 0x7FF
    andi  $t0, $a1, 0x600
    bne   $t0, $zero, 1f
    addiu $a0, $a0, -512
    addiu $a0, $a0, 2048            # a quarter turn back: the sine
1:  jal   shell_cos
    nop
    move  $t2, $v0                  # s
    jal   shell_cos
    move  $a0, $t1
    lw    $ra, 20($sp)
    subu  $t0, $zero, $t2           # -s
    lui   $t3, 0x0100
    addiu $t4, $zero, 1
    beq   $a2, $t4, 5f
    addiu $t4, $zero, 2
    beq   $a2, $t4, 6f
    nop
    bne   $a2, $zero, 9f
    nop
    sw    $t3, 0($a3)               # about x
    sw    $zero, 4($a3)
    sw    $zero, 8($a3)
    sw    $zero, 12($a3)
    sw    $v0, 16($a3)
    sw    $t2, 20($a3)
    sw    $zero, 24($a3)
    sw    $t0, 28($a3)
    b     9f
    sw    $v0, 32($a3)
5:  sw    $v0, 0($a3)               # about y
    sw    $zero, 4($a3)
    sw    $t0, 8($a3)
    sw    $zero, 12($a3)
    sw    $t3, 16($a3)
    sw    $zero, 20($a3)
    sw    $t2, 24($a3)
    sw    $zero, 28($a3)
    b     9f
    sw    $v0, 32($a3)
6:  sw    $v0, 0($a3)               # about z
    sw    $t2, 4($a3)
    sw    $zero, 8($a3)
    sw    $t0, 12($a3)
    sw    $v0, 16($a3)
    sw    $zero, 20($a3)
    sw    $zero, 24($a3)
    sw    $zero, 28($a3)
    sw    $t3, 32($a3)
9:  jr    $ra
    addiu $sp, $sp, 24

/* D = B x A; D may be A or B (the result is built on the stack first) */
    AT 0x80031FA8
shell_mat_mul:
    addiu $sp, $sp, -40
    move  $t8, $zero                # i
1:  move  $t9, $zero                # j
2:  sll   $t0, $t8, 3
    sll   $t1, $t8, 2
    addu  $t0, $t0, $t1             # 12 i
    addu  $t0, $t0, $a1             # row i of B
    sll   $t1, $t9, 2
    addu  $t1, $t1, $a0             # column j of A
    lw    $t2, 0($t0)
    lw    $t3, 0($t1)
    lw    $t4, 4($t0)
    lw    $t5, 12($t1)
    PMUL  $v0, $t2, $t3, $v1
    PMUL  $t6, $t4, $t5, $v1
    addu  $v0, $v0, $t6
    lw    $t2, 8($t0)
    lw    $t3, 24($t1)
    nop
    PMUL  $t6, $t2, $t3, $v1
    addu  $v0, $v0, $t6
    sll   $t0, $t8, 3
    sll   $t1, $t8, 2
    addu  $t0, $t0, $t1
    sll   $t1, $t9, 2
    addu  $t0, $t0, $t1
    addu  $t0, $t0, $sp
    sw    $v0, 0($t0)
    addiu $t9, $t9, 1
    slti  $t0, $t9, 3
    bne   $t0, $zero, 2b
    nop
    addiu $t8, $t8, 1
    slti  $t0, $t8, 3
    bne   $t0, $zero, 1b
    nop
    move  $t0, $zero
3:  addu  $t1, $sp, $t0
    lw    $t2, 0($t1)
    addu  $t3, $a2, $t0
    addiu $t0, $t0, 4
    slti  $t4, $t0, 36
    bne   $t4, $zero, 3b
    sw    $t2, 0($t3)
    jr    $ra
    addiu $sp, $sp, 40

    AT 0x80032328
shell_mat_scale:
    addiu $t0, $a0, 36
1:  lw    $t1, 0($a0)
    nop
    PMUL  $t2, $a1, $t1, $t3
    sw    $t2, 0($a0)
    addiu $a0, $a0, 4
    bne   $a0, $t0, 1b
    nop
    jr    $ra
    nop

/* w = M v; w may be v */
    AT 0x80032470
shell_transform:
    addiu $sp, $sp, -16
    lw    $t0, 0($a1)
    lw    $t1, 4($a1)
    lw    $t2, 8($a1)
    move  $t8, $a0
    move  $t9, $sp
1:  lw    $t3, 0($t8)
    lw    $t4, 4($t8)
    lw    $t5, 8($t8)
    PMUL  $v0, $t4, $t1, $v1
    PMUL  $t6, $t3, $t0, $v1
    addu  $v0, $v0, $t6
    PMUL  $t6, $t5, $t2, $v1
    addu  $v0, $v0, $t6
    sw    $v0, 0($t9)
    addiu $t9, $t9, 4
    addiu $t7, $sp, 12
    bne   $t9, $t7, 1b
    addiu $t8, $t8, 12
    lw    $t3, 0($sp)
    lw    $t4, 4($sp)
    lw    $t5, 8($sp)
    sw    $t4, 4($a2)
    sw    $t5, 8($a2)
    sw    $t3, 0($a2)
    jr    $ra
    addiu $sp, $sp, 16

    AT 0x800325B0
shell_depth:
    lw    $t0, 0($a1)
    lw    $t1, 4($a1)
    lw    $t2, 8($a1)
    lw    $t3, 24($a0)
    lw    $t4, 28($a0)
    lw    $t5, 32($a0)
    PMUL  $v0, $t4, $t1, $v1
    PMUL  $t6, $t3, $t0, $v1
    addu  $v0, $v0, $t6
    PMUL  $t6, $t5, $t2, $v1
    jr    $ra
    addu  $v0, $v0, $t6

/* 8.24 division: sign x floor(|x| 2^24 / |y|), to 32 bits */
    AT 0x80032620
shell_fdiv:
    bgez  $a0, 1f
    addiu $t3, $zero, 1
    subu  $a0, $zero, $a0
    addiu $t3, $zero, -1
1:  bgez  $a1, 2f
    sra   $t0, $a0, 8               # R = |x| << 24 in t0:a0
    subu  $a1, $zero, $a1
    subu  $t3, $zero, $t3
2:  sll   $a0, $a0, 24
    move  $v0, $zero                # Y in v0:a1
    sltu  $t2, $t0, $a1
    bne   $t2, $zero, 4f
    move  $t1, $zero
    bne   $a1, $zero, 3f            # the high word first, modulo y
    divu  $zero, $t0, $a1
    break 7
3:  mflo  $t2
    multu $t2, $a1
    mflo  $t2
    subu  $t0, $t0, $t2
4:  move  $a2, $zero                # B in a2:v1
    addiu $v1, $zero, 1
5:  bltz  $v0, 7f                   # normalise Y up to R
    nop
    bne   $v0, $zero, 6f
    sltu  $t2, $v0, $t0
    beq   $a1, $zero, 7f
    nop
6:  bne   $t2, $zero, 61f
    sltu  $t2, $a1, $a0
    bne   $v0, $t0, 7f
    nop
    beq   $t2, $zero, 7f
    nop
61: srl   $t2, $a1, 31
    sll   $v0, $v0, 1
    or    $v0, $v0, $t2
    sll   $a1, $a1, 1
    srl   $t2, $v1, 31
    sll   $a2, $a2, 1
    or    $a2, $a2, $t2
    b     5b
    sll   $v1, $v1, 1
7:  sltu  $t2, $t0, $v0             # R >= Y: subtract
    bne   $t2, $zero, 8f
    sltu  $t2, $a0, $a1
    bne   $t0, $v0, 71f
    nop
    bne   $t2, $zero, 8f
    nop
71: subu  $t2, $a0, $a1
    sltu  $a3, $a0, $t2             # borrow
    move  $a0, $t2
    subu  $t0, $t0, $v0
    subu  $t0, $t0, $a3
    addu  $t1, $t1, $v1
8:  sll   $t2, $v0, 31
    srl   $a1, $a1, 1
    or    $a1, $a1, $t2
    srl   $v0, $v0, 1
    sll   $t2, $a2, 31
    srl   $v1, $v1, 1
    or    $v1, $v1, $t2
    srl   $a2, $a2, 1
    bne   $v1, $zero, 7b
    nop
    bne   $a2, $zero, 7b
    nop
    mult  $t3, $t1
    mflo  $v0
    jr    $ra
    nop

#include "shell_music.inc"

/* ---- BIOS A0 function 0x3F (formatted print) ---- */
    AT 0x80033B50
shell_bios_printf:
    addiu $t2, $zero, 0xA0
    jr    $t2
    addiu $t1, $zero, 0x3F

#include "shell_data.inc"
