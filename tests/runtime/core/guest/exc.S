# Exceptions: a handler copied to 0x80000080 records CAUSE, EPC, BadVaddr
# and SR per entry (0x1100 + 16*n) and counts entries at 0x1180.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    la    $t0, handler
    la    $t1, handler_end
    lui   $t2, 0x8000
    ori   $t2, $t2, 0x0080
1:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t2)
    bne   $t0, $t1, 1b
    addiu $t2, $t2, 4
    mtc0  $zero, $12             # BEV clear, interrupts off
    la    $t0, lh_odd
    sw    $t0, 0x1200($zero)
    la    $t0, lw_mis
    sw    $t0, 0x1204($zero)
    la    $t0, sw_mis
    sw    $t0, 0x1208($zero)
    la    $t0, sh_odd
    sw    $t0, 0x120C($zero)
    la    $t0, sys4
    sw    $t0, 0x1210($zero)
    la    $t0, jr_mis
    sw    $t0, 0x1214($zero)
    lui   $s0, 0x8000
    ori   $s0, $s0, 0x1000
    addiu $t0, $s0, 1
    .globl lh_odd
lh_odd:
    lh    $t1, 0($t0)            # entry 0: AdEL, BadVaddr = 0x80001001
    .globl lw_mis
lw_mis:
    lw    $t1, 2($s0)            # entry 1: AdEL
    .globl sw_mis
sw_mis:
    sw    $t1, 1($s0)            # entry 2: AdES
    .globl sh_odd
sh_odd:
    sh    $t1, 3($s0)            # entry 3: AdES
    addiu $a0, $zero, 4
    .globl sys4
sys4:
    syscall 0x12                 # entry 4: Syscall, EPC = here
    la    $t9, jr_mis
    addiu $t9, $t9, 2
    .globl jr_mis
jr_mis:
    jr    $t9                    # entry 5: AdEL on the target, before the slot
    addiu $s1, $zero, 0x5        # returned to by the handler (EPC + 4)
    sw    $s1, 0x40($s0)
    # critical sections served by the runtime
    li    $t0, 0x401
    mtc0  $t0, $12
    addiu $a0, $zero, 1
    syscall 0
    sw    $v0, 0x44($s0)         # 1 (IEc was set)
    mfc0  $t1, $12
    sw    $t1, 0x48($s0)         # 0x400
    addiu $a0, $zero, 1
    syscall 0
    sw    $v0, 0x4C($s0)         # 0
    mtc0  $zero, $12
    addiu $a0, $zero, 2
    syscall 0
    mfc0  $t1, $12
    sw    $t1, 0x50($s0)         # 0x401
    mtc0  $zero, $12
    jr    $zero
    nop

handler:
    lw    $k1, 0x1180($zero)
    nop
    sll   $k1, $k1, 4
    mfc0  $k0, $13
    sw    $k0, 0x1100($k1)
    mfc0  $k0, $14
    sw    $k0, 0x1104($k1)
    mfc0  $k0, $8
    sw    $k0, 0x1108($k1)
    mfc0  $k0, $12
    sw    $k0, 0x110C($k1)
    srl   $k1, $k1, 4
    addiu $k1, $k1, 1
    sw    $k1, 0x1180($zero)
    mfc0  $k0, $13
    nop
    andi  $k0, $k0, 0x7C
    beq   $k0, $zero, 1f         # interrupts resume at EPC
    mfc0  $k1, $14
    addiu $k1, $k1, 4            # others skip the faulting instruction
1:  jr    $k1
    rfe
handler_end:
