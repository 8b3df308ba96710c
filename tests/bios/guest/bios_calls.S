# Start-up and kernel-call stubs for programs the ZazeRAZI kernel runs: main's
# result goes to 0x8000F100 (below the program, clear of the kernel's
# words), then the program ends by jumping to pc 0.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    la    $t0, __bss_start
    la    $t1, __bss_end
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  jal   main
    nop
    lui   $t1, 0x8001
    sw    $v0, -0xF00($t1)
    jr    $zero
    nop
    .globl stop_here
stop_here:                          # 0x8001003C: a call some tests stop at
    jr    $ra
    nop

    .text
    .macro CALL name, vector, number
    .globl \name
\name:
    addiu $t2, $zero, \vector
    jr    $t2
    addiu $t1, $zero, \number
    .endm
    CALL malloc, 0xA0, 0x33
    CALL free, 0xA0, 0x34
    CALL calloc, 0xA0, 0x37
    CALL realloc, 0xA0, 0x38
    CALL InitHeap, 0xA0, 0x39
    CALL printf, 0xA0, 0x3F
    CALL FlushCache, 0xA0, 0x44
    CALL SetConf, 0xA0, 0x9C
    CALL GetConf, 0xA0, 0x9D
    CALL SetMemSize, 0xA0, 0x9F
    CALL GetSystemInfo, 0xA0, 0xB4
    CALL cd_file_system_start, 0xA0, 0x71
    CALL DeliverEvent, 0xB0, 0x07
    CALL UnDeliverEvent, 0xB0, 0x20
    CALL OpenEvent, 0xB0, 0x08
    CALL CloseEvent, 0xB0, 0x09
    CALL TestEvent, 0xB0, 0x0B
    CALL EnableEvent, 0xB0, 0x0C
    CALL DisableEvent, 0xB0, 0x0D
    CALL OpenThread, 0xB0, 0x0E
    CALL CloseThread, 0xB0, 0x0F
    CALL ChangeThread, 0xB0, 0x10
    CALL SetRCnt, 0xB0, 0x02
    CALL GetRCnt, 0xB0, 0x03
    CALL StartRCnt, 0xB0, 0x04
    CALL StopRCnt, 0xB0, 0x05
    CALL ResetRCnt, 0xB0, 0x06
    CALL ReturnFromException, 0xB0, 0x17
    CALL open, 0xB0, 0x32
    CALL lseek, 0xB0, 0x33
    CALL read, 0xB0, 0x34
    CALL close, 0xB0, 0x36
    CALL firstfile, 0xB0, 0x42
    CALL nextfile, 0xB0, 0x43
    CALL putchar, 0xB0, 0x3D
    CALL puts, 0xB0, 0x3F
    CALL SysEnqIntRP, 0xC0, 0x02
    CALL SysDeqIntRP, 0xC0, 0x03
    CALL ChangeClearRCnt, 0xC0, 0x0A
    CALL SetIrqAutoAck, 0xC0, 0x0D
    CALL tty_ring_put, 0xC0, 0x15
    CALL tty_ring_get, 0xC0, 0x17

    .globl EnterCriticalSection
EnterCriticalSection:
    addiu $a0, $zero, 1
    syscall
    jr    $ra
    nop
    .globl ExitCriticalSection
ExitCriticalSection:
    addiu $a0, $zero, 2
    syscall
    jr    $ra
    nop
    .globl SystemCall
SystemCall:                         # a0 = code
    syscall
    jr    $ra
    nop
