/* The shell: copied to 0x80030000 and run by the boot between the two
 * kernel set-ups. This image has no intro yet: it returns at once. */
    .set noreorder
    .section .shell, "ax"
    .globl shell_entry
shell_entry:
    jr    $ra
    move  $v0, $zero
