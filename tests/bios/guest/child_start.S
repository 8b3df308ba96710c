# Start-up of a program that another one loads and runs: main's result goes
# back to the loader, which then carries on.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   main
    nop
    lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

    .text
    .globl printf
printf:
    addiu $t2, $zero, 0xA0
    jr    $t2
    addiu $t1, $zero, 0x3F
