# One call site for every slot: t1 = the function number (or the operation
# offset), then a call of the vector or routine address in a0.
    .set noreorder
    .text
    .globl slot_call
slot_call:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    move  $t1, $a1
    jalr  $a0
    nop
    lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24
