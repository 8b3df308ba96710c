/* The 512 KiB ZazeRAZI image: ROM code at 0xBFC00000, the shell stored at
 * ROM offset 0xA500 (runs at 0x80030000), the kernel stored at ROM offset
 * 0x1E4D4 (runs at 0x500), the formatted-output tables between them, the
 * Shift-JIS font at 0x66000. */
ENTRY(rom_reset)
SECTIONS
{
    .rom 0xBFC00000 : AT(0xBFC00000) { *(.rom) }
    .shell 0x80030000 : AT(0xBFC0A500) { *(.shell) . = 0x13D44; }
    .romtab 0xBFC1E244 : AT(0xBFC1E244) { *(.romtab) }
    .kernel 0x500 : AT(0xBFC1E4D4) { *(.kernel) }
    .font 0xBFC66000 : AT(0xBFC66000) { *(.font) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) *(.comment) }
}
