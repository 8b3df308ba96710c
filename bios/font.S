/* The Shift-JIS font of the ZazeRAZI image (0xBFC66000 on), converted from
 * GNU Unifont at build time by tools/sjis_font. */
    .section .font, "a"
    .incbin "zazerazi_font.bin"
