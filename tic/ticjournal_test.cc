#include "tic/ticjournal.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "common/records.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// The bytes a file holds after `slot` is written at `at` over `bytes`.
std::string Put(std::string bytes, const std::string& slot, size_t at) {
  if (at == std::string::npos) return slot;
  if (bytes.size() < at + slot.size()) bytes.resize(at + slot.size(), '\0');
  bytes.replace(at, slot.size(), slot);
  return bytes;
}

// States written in turn: each is read back, and the one before it stays
// readable in the other slot, so a write torn anywhere (a crash) leaves
// the journal as it was.
TEST(TicJournalSlots, EachStateReplacesTheLastAndATornOneLeavesIt) {
  const std::vector<std::string> states = {
      "placed A.TIC 10 5\nMOVED a\tb\tc\td\n", "entry A.TIC 10 5\n" + std::string(2000, 'h') + "\n",
      "entered A.TIC 10 5 1 0\n", "replaced A.TIC 10 5 1 0 /in/a.zip\n", "", "placed B.TIC 1 1\nMOVED e\tf\tg\th\n"};
  std::string file;
  std::string before;
  for (const std::string& text : states) {
    size_t at = 0;
    const std::string slot = JournalSlot(file, text, &at);
    ASSERT_FALSE(slot.empty());
    ASSERT_NE(std::string::npos, at);
    for (size_t cut : {size_t{0}, size_t{3}, slot.size() / 2, slot.size() - 1}) {
      const std::string torn = Put(file, slot.substr(0, cut) + std::string(slot.size() - cut, 'x'), at);
      EXPECT_EQ(before, JournalText(torn)) << "cut at " << cut << " of " << text;
    }
    file = Put(file, slot, at);
    EXPECT_EQ(text, JournalText(file));
    before = text;
  }
}

// The older form, a plain text, is read as it is and is replaced whole, never
// written over in part; a text too long for a slot is written whole too.
TEST(TicJournalSlots, PlainTextAndLongTexts) {
  const std::string plain = "entered A.TIC 10 5 1 0\n";
  EXPECT_EQ(plain, JournalText(plain));
  size_t at = 0;
  const std::string slot = JournalSlot(plain, "replaced A.TIC 10 5 1 0\n", &at);
  EXPECT_EQ(std::string::npos, at);
  EXPECT_EQ("replaced A.TIC 10 5 1 0\n", JournalText(slot));
  EXPECT_EQ("", JournalSlot("", std::string(5000, 'p'), &at));
  // A header that claims more than its slot, or a CRC that does not match,
  // is no journal.
  std::string bad = JournalSlot("", "entered A.TIC 10 5 1 0\n", &at);
  bad[bad.find('\n') - 1] ^= 1;
  EXPECT_EQ("", JournalText(bad));
  EXPECT_EQ("", JournalText("MRJ1 1 999999 00000000\nentered\n"));
}

class TicJournalTest : public ScratchTest {};

// Through the file: every step comes back as written, a path that ends in a
// CR keeps it, a MOVED line too long for a slot goes whole and the next
// state goes back to the slots; an empty journal is none, and at the end of
// the run the file goes unless work is left in it.
TEST_F(TicJournalTest, StepsRoundTripThroughTheFile) {
  TicJournal journal;
  const std::string key = "A.TIC 10 5", incoming = "/in/odd name\r";
  ASSERT_TRUE(journal.Replaced(key, 3, 7, incoming, FileIdentity()));
  TicProgress got = ReadTicJournal();
  EXPECT_EQ(TicStep::kReplaced, got.step);
  EXPECT_EQ(key, got.key);
  EXPECT_EQ(3, got.area);
  EXPECT_EQ(7, got.index);
  EXPECT_EQ(incoming, got.incoming);

  const MovedFile moved{"/in/B.TIC", "/in/" + std::string(3000, 'b'), "/a/M+000001.M00", "/a/" + std::string(3000, 'B')};
  ASSERT_TRUE(journal.Placing("B.TIC 1 1", moved));
  EXPECT_EQ(TicStep::kPlaced, journal.step());
  got = ReadTicJournal();
  EXPECT_EQ(TicStep::kPlaced, got.step);
  EXPECT_EQ(moved.destination, got.moved.destination);
  ASSERT_TRUE(journal.Replaced(key, 3, 7, incoming, FileIdentity()));
  EXPECT_EQ(TicStep::kReplaced, ReadTicJournal().step);

  ASSERT_TRUE(journal.End());
  EXPECT_TRUE(Exists("MOSSFERN.JNL"));  // work is left in it
  TicJournal next;
  EXPECT_EQ(TicStep::kReplaced, next.Recover(false).step);
  ASSERT_TRUE(next.Clear());
  EXPECT_EQ(TicStep::kNone, ReadTicJournal().step);
  EXPECT_TRUE(Exists("MOSSFERN.JNL"));  // kept for the run's next TIC
  ASSERT_TRUE(next.End());
  EXPECT_FALSE(Exists("MOSSFERN.JNL"));
  EXPECT_TRUE(next.Clear());  // none: nothing to do
  EXPECT_FALSE(Exists("MOSSFERN.JNL"));
}

