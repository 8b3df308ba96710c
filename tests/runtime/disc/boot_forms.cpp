/*
 * Builds a table of small discs, each with its own way of writing SYSTEM.CNF or placing the boot
 * file, and pairs each with whether the console starts it and, if not, the reason expected. The
 * helpers make the file lists, and the message pieces are joined into the reasons so that rows
 * failing alike share their wording. A caller takes a row from boot_forms() and passes it to
 * boot_form_image() to get the disc. Table and program are built once, on first use, and shared
 * from then on.
 */
#include "boot_forms.h"

namespace disc_test {

namespace {

// The parameter hides the function text(), hence the qualified call. Rows that need the name in
// small letters or a file with no bytes write their entry out instead.
IsoFile cnf(const std::string& text) { return {"SYSTEM.CNF", disc_test::text(text)}; }
// Folders are divided by '/' here, while the BOOT line uses '\'. A name may carry its own version:
// "GAME.EXE;2" is expected on the disc as version 2, a plain "GAME.EXE" as version 1.
IsoFile exe(const std::string& path) { return {path, boot_form_program()}; }

// SYSTEM.CNF, `before` small files, then the boot file: the root's entries
// are ".", "..", SYSTEM.CNF;1, the small files and GAME.EXE;1.
std::vector<IsoFile> crowded_root(int before) {
    std::vector<IsoFile> files = {cnf("BOOT = cdrom:\\GAME.EXE;1\n")};
    // Counting from 100 keeps the names distinct and equally long. Being short, they also keep the
    // whole root in one sector: with 37 of them the records take about 1,786 of 2,048 bytes, so
    // that row fails by the entry count and not by the sector.
    for (int i = 0; i < before; ++i) files.push_back({"F" + std::to_string(100 + i) + ".DAT", text("x")});
    // Pushed last, the boot file becomes entry before + 4: 36 small files make it the 40th, the
    // last one the console reads, and 37 make it the 41st.
    files.push_back(exe("GAME.EXE"));
    return files;
}

// SYSTEM.CNF and 30 files with long names that fill the root's first
// sector, then the boot file, in the root's second sector.
std::vector<IsoFile> long_root() {
    std::vector<IsoFile> files = {cnf("BOOT = cdrom:\\GAME.EXE;1\n")};
    // Each name is 33 characters with its version, which makes a directory record of 66 bytes.
    // After the 114 bytes of the first three entries, 29 records reach 2,028 of the sector's 2,048
    // bytes; a record may not cross sectors, so the 30th opens the second one.
    for (int i = 0; i < 30; ++i) files.push_back({"F" + std::string(24, 'X') + std::to_string(10 + i) + ".DAT", text("x")});
    // This is entry 34 of the root, below the limit of 40, so the row fails by the sector alone.
    // Fewer or shorter names before it could bring it back into the first sector.
    files.push_back(exe("GAME.EXE"));
    return files;
}

// Expected also where a later line would be right: in the BOOTX row the first line that starts
// with the key settles the matter. PSX.EXE does not help either once SYSTEM.CNF exists, as the row
// with an empty BOOT value shows.
const char kNoBootLine[] = "SYSTEM.CNF has no BOOT line naming the game's program, so the console would start nothing";
// Follows the path exactly as the line gives it, including a leading '\': a separator is no
// substitute for a device.
const char kNoDevice[] = " with no device before it; the console opens a file through its device (\"cdrom:\" for the disc)";
// Follows the device name in quotes. The name has to be "cdrom" in small letters, after which a
// unit may come: "cdrom0x" is accepted, but "cdromx" counts as another device.
const char kUnknownDevice[] = ", which the console does not have (it reads the disc as \"cdrom:\", in small letters)";
// Comes between the name from the line and the full path searched for, which has the version added
// when the line gives none. What the disc holds instead, or the limit that hides the file, follows
// it.
const char kMissed[] = ", which the console does not find: it looks for ";
// Ends a reason in which only the versions differ. A bare ';' counts as a version that is given
// but empty, so no "1" is added and the file is missed.
const char kVersion[] = ", and it finds a file only by the version the line gives, \";1\" when it gives none.";
// Joined to a std::string in the rows, since two character arrays cannot be added. The rows with 0
// and 1 fail and the row with 2 starts, which fixes the limit from both sides.
const char kFewEvents[] = ": the console's kernel then has fewer than the two events the drive needs";

}  // namespace

// Being local to the function, the program is made on the first call, so the table can use it
// whatever the order in which other files' globals are set up. exe() copies it into each entry.
const Bytes& boot_form_program() {
    static const Bytes program = psx_exe(Bytes(2048, 0), kBootFormEntry);
    return program;
}

// Only the file list shapes the image; the row's verdict and reason are for the caller to compare
// with. The image is built anew on each call.
Bytes boot_form_image(const BootForm& form) { return build_iso("BOOTFORM", form.files, 200); }

const std::vector<BootForm>& boot_forms() {
    // Being a std::string, it lets the character arrays after it be joined with +. It is needed
    // only while the table is built, since the rows keep their own joined copies.
    const std::string named = "SYSTEM.CNF names the boot file ";
    // A row gives a title, the disc's files, whether the console starts it, and the reason, which
    // is empty exactly when it starts. Limits come as neighbouring rows that differ by little, so
    // change them together. The length after the device counts the leading '\' and the version:
    // \AAAAAAAA\BBBBBBBB\CCCCCC\GAME.EX;1 is 1+8+1+8+1+6+1+9 = 35 and starts, and one more C makes
    // 36 and fails. A reason may stop early, as the row ending in "is 38" does.
    static const std::vector<BootForm> forms = {
        // The device.
        {"cdrom", {cnf("BOOT = cdrom:\\GAME.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"), exe("GAME.EXE")}, true, ""},
        {"cdrom with unit 0", {cnf("BOOT = cdrom0:\\GAME.EXE;1\n"), exe("GAME.EXE")}, true, ""},
        {"cdrom with unit 1", {cnf("BOOT = cdrom1:\\GAME.EXE;1\n"), exe("GAME.EXE")}, true, ""},
        {"cdrom, the unit's letters counted as 0", {cnf("BOOT = cdrom0x:\\GAME.EXE;1\n"), exe("GAME.EXE")}, true, ""},
        {"CDROM in capitals", {cnf("BOOT = CDROM:\\GAME.EXE;1\n"), exe("GAME.EXE")}, false,
         named + "CDROM:\\GAME.EXE;1 on the device \"CDROM\"" + kUnknownDevice},
        {"cdromx", {cnf("BOOT = cdromx:\\GAME.EXE;1\n"), exe("GAME.EXE")}, false,
         named + "cdromx:\\GAME.EXE;1 on the device \"cdromx\"" + kUnknownDevice},
        {"cd", {cnf("BOOT = cd:\\GAME.EXE;1\n"), exe("GAME.EXE")}, false,
         named + "cd:\\GAME.EXE;1 on the device \"cd\"" + kUnknownDevice},
        {"the memory card bu00", {cnf("BOOT = bu00:\\GAME.EXE;1\n"), exe("GAME.EXE")}, false,
         named + "bu00:\\GAME.EXE;1 on the memory card (bu), not on the disc (cdrom:)"},
        {"the terminal tty", {cnf("BOOT = tty:\\GAME.EXE;1\n"), exe("GAME.EXE")}, false,
         named + "tty:\\GAME.EXE;1 on the console's terminal (tty), not on the disc (cdrom:)"},
        // No device.
        {"no device, a separator", {cnf("BOOT = \\SLES_099.17;1\n"), exe("SLES_099.17")}, false,
         named + "\\SLES_099.17;1" + kNoDevice},
        {"no device, no separator, no version", {cnf("BOOT = GAME.EXE\n"), exe("GAME.EXE")}, false,
         named + "GAME.EXE" + kNoDevice},
        {"a name with no separator after the device", {cnf("BOOT = cdrom:GAME.EXE;1\n"), exe("GAME.EXE")}, true, ""},
        {"two separators after the device", {cnf("BOOT = cdrom:\\\\GAME.EXE;1\n"), exe("GAME.EXE")}, true, ""},
        // The boot file named as the line gives it: the '/' is what the console misses it by.
        {"a slash after the device", {cnf("BOOT = cdrom:/GAME.EXE;1\n"), exe("GAME.EXE")}, false,
         named + "/GAME.EXE" + kMissed + "/GAME.EXE;1 where the disc holds \\GAME.EXE;1, and it divides folders by '\\' only."},
        {"a slash between folders", {cnf("BOOT = cdrom:\\DIR/GAME.EXE;1\n"), exe("DIR/GAME.EXE")}, false,
         named + "DIR/GAME.EXE" + kMissed + "\\DIR/GAME.EXE;1 where the disc holds \\DIR\\GAME.EXE;1, and it divides "
                                            "folders by '\\' only."},
        {"a boot file two folders down", {cnf("BOOT = cdrom:\\A\\B\\GAME.EXE;1\n"), exe("A/B/GAME.EXE")}, true, ""},
        // Case.
        {"the line in small letters", {cnf("BOOT = cdrom:\\dir\\game.exe;1\n"), exe("DIR/GAME.EXE")}, true, ""},
        {"the disc's name in small letters", {cnf("BOOT = cdrom:\\game.exe;1\n"), exe("game.exe")}, false,
         named + "game.exe" + kMissed + "\\GAME.EXE;1 where the disc holds \\game.exe;1, and it takes names in capitals."},
        {"the disc's folder in small letters", {cnf("BOOT = cdrom:\\DIR\\GAME.EXE;1\n"), exe("dir/GAME.EXE")}, false,
         named + "DIR\\GAME.EXE" + kMissed + "\\DIR\\GAME.EXE;1 where the disc holds \\dir\\GAME.EXE;1, and it takes "
                                             "names in capitals."},
        {"system.cnf in small letters", {{"system.cnf", text("BOOT = cdrom:\\GAME.EXE;1\n")}, exe("GAME.EXE")}, false,
         "The console finds neither SYSTEM.CNF;1 nor PSX.EXE;1 in the first sector of the disc's root folder, where it "
         "looks for them in capitals; the disc holds \\system.cnf;1"},
        {"system.cnf in small letters beside PSX.EXE",
         {{"system.cnf", text("BOOT = cdrom:\\GAME.EXE;1\n")}, exe("PSX.EXE")}, true, ""},
        // Line ends.
        {"lines ended by a carriage return alone", {cnf("TCB = 4\rBOOT = cdrom:\\GAME.EXE;1\rEVENT = 10\r"), exe("GAME.EXE")},
         true, ""},
        {"lines ended by a line feed alone", {cnf("TCB = 4\nBOOT = cdrom:\\GAME.EXE;1\nEVENT = 10\n"), exe("GAME.EXE")},
         true, ""},
        {"the boot line at the file's end, unended", {cnf("TCB = 4\nBOOT = cdrom:\\GAME.EXE;1"), exe("GAME.EXE")}, true, ""},
        {"the key alone at the file's end", {cnf("TCB = 4\nBOOT"), exe("GAME.EXE")}, false, kNoBootLine},
        // Blanks.
        {"no blanks", {cnf("BOOT=cdrom:\\GAME.EXE;1\n"), exe("GAME.EXE")}, true, ""},
        {"a tab and a line break after '=', an argument after the path",
         {cnf("BOOT\t=\n  cdrom:\\GAME.EXE;1 arg\n"), exe("GAME.EXE")}, true, ""},
        {"blanks after the path", {cnf("BOOT = cdrom:\\GAME.EXE;1   \t\r\n"), exe("GAME.EXE")}, true, ""},
        {"a blank before the key", {cnf(" BOOT = cdrom:\\GAME.EXE;1\n"), exe("GAME.EXE")}, false, kNoBootLine},
        {"a blank inside the path", {cnf("BOOT = cdrom:\\ GAME.EXE;1\n"), exe("GAME.EXE")}, false,
         named + "cdrom:\\, which is not on the disc."},
        {"a vertical tab inside the path", {cnf("BOOT = cdrom:\\GAME.EXE\v;1\n"), exe("GAME.EXE")}, false,
         named + "GAME.EXE?, which is not on the disc."},
        {"the key not at the start of a line", {cnf("REBOOT = cdrom:\\GAME.EXE;1\n"), exe("GAME.EXE")}, false, kNoBootLine},
        {"the first line with the key goes on with another letter",
         {cnf("BOOTX = cdrom:\\OTHER.EXE;1\nBOOT = cdrom:\\GAME.EXE;1\n"), exe("GAME.EXE")}, false, kNoBootLine},
        {"a boot line that names nothing", {cnf("BOOT =\n"), exe("PSX.EXE")}, false, kNoBootLine},
        {"text after a NUL is not read", {cnf(std::string("TCB = 4\n\0BOOT = cdrom:\\GAME.EXE;1\n", 34)), exe("GAME.EXE")},
         false, kNoBootLine},
        // The version.
        {"no version", {cnf("BOOT = cdrom:\\GAME.EXE\n"), exe("GAME.EXE")}, true, ""},
        {"a ';' with no version", {cnf("BOOT = cdrom:\\GAME.EXE;\n"), exe("GAME.EXE")}, false,
         named + "GAME.EXE" + kMissed + "\\GAME.EXE; where the disc holds \\GAME.EXE;1" + kVersion},
        {"version 2 on the line", {cnf("BOOT = cdrom:\\GAME.EXE;2\n"), exe("GAME.EXE")}, false,
         named + "GAME.EXE" + kMissed + "\\GAME.EXE;2 where the disc holds \\GAME.EXE;1" + kVersion},
        {"version 2 on the disc", {cnf("BOOT = cdrom:\\GAME.EXE\n"), exe("GAME.EXE;2")}, false,
         named + "GAME.EXE" + kMissed + "\\GAME.EXE;1 where the disc holds \\GAME.EXE;2" + kVersion},
        {"a '?' in the name matches any character", {cnf("BOOT = cdrom:\\GAME.EX?;1\n"), exe("GAME.EXE")}, true, ""},
        {"a '?' for the version", {cnf("BOOT = cdrom:\\GAME.EXE;?\n"), exe("GAME.EXE")}, true, ""},
        {"a '?' past the name matches its end", {cnf("BOOT = cdrom:\\GAME.EXE;1?\n"), exe("GAME.EXE")}, true, ""},
        {"a '?' past the name, and more after it", {cnf("BOOT = cdrom:\\GAME.EXE;1?X\n"), exe("GAME.EXE")}, true, ""},
        // With no version on the line, ";1" follows the '?', which the disc's GAME.EX;1 is one character short of.
        {"a '?' past a shorter name on the disc, no version", {cnf("BOOT = cdrom:\\GAME.EX?\n"), exe("GAME.EX")}, false,
         named + "GAME.EX?, which is not on the disc."},
        // Folders are found by their whole name: the disc holds the file the
        // '?' would have matched, and the reason says so.
        {"a '?' in a folder's name", {cnf("BOOT = cdrom:\\DI?\\GAME.EXE;1\n"), exe("DIR/GAME.EXE")}, false,
         named + "DI?\\GAME.EXE" + kMissed + "\\DI?\\GAME.EXE;1 where the disc holds \\DIR\\GAME.EXE;1, and it matches "
                                             "a '?' to any character only in a file's own name, never in a folder's."},
        {"a '?' in a folder's name, no folder it matches", {cnf("BOOT = cdrom:\\DI?\\GAME.EXE;1\n"), exe("DOR/GAME.EXE")},
         false, named + "DI?\\GAME.EXE, which is not on the disc."},
        // SYSTEM.CNF itself.
        {"no SYSTEM.CNF: PSX.EXE", {exe("PSX.EXE")}, true, ""},
        {"no SYSTEM.CNF and no PSX.EXE", {exe("GAME.EXE")}, false,
         "The disc has neither SYSTEM.CNF nor PSX.EXE, the program the console starts without it."},
        {"an empty SYSTEM.CNF beside PSX.EXE", {{"SYSTEM.CNF", {}}, exe("PSX.EXE")}, false,
         "SYSTEM.CNF is empty: the console finds no BOOT line in it, so the console would start nothing"},
        // The kernel's events.
        {"EVENT = 0", {cnf("BOOT = cdrom:\\GAME.EXE;1\nEVENT = 0\n"), exe("GAME.EXE")}, false,
         std::string("SYSTEM.CNF sets EVENT = 0") + kFewEvents},
        {"EVENT = 1", {cnf("BOOT = cdrom:\\GAME.EXE;1\nEVENT = 1\n"), exe("GAME.EXE")}, false,
         std::string("SYSTEM.CNF sets EVENT = 1") + kFewEvents},
        {"EVENT = 2, a boot file of 16 sectors",
         {cnf("BOOT = cdrom:\\GAME.EXE;1\nEVENT = 2\n"), {"GAME.EXE", psx_exe(Bytes(16 * 2048, 0), kBootFormEntry)}}, true,
         ""},
        {"EVENT too large for the kernel: the table made before stays",
         {cnf("BOOT = cdrom:\\GAME.EXE;1\nEVENT = 107\n"), exe("GAME.EXE")}, true, ""},
        {"an EVENT value that is no number", {cnf("BOOT = cdrom:\\GAME.EXE;1\nEVENT = 0x\n"), exe("GAME.EXE")}, true, ""},
        {"TCB = 0", {cnf("BOOT = cdrom:\\GAME.EXE;1\nTCB = 0\n"), exe("GAME.EXE")}, true, ""},
        {"TCB too large for the kernel", {cnf("BOOT = cdrom:\\GAME.EXE;1\nTCB = FFFFFFFF\n"), exe("GAME.EXE")}, true, ""},
        // The limits of the BIOS's tables.
        {"35 characters after the device",
         {cnf("BOOT = cdrom:\\AAAAAAAA\\BBBBBBBB\\CCCCCC\\GAME.EX;1\n"), exe("AAAAAAAA/BBBBBBBB/CCCCCC/GAME.EX")}, true, ""},
        {"36 characters after the device",
         {cnf("BOOT = cdrom:\\AAAAAAAA\\BBBBBBBB\\CCCCCCC\\GAME.EX;1\n"), exe("AAAAAAAA/BBBBBBBB/CCCCCCC/GAME.EX")}, false,
         named + "cdrom:\\AAAAAAAA\\BBBBBBBB\\CCCCCCC\\GAME.EX;1: its name after the device, with the version, is 36 "
                 "characters long, more than the 35 the console takes"},
        {"38 characters after the device, the version added",
         {cnf("BOOT = cdrom:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\GAME.EXE\n"), exe("AAAAAAAA/BBBBBBBB/CCCCCCCC/GAME.EXE")},
         false, named + "cdrom:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\GAME.EXE: its name after the device, with the version, is 38"},
        {"a name of 20 characters before another entry",
         {cnf("BOOT = cdrom:\\ABCDEFGHIJKLMN.EXE;1\n"), exe("ABCDEFGHIJKLMN.EXE"), {"ZZ.DAT", text("z")}}, false,
         named + "ABCDEFGHIJKLMN.EXE" + kMissed +
             "\\ABCDEFGHIJKLMN.EXE;1, but its name with the version is 20 characters long, more than the 15 the "
             "console's table keeps of a name that another entry follows (that entry writes over the rest)."},
        {"a name of 20 characters as the folder's last entry",
         {cnf("BOOT = cdrom:\\ABCDEFGHIJKLMN.EXE;1\n"), exe("ABCDEFGHIJKLMN.EXE")}, true, ""},
        {"the boot file the 40th entry of its folder", crowded_root(36), true, ""},
        {"the boot file in its folder's second sector", long_root(), false,
         named + "GAME.EXE" + kMissed +
             "\\GAME.EXE;1, but the disc holds it in sector 2 of its folder, and the console reads only a folder's first "
             "sector."},
        {"the boot file the 41st entry of its folder", crowded_root(37), false,
         named + "GAME.EXE" + kMissed +
             "\\GAME.EXE;1, but the disc holds it as entry 41 of its folder's first sector (the folder's own two "
             "counted), past the 40 the console reads."},
    };
    // The same table is returned each time, so references to its rows stay valid between calls.
    return forms;
}

}  // namespace disc_test
