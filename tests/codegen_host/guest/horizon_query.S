# A boot executable laid out in four units and a tail, as the game's is,
# that waits on its VSync query while the drive reads: with interrupts off
# and the VBlank line unmasked it sets up the two register pointers the
# query reads, starts a read (Setloc, then ReadN, whose data it never
# takes, so the drive reads on), and then calls the query with a0 = -1
# for ever, counting the calls at 0x80020000.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .word 0, 1, 2, 3              # data before the code
    .globl _start
_start:                           # unit 1
    lui   $sp, 0x801F
    addiu $a0, $zero, 1
    syscall                       # EnterCriticalSection
    jal   layout
    nop
    jal   read_on
    nop
    lui   $s0, 0x8002
1:  jal   query
    addiu $a0, $zero, -1
    lw    $t1, 0($s0)
    nop
    addiu $t1, $t1, 1
    b     1b
    sw    $t1, 0($s0)

    .org 0x100                    # unit 2: the query, VBlank counter in v0
query:
    lui   $v0, 0x8000
    lw    $v0, 0x200($v0)
    jr    $ra
    nop

    .org 0x200                    # unit 3: the drive reads from 00:02:16 on
read_on:
    lui   $t0, 0x1F80
    sb    $zero, 0x1800($t0)      # index 0
    sb    $zero, 0x1802($t0)      # minute
    addiu $t1, $zero, 0x02
    sb    $t1, 0x1802($t0)        # second
    addiu $t1, $zero, 0x16
    sb    $t1, 0x1802($t0)        # sector
    addiu $t1, $zero, 0x02
    sb    $t1, 0x1801($t0)        # Setloc
    addiu $t1, $zero, 1
    sb    $t1, 0x1800($t0)        # index 1: the interrupt flags
2:  lbu   $v0, 0x1803($t0)
    nop
    andi  $v0, $v0, 7
    beq   $v0, $zero, 2b
    nop
    addiu $t1, $zero, 0x1F
    sb    $t1, 0x1803($t0)        # acknowledged
    sb    $zero, 0x1800($t0)
    addiu $t1, $zero, 0x06
    jr    $ra
    sb    $t1, 0x1801($t0)        # ReadN

    .org 0x300                    # unit 4: the query's register pointers
layout:
    lui   $t0, 0x8000
    lui   $t1, 0x1F80
    ori   $t2, $t1, 0x1814
    sw    $t2, 0x204($t0)         # the GPU status register's address
    ori   $t2, $t1, 0x1110
    sw    $t2, 0x208($t0)         # root counter 1's count
    addiu $t2, $zero, 1
    jr    $ra
    sw    $t2, 0x1074($t1)        # the VBlank line unmasked

    .org 0x400                    # the tail
stub:
    addiu $t2, $zero, 0xA0
    jr    $t2
    addiu $t1, $zero, 0x49
    .word 0, 0x48525A4E, 0x51555259, 0
    .org 0x500
