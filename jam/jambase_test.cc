#include "jam/jambase.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/testutil.h"

namespace mr {
namespace {

// The test's own reading of a base, from the tables of the JAM format
// (not through the module): offsets spelled out.
uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

struct Decoded {
  uint32_t mod = 0, active = 0, base_num = 0;
  struct Msg {
    uint32_t to_crc = 0, offset = 0, number = 0, attribute = 0, txt_offset = 0, txt_len = 0, msgid_crc = 0,
             date_received = 0, subfield_len = 0;
    std::vector<std::pair<uint16_t, std::string>> fields;
    std::string text;
  };
  std::vector<Msg> msgs;
  size_t header_end = 0, text_end = 0;  // where the last message's header and text end
};

// Empty when the base reads whole; else what is wrong.
std::string Decode(const std::string& base, Decoded* d) {
  const std::string hdr = ReadFile(base + ".JHR"), idx = ReadFile(base + ".JDX"), txt = ReadFile(base + ".JDT");
  if (hdr.size() < 1024 || hdr.compare(0, 4, std::string("JAM\0", 4)) != 0) return "no base header";
  d->mod = U32(hdr, 8);
  d->active = U32(hdr, 12);
  d->base_num = U32(hdr, 20);
  if (idx.size() % 8) return "a torn index";
  d->header_end = 1024;
  for (size_t i = 0; i < idx.size(); i += 8) {
    Decoded::Msg m;
    m.to_crc = U32(idx, i);
    m.offset = U32(idx, i + 4);
    if (m.offset + 76 > hdr.size() || hdr.compare(m.offset, 4, std::string("JAM\0", 4)) != 0)
      return "index record " + std::to_string(i / 8) + " points at no header";
    if (U16(hdr, m.offset + 4) != 1) return "revision is not 1";
    m.subfield_len = U32(hdr, m.offset + 8);
    m.msgid_crc = U32(hdr, m.offset + 16);
    m.date_received = U32(hdr, m.offset + 40);
    m.number = U32(hdr, m.offset + 48);
    m.attribute = U32(hdr, m.offset + 52);
    m.txt_offset = U32(hdr, m.offset + 60);
    m.txt_len = U32(hdr, m.offset + 64);
    for (size_t at = m.offset + 76; at < m.offset + 76 + m.subfield_len;) {
      const uint16_t id = U16(hdr, at);
      const uint32_t len = U32(hdr, at + 4);
      m.fields.push_back({id, hdr.substr(at + 8, len)});
      at += 8 + len;
    }
    if (m.txt_offset + m.txt_len > txt.size()) return "text past the end";
    m.text = txt.substr(m.txt_offset, m.txt_len);
    d->header_end = std::max<size_t>(d->header_end, m.offset + 76 + m.subfield_len);
    d->text_end = std::max<size_t>(d->text_end, m.txt_offset + m.txt_len);
    d->msgs.push_back(m);
  }
  return "";
}

std::string Field(const Decoded::Msg& m, uint16_t id) {
  for (const auto& f : m.fields)
    if (f.first == id) return f.second;
  return "";
}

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
  JamBase base("MSG\\ECHO");
  EXPECT_FALSE(base.Exists());
  JamMessage a = Note("All", "New files", "Line one\rLine two\r");
  std::string why;
  ASSERT_TRUE(base.Append(&a, 5, &why)) << why;
  JamMessage b = Note("Joe User", "Second", "");
  ASSERT_TRUE(base.Append(&b, 5, &why)) << why;
  EXPECT_EQ(1u, a.number);
  EXPECT_EQ(2u, b.number);
  EXPECT_FALSE(Exists(kJamJournal));
  EXPECT_TRUE(Exists("MSG/ECHO.JLR"));
  Decoded d;
  ASSERT_EQ("", Decode("MSG/ECHO", &d));
  EXPECT_EQ(2u, d.mod);
  EXPECT_EQ(2u, d.active);
  EXPECT_EQ(1u, d.base_num);
  ASSERT_EQ(2u, d.msgs.size());
  const Decoded::Msg& m = d.msgs[0];
  EXPECT_EQ(1024u, m.offset);
  EXPECT_EQ(1u, m.number);
  EXPECT_EQ(kJamLocal | kJamTypeEcho, m.attribute);
  EXPECT_EQ(JamCrc("all"), m.to_crc);
  EXPECT_EQ(JamCrc("2:5020/2 6a1b2c3d"), m.msgid_crc);
  EXPECT_EQ("Line one\rLine two\r", m.text);
  EXPECT_EQ(0u, m.txt_offset);
  EXPECT_EQ("Sysop", Field(m, 2));
  EXPECT_EQ("All", Field(m, 3));
  EXPECT_EQ("New files", Field(m, 6));
  EXPECT_EQ("CHRS: CP437 2", Field(m, 2000));
  EXPECT_EQ(d.msgs[0].offset + 76 + d.msgs[0].subfield_len, d.msgs[1].offset) << "headers one after the other";
  EXPECT_EQ(0u, d.msgs[1].txt_len);
  EXPECT_EQ(ReadFile("MSG/ECHO.JHR").size(), d.header_end);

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
  Decoded after;
  ASSERT_EQ("", Decode("MSG/ECHO", &after));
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
  const std::string before = ReadFile("MSG/ECHO.JHR") + ReadFile("MSG/ECHO.JDX") + ReadFile("MSG/ECHO.JDT");
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t holder = fork();
  if (holder == 0) {
    int fd = open("MSG/ECHO.JHR", O_RDWR);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 1;
    if (fd < 0 || fcntl(fd, F_SETLK, &lk) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    sleep(30);
    _exit(0);
  }
  char c;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  JamMessage b = Note("All", "second", "y\r");
  const int64_t start = env().MonotonicMs();
  EXPECT_FALSE(base.Append(&b, 1, &why));
  EXPECT_GE(env().MonotonicMs() - start, 900) << "it waited";
  EXPECT_NE(std::string::npos, why.find("is locked by another program")) << why;
  EXPECT_EQ(before, ReadFile("MSG/ECHO.JHR") + ReadFile("MSG/ECHO.JDX") + ReadFile("MSG/ECHO.JDT"));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(base.Append(&b, 1, &why)) << why;
}

// An append killed at every call that may change the disk, then the next
// run's recovery: the base reads as before (one message) or after (two),
// its header counts what its index reaches, and no tail is left.
TEST_F(JamTest, AnAppendKilledAtEveryCallIsFinishedOrTakenBack) {
  UseTree();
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
        Decoded d;
        const std::string e = Decode("MSG/ECHO", &d);
        if (!e.empty()) return e;
        if (d.msgs.size() != 1 && d.msgs.size() != 2) return std::to_string(d.msgs.size()) + " messages";
        if (d.active != d.msgs.size() || d.mod != d.msgs.size())
          return "the header counts " + std::to_string(d.active) + " (ModCounter " + std::to_string(d.mod) + ") of " +
                 std::to_string(d.msgs.size());
        if (ReadFile("MSG/ECHO.JHR").size() != d.header_end) return "a header tail no index record reaches";
        if (ReadFile("MSG/ECHO.JDT").size() != d.text_end) return "a text tail no message reaches";
        if (Exists(kJamJournal)) return "MOSSJAM.JNL is left";
        return "";
      });
  EXPECT_GT(points, 3);
  printf("[ kill table ] JAM append: %d kill points\n", points);
}

}  // namespace
}  // namespace mr
