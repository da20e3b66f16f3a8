#include "tic/ticjournal.h"

#include <string>
#include <vector>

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
  TicProgress r;
  r.step = TicStep::kReplaced;
  r.key = "A.TIC 10 5";
  r.area = 3;
  r.index = 7;
  r.incoming = "/in/odd name\r";
  ASSERT_TRUE(WriteTicJournal(r));
  TicProgress got = ReadTicJournal();
  EXPECT_EQ(TicStep::kReplaced, got.step);
  EXPECT_EQ(r.key, got.key);
  EXPECT_EQ(3, got.area);
  EXPECT_EQ(7, got.index);
  EXPECT_EQ(r.incoming, got.incoming);

  TicProgress p;
  p.step = TicStep::kPlaced;
  p.key = "B.TIC 1 1";
  p.moved = MovedFile{"/in/B.TIC", "/in/" + std::string(3000, 'b'), "/a/M+000001.M00", "/a/" + std::string(3000, 'B')};
  ASSERT_TRUE(WriteTicJournal(p));
  got = ReadTicJournal();
  EXPECT_EQ(TicStep::kPlaced, got.step);
  EXPECT_EQ(p.moved.destination, got.moved.destination);
  ASSERT_TRUE(WriteTicJournal(r));
  EXPECT_EQ(TicStep::kReplaced, ReadTicJournal().step);

  ASSERT_TRUE(EndTicJournal());
  EXPECT_TRUE(Exists("MOSSFERN.JNL"));  // work is left in it
  ASSERT_TRUE(DropTicJournal());
  EXPECT_EQ(TicStep::kNone, ReadTicJournal().step);
  EXPECT_TRUE(Exists("MOSSFERN.JNL"));  // kept for the run's next TIC
  ASSERT_TRUE(EndTicJournal());
  EXPECT_FALSE(Exists("MOSSFERN.JNL"));
  EXPECT_TRUE(DropTicJournal());  // none: nothing to do
  EXPECT_FALSE(Exists("MOSSFERN.JNL"));
}

}  // namespace
}  // namespace mr