// A write that fails leaves the journal in the state it was: the file, and
// what the run knows of it.
TEST_F(TicJournalTest, AFailedWriteLeavesTheStateItWas) {
  TicJournal journal;
  ASSERT_TRUE(journal.Entered("A.TIC 10 5", 3, 7));
  ASSERT_TRUE(journal.End());
  TicJournal next;
  ASSERT_EQ(TicStep::kEntered, next.Recover(false).step);
  PendingEntry e;
  e.key = "A.TIC 10 5";
  e.idx.assign(FILESIDXrecord::kSize, 'i');
  e.hdr.assign(FILESHDRrecord::kSize, 'h');
  for (int i = 0; i < 3; ++i) e.paths[i] = "FDB\\FDB3." + std::to_string(i);
  env_.fail_op = Op::kWrite;
  env_.fail_at = 1;
  env_.fail_errno = ENOSPC;
  EXPECT_FALSE(next.Entering(e, nullptr));
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_EQ(TicStep::kEntered, next.step());
  EXPECT_EQ(TicStep::kEntered, ReadTicJournal().step);
  next.End();
}

// Every state carries names with any byte a Linux name can hold: blanks,
// tabs, line ends, "%", CP437 and UTF-8 bytes come back as they went.
class JournalNamesTest : public ScratchTest {};

TEST_F(JournalNamesTest, AnyByteOfANameComesBack) {
  TicJournal journal;
  for (const std::string& name : {std::string("PLAIN.ZIP"), std::string("A B.ZIP"), std::string("TAB\tX.ZIP"),
                                 std::string("LF\nX.ZIP"), std::string("CR\rX.ZIP"), std::string("%41%.ZIP"),
                                 std::string("\x80\xfe\xc3\xa9.ZIP"), std::string(" lead")}) {
    FindEntry tic;
    tic.name = name + ".TIC";
    tic.size = 10;
    tic.mtime_ns = 5;
    const std::string key = TicKey(tic);
    EXPECT_EQ(std::string::npos, key.find_first_of("\t\r\n")) << name;
    EXPECT_EQ(2, std::count(key.begin(), key.end(), ' ')) << name;
    const std::string incoming = "IN\\" + name;
    FileIdentity id;
    id.device = 1;
    id.inode = 2;
    id.size = 3;
    id.mtime_ns = 4;
    ASSERT_TRUE(journal.Replaced(key, 3, 7, incoming, id)) << name;
    TicProgress back = ReadTicJournal();
    EXPECT_EQ(TicStep::kReplaced, back.step) << name;
    EXPECT_EQ(key, back.key) << name;
    EXPECT_EQ(incoming, back.incoming) << name;
    EXPECT_TRUE(back.incoming_id.set() && back.incoming_id.inode == 2 && back.incoming_id.mtime_ns == 4) << name;
    const MovedFile m{"IN\\" + name + ".TIC", "IN\\" + name, "AREA\\M+000001.M00", "AREA\\" + name};
    ASSERT_TRUE(journal.Placing(key, m)) << name;
    back = ReadTicJournal();
    EXPECT_EQ(TicStep::kPlaced, back.step) << name;
    EXPECT_EQ(m.incoming, back.moved.incoming) << name;
    EXPECT_EQ(m.destination, back.moved.destination) << name;
    EXPECT_EQ(m.tic, back.moved.tic) << name;
    PendingEntry e;
    e.key = key;
    for (int i = 0; i < 3; ++i) {
      e.paths[i] = "FDB\\" + name + std::to_string(i);
      e.lengths[i] = i * 10;
    }
    e.idx.assign(FILESIDXrecord::kSize, 'i');
    e.hdr.assign(FILESHDRrecord::kSize, 'h');
    ASSERT_TRUE(journal.Entering(e, &m)) << name;
    back = ReadTicJournal();
    EXPECT_EQ(TicStep::kEntry, back.step) << name;
    EXPECT_EQ(key, back.key) << name;
    EXPECT_EQ(m.temp, back.moved.temp) << name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.paths[i], back.entry.paths[i]) << name;
    ASSERT_TRUE(journal.Clear());
    EXPECT_EQ(TicStep::kNone, ReadTicJournal().step);
  }
  journal.End();
}

// A journal an older version wrote (names as they stood) still reads.
TEST_F(JournalNamesTest, AnOlderJournalStillReads) {
  WriteFile(kFdbJournal, "replaced A.TIC 10 5 1 0 IN\\A%41.ZIP\n");
  const TicProgress p = ReadTicJournal();
  EXPECT_EQ(TicStep::kReplaced, p.step);
  EXPECT_EQ("IN\\A%41.ZIP", p.incoming);
  EXPECT_FALSE(p.incoming_id.set());
}

}  // namespace
}  // namespace mr
