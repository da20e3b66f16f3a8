/*
 * Checks the CRC and the names on fixed values, then drives JamBase through append, read, rewrite,
 * delete, a held lock and a killed append on scratch files. Note builds the messages, and
 * DecodeJam from the test helpers reads the files apart from JamBase::Read, so that a mistake
 * shared by the module's encoder and decoder can still show.
 */
#include "jam/jambase.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/jamdecode.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// MSGID and date are the same for each message, so the tests can expect fixed values.
JamMessage Note(const std::string& to, const std::string& subject, const std::string& text) {
  JamMessage m;
  m.attribute = kJamLocal | kJamTypeEcho;
  m.date_written = 1798200000;
  m.Add(kJamSenderName, "Sysop");
  m.Add(kJamReceiverName, to);
  m.Add(kJamSubject, subject);
  m.Add(kJamOAddress, "2:5020/2");
  m.Add(kJamMsgId, "2:5020/2 6a1b2c3d");
  m.Add(kJamFtsKludge, "CHRS: CP437 2");
  m.text = text;
  return m;
}

class JamTest : public ScratchTest {};

TEST(JamCrc, OfTheFormatsOwnExamples) {
  // Digits are not touched by the lowering. The usual CRC-32 of this string is CBF43926 and its
  // complement 340BC6D9, which shows that the final inversion is left out.
  EXPECT_EQ(0x340BC6D9u, JamCrc("123456789"));
  EXPECT_EQ(0x538F04C3u, JamCrc("FileFix"));
  EXPECT_EQ(JamCrc("filefix"), JamCrc("FILEFIX")) << "A-Z lowered";
  EXPECT_EQ(0xFFFFFFFFu, JamCrc(""));
  EXPECT_EQ("LOCAL PRIVATE TYPENET", JamAttributeNames(kJamLocal | kJamPrivate | kJamTypeNet));
  EXPECT_EQ("", JamAttributeNames(0));
}

// A new base and two messages, every field as the format lays it out; read
// back by the module too; a header changed in place; a deletion.
TEST_F(JamTest, AppendsReadsRewritesAndDeletes) {
  MakeDirs("MSG");
  // The base is named with a backslash while its files are looked for under MSG/ECHO, so the path
  // mapping is tried as well.
  JamBase base("MSG\\ECHO");
  EXPECT_FALSE(base.Exists());
  JamMessage a = Note("All", "New files", "Line one\rLine two\r");
  std::string why;
  ASSERT_TRUE(base.Append(&a, 5, &why)) << why;
  // With empty text Append skips the write to .JDT, and the length expected below is 0.
  JamMessage b = Note("Joe User", "Second", "");
  ASSERT_TRUE(base.Append(&b, 5, &why)) << why;
  EXPECT_EQ(1u, a.number);
  EXPECT_EQ(2u, b.number);
  EXPECT_FALSE(Exists(kJamJournal));
  EXPECT_TRUE(Exists("MSG/ECHO.jlr"));
  JamDecoded d;
  ASSERT_EQ("", DecodeJam("MSG/ECHO", &d));
  EXPECT_EQ(2u, d.mod);
  EXPECT_EQ(2u, d.active);
  EXPECT_EQ(1u, d.base_num);
  ASSERT_EQ(2u, d.msgs.size());
  const JamDecoded::Msg& m = d.msgs[0];
  EXPECT_EQ(1024u, m.offset);
  EXPECT_EQ(1u, m.number);
  EXPECT_EQ(kJamLocal | kJamTypeEcho, m.attribute);
  EXPECT_EQ(JamCrc("all"), m.to_crc);
  EXPECT_EQ(JamCrc("2:5020/2 6a1b2c3d"), m.msgid_crc);
  EXPECT_EQ("Line one\rLine two\r", m.text);
  EXPECT_EQ(0u, m.txt_offset);
  EXPECT_EQ("Sysop", MsgField(m, 2));
  EXPECT_EQ("All", MsgField(m, 3));
  EXPECT_EQ("New files", MsgField(m, 6));
  EXPECT_EQ("CHRS: CP437 2", MsgField(m, 2000));
  // The first message's six subfields take 48 bytes of heads and 55 of data, 103 in all, so the
  // second header starts at 1024 + 76 + 103 = 1203.
  EXPECT_EQ(d.msgs[0].offset + 76 + d.msgs[0].subfield_len, d.msgs[1].offset) << "headers one after the other";
  EXPECT_EQ(0u, d.msgs[1].txt_len);
  EXPECT_EQ(ReadFile("MSG/ECHO.jhr").size(), d.header_end);

  JamBaseHeader h;
  std::vector<JamMessage> read;
  ASSERT_TRUE(base.Read(&h, &read, true, &why)) << why;
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ("Joe User", read[1].Field(kJamReceiverName));
  EXPECT_EQ("Line one\rLine two\r", read[0].text);

  // Read, with its date: the 76 bytes in place, the subfields as they were.
  read[1].attribute |= kJamRead;
  read[1].date_received = 1798300000;
  ASSERT_TRUE(base.Rewrite(read[1], 5, &why)) << why;
  ASSERT_TRUE(base.Delete(read[0], 5, &why)) << why;
  JamDecoded after;
  ASSERT_EQ("", DecodeJam("MSG/ECHO", &after));
  // Two appends, one rewrite and one delete make 4. The deleted message keeps its index record and
  // can still be looked at below, but ActiveMsgs falls to 1.
  EXPECT_EQ(4u, after.mod);
  EXPECT_EQ(1u, after.active);
  EXPECT_EQ(kJamLocal | kJamTypeEcho | kJamRead, after.msgs[1].attribute);
  EXPECT_EQ(1798300000u, after.msgs[1].date_received);
  EXPECT_EQ(d.msgs[1].fields, after.msgs[1].fields);
  EXPECT_TRUE(after.msgs[0].attribute & kJamDeleted);
}

