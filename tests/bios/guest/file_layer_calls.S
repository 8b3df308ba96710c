# The kernel abort seen from a program: the context saved at 0xAE58 returns
# a second time, with the value the abort was given.
    .set noreorder
    .text
    .globl abort_probe
abort_probe:                        # a0 = the value; v0 = what the save returned
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    move  $s0, $a0
    ori   $a0, $zero, 0xAE58
    lui   $t0, 0xBFC0
    ori   $t0, $t0, 0x66B0          # save the context
    jalr  $t0
    nop
    bne   $v0, $zero, 1f
    nop
    lui   $t0, 0xBFC0
    ori   $t0, $t0, 0x4330          # the abort
    jalr  $t0
    move  $a0, $s0
    addiu $v0, $zero, -1            # never here
1:  lw    $s0, 16($sp)
    lw    $ra, 20($sp)
    jr    $ra
    addiu $sp, $sp, 24
