/*
 * Checks that memory-card images survive the trip between memory and disk, and that the card
 * protocol on the serial port reports what really happened to a write. A typical test plants files
 * in a temporary folder, binds the two slots with memcard_init_slots, changes frames in the image,
 * flushes, and compares the file's bytes. Calls count slots from 0 while file names and messages
 * count from 1, so slot 0 is card1.mcd. Slot bindings and the extension codec are state of the
 * whole process, so the order of binding, writing, flushing and rebinding matters, and the fixture
 * unbinds after each test. The protocol tests reuse that fixture and send commands byte by byte.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/atomic_file.h"
#include "sio/memcard.h"
#include "sio/sio_diag.h"
#include "tests/runtime/sio/sio_port_env.h"
#include "tests/support/fifo_feeder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/patience.h"

namespace fs = std::filesystem;

namespace {

// The card's dirty flag as the debug server reads it.
int card_dirty(int slot) {
    // Starts at -1 so that a call which fills nothing in cannot be mistaken for clean (0) or dirty
    // (1).
    int dirty = -1;
    memcard_debug_info(slot, nullptr, nullptr, nullptr, &dirty);
    return dirty;
}

std::string read_bytes(const fs::path& p) {
    std::string s;
    psx::read_file(p, s);
    return s;
}
// Opening with "wb" truncates an existing file in place, so its inode and mode stay as they were,
// unlike a publish by the card store. The function returns void because ASSERT_NE needs that; a
// failed open leaves this helper but does not end the calling test.
void write_bytes(const fs::path& p, const std::string& s) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}
// Uses the same formatter the library offers, so comparing a file with this string shows that the
// file was written whole, not that the format is right. FreshFolderGetsTwoBlankCards pins the
// format itself with literal byte values.
std::string blank_card() {
    std::string s(MEMCARD_BYTES, '\0');
    memcard_format(reinterpret_cast<uint8_t*>(s.data()));
    return s;
}

// Gives each test its own folder. tmp must stay declared before dir, which is built from its path.
// TearDown runs before the members are destroyed, so a publish triggered by unbinding still finds
// the folder there.
class Memcard : public ::testing::Test {
protected:
    psx_test::TempDir tmp{"psx_memcard"};
    fs::path dir = tmp.path / "cards";  // created by the card store itself
    void SetUp() override { device_env_reset(); }
    void TearDown() override {
        // The codec would otherwise stay registered for the next test, whose cards would then be
        // decoded by functions belonging to this one.
        memcard_set_extension_codec(nullptr, nullptr);
        memcard_init_slots(nullptr, nullptr);  // publishes anything pending, then unbinds
    }
    fs::path card(int n) const { return dir / ("card" + std::to_string(n) + ".mcd"); }
    // Lists temporary files left directly in the card folder; subfolders are not searched. The
    // folder must exist, because this form of directory_iterator throws when it cannot open it.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.find(".tmp") != std::string::npos) out.push_back(e.path());
        }
        return out;
    }
};

// Another program's hold on a card file, as a second running game takes it.
struct ForeignLock {
    // flock ties a lock to the open file description, not to the process, so this separate open
    // conflicts with the card store's lock even inside one process. Closing the descriptor gives
    // the lock up, which is why the scope of a ForeignLock decides how long the card counts as in
    // use.
    int fd;
    explicit ForeignLock(const fs::path& p) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ForeignLock() {
        if (fd >= 0) ::close(fd);
    }
    // LOCK_NB makes a held lock an immediate false instead of a wait. A file that could not be
    // opened gives false too.
    bool take() const { return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0; }
};

TEST_F(Memcard, FreshFolderGetsTwoBlankCards) {
    memcard_init_slots(dir.c_str(), nullptr);
    for (int n : {1, 2}) {
        const std::string bytes = read_bytes(card(n));
        ASSERT_EQ(bytes.size(), MEMCARD_BYTES);
        EXPECT_EQ(bytes, blank_card());
    }
    const std::string b = blank_card();
    // Reads byte i of a 128-byte frame. Byte 127 is the XOR of the bytes before it: in frame 0,
    // 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E. In frame 35 the 0xFF bytes cancel in pairs and leave 0x00.
    auto at = [&](int frame, int i) { return uint8_t(b[128 * frame + i]); };
    EXPECT_EQ(at(0, 0), 'M');
    EXPECT_EQ(at(0, 1), 'C');
    EXPECT_EQ(at(0, 127), 0x0E);
    EXPECT_EQ(at(1, 0), 0xA0);
    EXPECT_EQ(at(1, 8), 0xFF);
    EXPECT_EQ(at(15, 127), 0xA0);
    EXPECT_EQ(at(16, 0), 0xFF);
    EXPECT_EQ(at(35, 9), 0xFF);
    EXPECT_EQ(at(35, 127), 0x00);
    EXPECT_EQ(at(36, 0), 0x00);
    EXPECT_EQ(b.substr(128 * 63, 128), b.substr(0, 128));
    EXPECT_EQ(at(64, 0), 0xFF);
    EXPECT_EQ(at(1023, 127), 0xFF);
    EXPECT_EQ(memcard_is_present(0), 1u);
    EXPECT_EQ(memcard_is_present(1), 1u);
}

TEST_F(Memcard, RoundTripThroughFile) {
    memcard_init_slots(dir.c_str(), nullptr);
    uint8_t frame[128];
    for (int i = 0; i < 128; ++i) frame[i] = uint8_t(i * 7);
    ASSERT_EQ(memcard_write_sector(0, 200, frame), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_TRUE(leftovers().empty());
    frame[0] = 0xEE;
    ASSERT_EQ(memcard_write_sector(1, 201, frame), 0);  // still waiting for its publish
    // Rebinding to the same folder must publish slot 1's waiting frame before the files are read
    // again; otherwise frame 201 would come back with its old contents.
    memcard_init_slots(dir.c_str(), nullptr);
    uint8_t back[128];
    ASSERT_EQ(memcard_read_sector(1, 201, back), 0);
    EXPECT_EQ(back[0], 0xEE);
    // Restores the value slot 0 was given (0 * 7 = 0), since frame[0] was changed to 0xEE for the
    // other slot after the first write.
    frame[0] = 0;
    ASSERT_EQ(memcard_read_sector(0, 200, back), 0);
    EXPECT_EQ(0, memcmp(frame, back, 128));
    // Frames run from 0 to 1023 and slots from 0 to 1, so 1024 and 2 are the first values past
    // each range.
    EXPECT_EQ(memcard_read_sector(0, 1024, back), -1);
    EXPECT_EQ(memcard_read_sector(2, 0, back), -1);
}

// Separates two kinds of refusal. A file that is no usable card leaves the slot empty, and frame
// writes return -1. A card with too long a tail is present and takes writes into its image, but
// the flush answers -2 and the file keeps its bytes. Dropping the first byte in the second case
// makes the file one byte short and shifts the header as well.
TEST_F(Memcard, BadFilesAreRefusedAndLeftUntouched) {
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;  // readable card whose saves are refused
    } cases[] = {
        {"short", std::string(1000, 'x'), false},
        {"one byte short", blank_card().substr(1), false},
        {"unformatted", std::string(MEMCARD_BYTES, '\xFF'), false},
        {"oversized tail", blank_card() + std::string(MEMCARD_BYTES + 1, 'e'), true},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        write_bytes(card(1), c.bytes);
        memcard_init_slots(dir.c_str(), nullptr);
        EXPECT_EQ(memcard_is_present(0), c.loads ? 1u : 0u) << c.what;
        uint8_t frame[128] = {1, 2, 3};
        EXPECT_EQ(memcard_write_sector(0, 5, frame), c.loads ? 0 : -1) << c.what;
        memcard_flush_all();
        if (c.loads) {
            EXPECT_EQ(memcard_last_flush_result(0), -2) << c.what;
        }
        EXPECT_EQ(read_bytes(card(1)), c.bytes) << c.what;
        EXPECT_TRUE(leftovers().empty()) << c.what;
        // The good card in slot 2 is unaffected.
        EXPECT_EQ(memcard_is_present(1), 1u) << c.what;
    }
}

TEST_F(Memcard, UnreadablePathIsNeverReplacedByABlankCard) {
    fs::create_directories(card(1));  // a folder where the file should be
    fs::create_directories(dir / "locked");
    memcard_init_slots(dir.c_str(), nullptr);
    EXPECT_EQ(memcard_is_present(0), 0u);
    EXPECT_TRUE(fs::is_directory(card(1)));
    // Root can read a file whatever its mode, so a card with mode 0 would load normally and the
    // check would mean nothing. The mode is put back before the contents are compared, because the
    // test itself could not read the file either.
    if (::geteuid() != 0) {
        write_bytes(dir / "locked" / "card1.mcd", blank_card());
        ::chmod((dir / "locked" / "card1.mcd").c_str(), 0);
        memcard_init_slots((dir / "locked").c_str(), nullptr);
        EXPECT_EQ(memcard_is_present(0), 0u);
        ::chmod((dir / "locked" / "card1.mcd").c_str(), 0644);
        EXPECT_EQ(read_bytes(dir / "locked" / "card1.mcd"), blank_card());
    }
}

// A publish writes the whole file anew, so bytes after the card image must be carried along or
// they would be lost. Frame 1 starts at 1 * 128, hence the check of byte 128, and the 10 tail
// bytes must follow the image unchanged.
TEST_F(Memcard, ExtensionBytesSurviveAFrameWrite) {
    fs::create_directories(dir);
    const std::string tail = "0123456789";
    write_bytes(card(1), blank_card() + tail);
    memcard_init_slots(dir.c_str(), nullptr);
    ASSERT_EQ(memcard_is_present(0), 1u);
    uint8_t frame[128] = {0x51};
    ASSERT_EQ(memcard_write_sector(0, 1, frame), 0);
    memcard_flush(0);
    ASSERT_EQ(memcard_last_flush_result(0), 0);
    const std::string bytes = read_bytes(card(1));
    ASSERT_EQ(bytes.size(), MEMCARD_BYTES + 10);
    EXPECT_EQ(bytes.substr(MEMCARD_BYTES), tail);
    EXPECT_EQ(uint8_t(bytes[128]), 0x51);
}

TEST_F(Memcard, ExtensionCodecDecodesAndWritesTheTail) {
    // The codec is passed as plain function pointers, so the lambdas cannot capture, and what they
    // record has to be static. Statics outlive a run of the test, hence the explicit reset.
    static int loads;
    static std::string seen;
    loads = 0;
    seen.clear();
    auto load = [](int slot, const uint8_t*, const uint8_t* ext, uint32_t len) {
        // Slot 2's card passes through the same function; ignoring it keeps its tail from
        // replacing the one recorded for slot 1.
        if (slot != 0) return 0;
        ++loads;
        seen.assign(reinterpret_cast<const char*>(ext ? ext : reinterpret_cast<const uint8_t*>("")), len);
        return seen == "bad" ? -1 : 0;
    };
    // The return value is the length of the new tail: 3 bytes are copied and the file must then
    // end in exactly "MOD".
    auto save = [](int, const uint8_t*, uint8_t* out, uint32_t) {
        std::memcpy(out, "MOD", 3);
        return 3;
    };
    fs::create_directories(dir);
    write_bytes(card(1), blank_card() + "old");
    memcard_init_slots(dir.c_str(), nullptr);
    // A codec registered after loading has not decoded the card: no flush.
    memcard_set_extension_codec(load, save);
    uint8_t frame[128] = {1};
    memcard_write_sector(0, 2, frame);
    memcard_flush(0);
    // The result -2 means the save was refused, as opposed to -1 for a write that was tried and
    // failed. Here the tail in the file was never seen by the codec, so encoding a new one could
    // destroy data nobody had read.
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(read_bytes(card(1)).substr(MEMCARD_BYTES), "old");
    // Reloaded with the codec in place, the card decodes and saves its tail.
    memcard_set_extension_codec(nullptr, nullptr);
    memcard_set_extension_codec(load, save);
    memcard_init_slots(dir.c_str(), nullptr);
    EXPECT_EQ(seen, "old");
    memcard_write_sector(0, 2, frame);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(read_bytes(card(1)).substr(MEMCARD_BYTES), "MOD");
    // A tail the codec rejects is never overwritten.
    write_bytes(card(1), blank_card() + "bad");
    // The flush before this succeeded, so no frame is pending and rebinding has nothing to publish
    // over the file just planted. The loader returns -1 for this tail, and the save that follows
    // must be refused.
    memcard_init_slots(dir.c_str(), nullptr);
    memcard_write_sector(0, 2, frame);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(read_bytes(card(1)).substr(MEMCARD_BYTES), "bad");
}

// Follows frame 70, at byte 70 * 128 = 8960, through a good publish, a failed one and a retry. The
// retry needs no new frame write: the dirty flag left by the failure is enough for the next flush
// to publish the image.
TEST_F(Memcard, PublishReplacesTheFileAndFailsSafely) {
    memcard_init_slots(dir.c_str(), nullptr);
    struct stat before{};
    ASSERT_EQ(::stat(card(1).c_str(), &before), 0);
    uint8_t frame[128] = {9};
    memcard_write_sector(0, 70, frame);
    memcard_flush(0);
    struct stat after{};
    ASSERT_EQ(::stat(card(1).c_str(), &after), 0);
    // The old file still exists while its replacement is being written, so the two cannot share an
    // inode number. An unchanged number would mean the card had been overwritten in place, where
    // an interruption could leave half a card.
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file moved into place, never rewritten in place
    const std::string published = read_bytes(card(1));

    // A folder stands where the next publish writes its temporary file: it
    // fails, the card file keeps its last good contents, the image stays dirty.
    const fs::path blocker = card(1).string() + "." + std::to_string(::getpid()) + ".tmp";
    // The inner folder makes the blocker non-empty, so a plain remove of the temporary path cannot
    // clear it out of the way.
    fs::create_directories(blocker / "inner");
    frame[0] = 10;
    memcard_write_sector(0, 70, frame);
    testing::internal::CaptureStderr();
    memcard_flush(0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be saved to " + card(1).string() +
                                                          " (temporary write failed: Is a directory); will retry"),
              std::string::npos);
    EXPECT_EQ(memcard_last_flush_result(0), -1);
    EXPECT_EQ(card_dirty(0), 1);
    EXPECT_EQ(read_bytes(card(1)), published);
    fs::remove_all(blocker);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(uint8_t(read_bytes(card(1))[128 * 70]), 10);
    EXPECT_TRUE(leftovers().empty());
}

// A card the player made read-only is told once, at its load, that saves
// to it are lost; the saves that follow are lost without a word (no "will
// retry"), the file keeps its bytes, and one that reaches it once it may be
// written again is said.
TEST_F(Memcard, AReadOnlyCardTellsOneStoryFromItsLoadToItsSaves) {
    fs::create_directories(dir);
    write_bytes(card(1), blank_card());
    // Replacing a file by rename needs write permission on its folder, not on the file, so mode
    // 0444 alone would not stop a publish. The store has to check the mode itself to respect the
    // player's choice.
    fs::permissions(card(1), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    testing::internal::CaptureStderr();
    memcard_init_slots(dir.c_str(), nullptr);
    uint8_t frame[128] = {7};
    for (int save = 0; save < 3; ++save) {
        memcard_write_sector(0, 70, frame);
        memcard_flush(0);
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("memory card 1: " + card(1).string() +
                        " cannot be written (atomic replace failed: the file is read-only (mode 0444)); saves to it "
                        "are lost\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("will retry"), std::string::npos) << said;
    EXPECT_EQ(read_bytes(card(1)), blank_card());
    EXPECT_EQ(memcard_flush_refused(0), 1);
    fs::permissions(card(1), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    testing::internal::CaptureStderr();
    // Changing the mode does not announce anything by itself; the message and the cleared refusal
    // come with the next save that reaches the file.
    memcard_write_sector(0, 70, frame);
    memcard_flush(0);
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("memory card 1: " + card(1).string() + " can be written again; saves to it are kept from now on\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(uint8_t(read_bytes(card(1))[128 * 70]), 7);
    EXPECT_EQ(memcard_flush_refused(0), 0);
}

// A card that cannot be created says why.
TEST_F(Memcard, ACardThatCannotBeCreatedSaysWhy) {
    // A folder at the temporary path makes creating card 1 fail, and creating it also creates the
    // card folder above it. The name contains card1.mcd, so slot 2's temporary file is not blocked
    // and its card is still made.
    fs::create_directories(card(1).string() + "." + std::to_string(::getpid()) + ".tmp");
    testing::internal::CaptureStderr();
    memcard_init_slots(dir.c_str(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("memory card 1: cannot create " + card(1).string() +
                       " (temporary write failed: Is a directory); the slot stays empty"),
              std::string::npos)
        << err;
    EXPECT_EQ(memcard_is_present(0), 0u);
    EXPECT_EQ(memcard_is_present(1), 1u);
}

// Covers three rivals for one file: a lock held from outside, a second process, and the other slot
// of the same process. In each case the loser can still read the card and change its image, but
// its flush gives -2.
TEST_F(Memcard, ACardInUseByAnotherGameIsLoadedReadOnlyAndNeverOverwritten) {
    fs::create_directories(dir);
    write_bytes(card(1), blank_card());
    {
        ForeignLock other(card(1));
        ASSERT_TRUE(other.take());
        memcard_init_slots(dir.c_str(), nullptr);
        EXPECT_EQ(memcard_is_present(0), 1u);  // readable
        uint8_t frame[128] = {0x51};
        ASSERT_EQ(memcard_write_sector(0, 1, frame), 0);
        memcard_flush(0);
        EXPECT_EQ(memcard_last_flush_result(0), -2);
        EXPECT_EQ(read_bytes(card(1)), blank_card());
        ASSERT_EQ(memcard_write_sector(1, 1, frame), 0);
        memcard_flush(1);
        EXPECT_EQ(memcard_last_flush_result(1), 0);  // slot 2's own file is free
    }

    // Holding the cards ourselves, a second game started on the same folder
    // gets them read-only, also after our saves replaced the files.
    memcard_init_slots(dir.c_str(), nullptr);
    uint8_t frame[128] = {0x52};
    memcard_write_sector(0, 2, frame);
    memcard_flush(0);
    ASSERT_EQ(memcard_last_flush_result(0), 0);
    // The save above put a new file at this path, and a lock stays with the inode it was taken on.
    // The refusal here therefore shows that the store holds a lock on the replacement too, not
    // just on the file it first opened.
    EXPECT_FALSE(ForeignLock(card(1)).take());
    EXPECT_FALSE(ForeignLock(card(2)).take());
    // The child reports through its exit status, since a failed expectation in it would not reach
    // the parent's test results. It leaves with _exit so that it does not run the parent's exit
    // handlers or the remaining tests.
    const pid_t child = ::fork();
    if (child == 0) {
        memcard_init_slots(dir.c_str(), nullptr);
        uint8_t mine[128] = {0x53};
        memcard_write_sector(0, 2, mine);
        memcard_flush(0);
        ::_exit(memcard_is_present(0) == 1 && memcard_last_flush_result(0) == -2 ? 0 : 1);
    }
    EXPECT_EQ(psx_test::wait_exit(child), 0);
    EXPECT_EQ(uint8_t(read_bytes(card(1))[128 * 2]), 0x52);

    // The same file in both slots: the second slot cannot overwrite the first.
    const std::string one = card(1).string();
    // Each slot takes a path and a flag that enables it. Slot 0 is bound first and holds the file,
    // so slot 1 finds it in use and must be refused.
    const MemcardInitSpec same{one.c_str(), 1, one.c_str(), 1};
    memcard_init_slots(nullptr, &same);
    for (int slot = 0; slot < 2; ++slot) {
        ASSERT_EQ(memcard_write_sector(slot, 3, frame), 0);
        memcard_flush(slot);
    }
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(memcard_last_flush_result(1), -2);
}

// A rename onto the link's own path would replace the link with a regular file and leave the
// target stale, so the publish has to act on the target. The new file must also take over the old
// one's mode, here 0600, or a private card would become readable to others.
TEST_F(Memcard, ACardThatIsALinkStaysALinkAndKeepsItsMode) {
    fs::create_directories(dir / "store");
    write_bytes(dir / "store" / "mine.mcd", blank_card());
    ASSERT_EQ(::chmod((dir / "store" / "mine.mcd").c_str(), 0600), 0);
    fs::create_symlink("store/mine.mcd", card(1));
    memcard_init_slots(dir.c_str(), nullptr);
    uint8_t frame[128] = {0x51};
    memcard_write_sector(0, 1, frame);
    memcard_flush(0);
    ASSERT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_TRUE(fs::is_symlink(card(1)));
    EXPECT_EQ(fs::read_symlink(card(1)), fs::path("store/mine.mcd"));
    EXPECT_EQ(uint8_t(read_bytes(dir / "store" / "mine.mcd")[128]), 0x51);
    struct stat st{};
    ASSERT_EQ(::stat((dir / "store" / "mine.mcd").c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode and leaves the permission bits for the
    // comparison.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(leftovers().empty());

    // A dangling link names the card to create.
    memcard_init_slots(nullptr, nullptr);
    // The link is relative, so it resolves from the folder that holds it, and the store folder
    // already exists there. Loading must create the missing target and leave the link alone.
    fs::remove(card(2));
    fs::create_symlink("store/second.mcd", card(2));
    memcard_init_slots(dir.c_str(), nullptr);
    EXPECT_TRUE(fs::is_symlink(card(2)));
    EXPECT_EQ(read_bytes(dir / "store" / "second.mcd"), blank_card());
}

TEST_F(Memcard, LongCardPathsWorkOrAreRefusedNeverCut) {
    // Deeper than the old 511-byte limit: both cards get their own file.
    fs::path deep = dir;
    while (deep.string().size() < 700) deep /= std::string(100, 'd');
    // Each added folder name is 100 characters, below the usual 255-byte limit for one name, so
    // just the total length is being tested. Both cards are checked because paths cut to the same
    // prefix would make the slots share a file.
    memcard_init_slots(deep.c_str(), nullptr);
    ASSERT_EQ(memcard_is_present(0), 1u);
    ASSERT_EQ(memcard_is_present(1), 1u);
    uint8_t frame[128] = {0x51};
    memcard_write_sector(0, 1, frame);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(uint8_t(read_bytes(deep / "card1.mcd")[128]), 0x51);
    EXPECT_EQ(read_bytes(deep / "card2.mcd"), blank_card());

    // Longer than any path the system takes: refused, nothing written.
    std::string huge = dir.string();
    while (huge.size() < MEMCARD_PATH_MAX + 10) huge += "/" + std::string(200, 'h');
    huge += "/a.mcd";
    const MemcardInitSpec spec{huge.c_str(), 1, nullptr, 0};
    testing::internal::CaptureStderr();
    memcard_init_slots(nullptr, &spec);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0u);
    EXPECT_NE(err.find("the path is too long"), std::string::npos) << err;
    // The slot must report an empty path, not a shortened one, since a cut path could name some
    // other file.
    const char* bound = nullptr;
    memcard_debug_info(0, &bound, nullptr, nullptr, nullptr);
    EXPECT_STREQ(bound, "");
}

TEST_F(Memcard, TemporariesOfAnInterruptedSaveAreRemovedWhenTheCardLoads) {
    fs::create_directories(dir);
    write_bytes(card(1), blank_card());
    // The first two names have digits between the card's name and .tmp, the shape a save uses with
    // its process id. The other two differ in that part or in the ending and must be kept.
    for (const char* name : {"card1.mcd.4242.tmp", "card1.mcd.7.tmp", "card1.mcd.notes.tmp", "card1.mcd.bak"})
        write_bytes(dir / name, "x");
    {
        // Not while another game holds the card: its save may be under way.
        ForeignLock other(card(1));
        ASSERT_TRUE(other.take());
        memcard_init_slots(dir.c_str(), nullptr);
        EXPECT_TRUE(fs::exists(dir / "card1.mcd.4242.tmp"));
    }
    memcard_init_slots(dir.c_str(), nullptr);
    EXPECT_FALSE(fs::exists(dir / "card1.mcd.4242.tmp"));
    EXPECT_FALSE(fs::exists(dir / "card1.mcd.7.tmp"));
    EXPECT_TRUE(fs::exists(dir / "card1.mcd.notes.tmp"));  // not ours
    EXPECT_TRUE(fs::exists(dir / "card1.mcd.bak"));
    EXPECT_EQ(read_bytes(card(1)), blank_card());
}

// An ordinary open of a FIFO for reading waits until someone opens the other end for writing, so
// treating the path as a plain file could hang the game while its cards load.
TEST_F(Memcard, AFifoInPlaceOfACardIsRefusedWithoutBlocking) {
    fs::create_directories(dir);
    psx_test::FifoFeeder fifo(card(1), blank_card());
    ASSERT_TRUE(fifo.made());
    memcard_init_slots(dir.c_str(), nullptr);
    EXPECT_FALSE(fifo.opened());
    EXPECT_EQ(memcard_is_present(0), 0u);
    EXPECT_EQ(fs::status(card(1)).type(), fs::file_type::fifo);  // never replaced
}

// The summary is read from a path, so the frames must be flushed before they can count. Directory
// frame 3 describes the third block, which is block_used[2]. Its first byte 0x51 marks the block
// used, while 0xA1 in frame 4 does not, so the total is 1. A missing file is a valid answer (0
// with present at 0); a null result pointer is an error.
TEST_F(Memcard, Summary) {
    memcard_init_slots(dir.c_str(), nullptr);
    MemcardSummary s;
    ASSERT_EQ(memcard_summary_path(card(1).c_str(), &s), 0);
    EXPECT_EQ(s.present, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_blocks, 0);
    EXPECT_EQ(s.total_blocks, 15);
    EXPECT_EQ(s.size, int64_t(MEMCARD_BYTES));
    uint8_t frame[128] = {0x51};
    memcard_write_sector(0, 3, frame);
    frame[0] = 0xA1;
    memcard_write_sector(0, 4, frame);
    memcard_flush(0);
    ASSERT_EQ(memcard_summary_path(card(1).c_str(), &s), 0);
    EXPECT_EQ(s.used_blocks, 1);
    EXPECT_EQ(s.block_used[2], 1);
    EXPECT_EQ(memcard_summary_path((dir / "none.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.present, 0);
    EXPECT_EQ(memcard_summary_path("x", nullptr), -1);
    static_assert(sizeof(MemcardSummary) == 48, "summary record is 48 bytes");
}

// The card protocol through the serial port.
class CardProtocol : public Memcard {
protected:
    // The base SetUp resets the devices and has to run first; binding then creates two blank
    // cards, so each protocol test starts with a card in both slots.
    void SetUp() override {
        Memcard::SetUp();
        memcard_init_slots(dir.c_str(), nullptr);
    }
    // Builds 140 bytes: 10 for the command, frame number and the card's answers, 128 to clock the
    // data out, and 2 for checksum and end status. In the replies, data therefore lies at 10 to
    // 137, the checksum at 138 and the end status at 139.
    static std::vector<uint8_t> read_cmd(uint16_t frame) {
        std::vector<uint8_t> bytes = {0x81, 0x52, 0, 0, uint8_t(frame >> 8), uint8_t(frame), 0, 0, 0, 0};
        bytes.insert(bytes.end(), 128 + 2, 0);
        return bytes;
    }
    // Builds 138 bytes, with a checksum that is the XOR of both frame-number bytes and the data.
    // For frame 300 (0x012C) with 0x42 as its sole nonzero byte it is 0x01 ^ 0x2C ^ 0x42 = 0x6F. A
    // nonzero checksum_delta spoils it on purpose.
    static std::vector<uint8_t> write_cmd(uint16_t frame, const uint8_t* data, int checksum_delta = 0) {
        const uint8_t msb = uint8_t(frame >> 8), lsb = uint8_t(frame);
        std::vector<uint8_t> bytes = {0x81, 0x57, 0, 0, msb, lsb};
        uint8_t chk = msb ^ lsb;
        for (int i = 0; i < 128; ++i) {
            bytes.push_back(data[i]);
            chk ^= data[i];
        }
        bytes.push_back(uint8_t(chk + checksum_delta));
        bytes.insert(bytes.end(), {0, 0, 0});
        return bytes;
    }
};

TEST_F(CardProtocol, ReadBlankFrameZero) {
    auto x = transaction(read_cmd(0));
    auto r = replies(x);
    ASSERT_EQ(r.size(), 140u);
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 10),
              (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00}));
    EXPECT_EQ(r[10], 0x4D);
    EXPECT_EQ(r[11], 0x43);
    EXPECT_EQ(r[10 + 127], 0x0E);
    // The checksum covers the frame number and the data: 0 ^ 0 ^ 0x4D ^ 0x43 ^ 0x0E = 0.
    EXPECT_EQ(r[138], 0x00);  // checksum
    EXPECT_EQ(r[139], 0x47);
    // The card acknowledges a byte to ask for the next one, so the last byte of a command gets no
    // acknowledge.
    EXPECT_FALSE(x[139].ack);
    EXPECT_TRUE(x[138].ack);
}

TEST_F(CardProtocol, IdentifyAndFlag) {
    auto id = replies(transaction({0x81, 0x53, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(id, (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    uint8_t data[128] = {};
    // A write clears FLAG's 0x08, which a freshly inserted card shows; the second identify must
    // see 0x00.
    transaction(write_cmd(100, data));
    auto again = replies(transaction({0x81, 0x53, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(again[1], 0x00);
}

// The end status is the publish's outcome: "G" once the frame is in the card
// file, "N" when the file could not be written (the frame stays in the image
// and the next write publishes it too).
TEST_F(CardProtocol, WriteIsPublishedBeforeTheGameHearsGood) {
    uint8_t data[128];
    for (int i = 0; i < 128; ++i) data[i] = uint8_t(0x80 + i);
    struct Watched {
        std::vector<Exchange> bytes;
        std::string file;  // the card file as it stands before the end status is read
    };
    // Sends the command by hand because the file must be looked at between the last two bytes,
    // while the port is still selected. Reading it after the whole transaction could not show that
    // the publish came before the end status.
    auto write_watching_the_file = [&](uint16_t frame, const uint8_t* d) {
        const std::vector<uint8_t> cmd = write_cmd(frame, d);
        Watched w;
        sio_write(kSioCtrl, 0x1003);
        for (size_t i = 0; i + 1 < cmd.size(); ++i) w.bytes.push_back(exchange(cmd[i], 0x1003));
        w.file = read_bytes(card(1));
        w.bytes.push_back(exchange(cmd.back(), 0x1003));
        sio_write(kSioCtrl, 0);
        return w;
    };
    const Watched w = write_watching_the_file(0x123, data);
    const auto r = replies(w.bytes);
    EXPECT_EQ(r[6], 0x23);  // the LSB echoed after data byte 0
    EXPECT_EQ(r.back(), 0x47);
    EXPECT_EQ(w.file.substr(0x123 * 128, 128), std::string(reinterpret_cast<char*>(data), 128));
    EXPECT_EQ(card_dirty(0), 0);
    auto back = replies(transaction(read_cmd(0x123)));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 10, back.begin() + 138), std::vector<uint8_t>(data, data + 128));

    // A folder where the publish writes its temporary file: the write fails.
    const fs::path blocker = card(1).string() + "." + std::to_string(::getpid()) + ".tmp";
    fs::create_directories(blocker / "inner");
    data[0] = 0x11;
    testing::internal::CaptureStderr();
    const Watched failed = write_watching_the_file(0x124, data);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(replies(failed.bytes).back(), 0x4E);
    EXPECT_EQ(failed.file, w.file);
    EXPECT_EQ(card_dirty(0), 1);
    fs::remove_all(blocker);
    data[0] = 0x22;
    EXPECT_EQ(replies(transaction(write_cmd(0x125, data))).back(), 0x47);
    const std::string after = read_bytes(card(1));
    // Frame 0x124 was answered with 0x4E but stayed in the image, so the publish for 0x125 carries
    // both frames.
    EXPECT_EQ(uint8_t(after[0x124 * 128]), 0x11);
    EXPECT_EQ(uint8_t(after[0x125 * 128]), 0x22);
}

TEST_F(CardProtocol, ShutdownFlushPublishesPendingFrames) {
    uint8_t data[128] = {0x42};
    transaction(write_cmd(300, data));
    memcard_flush_all();
    EXPECT_EQ(uint8_t(read_bytes(card(1))[300 * 128]), 0x42);
}

TEST_F(CardProtocol, BadChecksumIsRejected) {
    uint8_t data[128] = {0x11};
    // For frame 50 (0x32) the right checksum is 0x32 ^ 0x11 = 0x23, and the command sends 0x24.
    // The frame must still hold the blank card's 0x00 afterwards.
    auto w = replies(transaction(write_cmd(50, data, 1)));
    EXPECT_EQ(w.back(), 0x4E);
    uint8_t frame[128];
    memcard_read_sector(0, 50, frame);
    EXPECT_EQ(frame[0], 0x00);
    EXPECT_EQ(replies(transaction({0x81, 0x53, 0, 0, 0, 0, 0, 0}))[1], 0x00);  // FLAG still cleared
}

TEST_F(CardProtocol, RefusedCardAnswersWriteError) {
    fs::remove(card(1));
    write_bytes(card(1), blank_card() + std::string(MEMCARD_BYTES + 1, 'e'));
    const std::string bytes = read_bytes(card(1));
    memcard_init_slots(dir.c_str(), nullptr);
    uint8_t data[128] = {};
    // The checksum is right and the frame is in range, so the error status comes from the refused
    // publish alone.
    EXPECT_EQ(replies(transaction(write_cmd(7, data))).back(), 0x4E);
    memcard_flush_all();
    EXPECT_EQ(read_bytes(card(1)), bytes);
}

TEST_F(CardProtocol, ACardInUseByAnotherGameAnswersWriteError) {
    // SetUp has already bound the cards and holds their locks; without unbinding first, the
    // foreign lock could not be taken.
    memcard_init_slots(nullptr, nullptr);
    ForeignLock other(card(1));
    ASSERT_TRUE(other.take());
    memcard_init_slots(dir.c_str(), nullptr);
    const std::string bytes = read_bytes(card(1));
    uint8_t data[128] = {0x51};
    EXPECT_EQ(replies(transaction(write_cmd(7, data))).back(), 0x4E);
    memcard_flush_all();
    EXPECT_EQ(read_bytes(card(1)), bytes);
}

TEST_F(CardProtocol, OutOfRangeFrame) {
    // 0x400 is 1024, one past the last frame. Both commands end in 0xFF, distinct from the good
    // (0x47) and error (0x4E) statuses.
    auto r = replies(transaction(read_cmd(0x400)));
    EXPECT_EQ(r[10], 0xFF);
    EXPECT_EQ(r.back(), 0xFF);
    uint8_t data[128] = {};
    EXPECT_EQ(replies(transaction(write_cmd(0x400, data))).back(), 0xFF);
}

TEST_F(CardProtocol, EmptySlotTwo) {
    // A null path with the flag set keeps the folder's default card for slot 1; the zero flag
    // leaves slot 2 empty. No device answers there, so the reply is 0xFF without an acknowledge.
    const MemcardInitSpec slot_one_only{nullptr, 1, nullptr, 0};
    memcard_init_slots(dir.c_str(), &slot_one_only);
    auto x = transaction({0x81, 0x53}, 1);
    EXPECT_EQ(x[0].reply, 0xFF);
    EXPECT_FALSE(x[0].ack);
}

TEST_F(CardProtocol, TransactionOpenWithholdsPresent) {
    sio_write(kSioCtrl, 0x1003);
    exchange(0x81, 0x1003);
    exchange(0x52, 0x1003);
    EXPECT_EQ(sio_card_protocol_active(), 1);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // The hold on presenting is limited in time: with the transaction left open and no more bytes
    // sent, it must lapse, so a stalled transfer cannot freeze the picture.
    run_cycles(5644800);
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    sio_write(kSioCtrl, 0x0040);  // reset aborts
    EXPECT_EQ(sio_card_protocol_active(), 0);
    EXPECT_EQ(sio_get_mc_abort_count(), 1u);
}

}  // namespace
