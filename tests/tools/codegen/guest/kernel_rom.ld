/* A BIOS-shaped ROM image: start-up code at 0xBFC00000, a kernel linked to
 * run at RAM 0x500 but stored at ROM offset 0x1E4D4, and a shell linked to
 * run at 0x80030000 but stored at ROM offset 0xA500. */
ENTRY(_start)
SECTIONS
{
    .rom 0xBFC00000 : AT(0xBFC00000) { *(.rom) }
    .shell 0x80030000 : AT(0xBFC0A500) { *(.shell) }
    .kernel 0x500 : AT(0xBFC1E4D4) { *(.kernel) . = 0x400; }
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) *(.comment) }
}
