/* A ROM image: everything at the reset vector 0xBFC00000. */
ENTRY(_start)
SECTIONS
{
    .rom 0xBFC00000 : AT(0xBFC00000) { *(.rom) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) *(.comment) }
}