// Another program holding the lock on byte 0 of .JHR: the append waits,
// then gives up whole.
TEST_F(JamTest, AHeldLockMakesTheAppendWaitAndGiveUpWhole) {
  MakeDirs("MSG");
  JamBase base("MSG/ECHO");
  JamMessage a = Note("All", "first", "x\r");
  std::string why;
  ASSERT_TRUE(base.Append(&a, 5, &why)) << why;
  const std::string before = ReadFile("MSG/ECHO.jhr") + ReadFile("MSG/ECHO.jdx") + ReadFile("MSG/ECHO.jdt");
  // The holder has to be another process, since POSIX locks of one process do not conflict with
  // each other.
  const pid_t holder = HoldByteLock("MSG/ECHO.jhr");
  ASSERT_GT(holder, 0);
  JamMessage b = Note("All", "second", "y\r");
  const int64_t start = env().MonotonicMs();
  EXPECT_FALSE(base.Append(&b, 1, &why));
  EXPECT_GE(env().MonotonicMs() - start, 900) << "it waited";
  EXPECT_NE(std::string::npos, why.find("is locked by another program")) << why;
  EXPECT_EQ(before, ReadFile("MSG/ECHO.jhr") + ReadFile("MSG/ECHO.jdx") + ReadFile("MSG/ECHO.jdt"));
  kill(holder, SIGKILL);
  // The holder must be gone before the second try, as its lock ends with it.
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(base.Append(&b, 1, &why)) << why;
}

// An append killed at every call that may change the disk, then the next
// run's recovery: the base reads as before (one message) or after (two),
// its header counts what its index reaches, and no tail is left.
TEST_F(JamTest, AnAppendKilledAtEveryCallIsFinishedOrTakenBack) {
  UseTree();
  // The four functions are, in order, a fresh base with one message, the append to be killed, the
  // next run's recovery, and the check, which returns "" when all is well.
  int points = KillAtEveryCall(
      &env_, [&] {
        if (system(("rm -rf '" + dir_ + "'/MSG '" + dir_ + "'/MOSSJAM.JNL").c_str()) != 0) {
        }
        MakeDirs("MSG");
        JamBase base("MSG/ECHO");
        JamMessage a = Note("All", "first", "one\r");
        std::string why;
        ASSERT_TRUE(base.Append(&a, 5, &why)) << why;
      },
      [] {
        JamBase base("MSG/ECHO");
        JamMessage b = Note("All", "second", "two\rlines\r");
        std::string why;
        base.Append(&b, 5, &why);
      },
      [] {
        std::string what;
        if (!RecoverJamAppend(5, &what)) _exit(3);
      },
      []() -> std::string {
        JamDecoded d;
        const std::string e = DecodeJam("MSG/ECHO", &d);
        if (!e.empty()) return e;
        if (d.msgs.size() != 1 && d.msgs.size() != 2) return std::to_string(d.msgs.size()) + " messages";
        // The three counts agree in both outcomes: 1 when the second append was taken back, 2 when
        // it was finished.
        if (d.active != d.msgs.size() || d.mod != d.msgs.size())
          return "the header counts " + std::to_string(d.active) + " (ModCounter " + std::to_string(d.mod) + ") of " +
                 std::to_string(d.msgs.size());
        if (ReadFile("MSG/ECHO.jhr").size() != d.header_end) return "a header tail no index record reaches";
        if (ReadFile("MSG/ECHO.jdt").size() != d.text_end) return "a text tail no message reaches";
        if (Exists(kJamJournal)) return "MOSSJAM.JNL is left";
        return "";
      });
  // Keeps the test from passing merely because the append was hardly ever interrupted.
  EXPECT_GT(points, 3);
  printf("[ kill table ] JAM append: %d kill points\n", points);
}

}  // namespace
}  // namespace mr
