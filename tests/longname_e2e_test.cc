// Long file names of today's file echoes, end to end: a file-base area keeps
// the file under a stable 8.3 name with the long name first in its
// description, the hub sends it on under its long name (File as received,
// Lfile beside it), a passthrough area keeps the long name throughout, HATCH
// does the same, and MOSSRAKE as the downlink takes it in again.
#include <unistd.h>

#include <set>

#include "tests/fidonet.h"
#include "tests/hubtree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

class LongNameTest : public HubTest {
 protected:
  std::vector<FILESHDRrecord> Area3(const std::string& tree) {
    return Records<FILESHDRrecord>(ReadFile(tree + "/c/RA/FDB/HDR/FDB3.HDR"));
  }
  std::string Description(const std::string& tree, const FILESHDRrecord& h) {
    const std::string txt = ReadFile(tree + "/c/RA/FDB/TXT/FDB3.TXT");
    if (h.LongDescPtr < 0 || static_cast<size_t>(h.LongDescPtr) >= txt.size()) return "";
    return std::string(txt.c_str() + h.LongDescPtr);
  }
  // The entry whose description starts with the long name, or null.
  const FILESHDRrecord* EntryOf(const std::vector<FILESHDRrecord>& v, const std::string& tree,
                                const std::string& long_name) {
    for (const FILESHDRrecord& h : v)
      if (Description(tree, h).compare(0, long_name.size() + 1, long_name + "\r") == 0 ||
          Description(tree, h).compare(0, long_name.size() + 1, long_name + "\n") == 0)
        return &h;
    return nullptr;
  }
};

// Each kind of long name, and the 8.3 name a file-base area gives it in
// this order: blanks, several dots, bytes from 0x80 up, and first six
// characters that collide with the name before.
struct LongCase {
  const char* name;
  const char* short_name;
};
const LongCase kLongCases[] = {{"fsxnet-info-2026.zip", "FSXNET~1.ZIP"},
                               {"fsxnet info 2026.zip", "FSXNET~2.ZIP"},
                               {"release.1.2.tar.gz", "RELEAS~1.GZ"},
                               {"\xc3\xa9t\xc3\xa9-notes.txt", "T-NOTE~1.TXT"},
                               {"collide-one.zip", "COLLID~1.ZIP"},
                               {"collide-two.zip", "COLLID~2.ZIP"}};
const char* const kHostileLongNames[] = {"$(id) x.zip", "a;b c.zip", "quote'd name.zip"};

// Through a file-base area, to the downlinks and into the downlink's own
// file base; then the same long name again the next week.
TEST_F(LongNameTest, FileBaseAreaKeepsAnEightThreeNameAndSendsTheLongOne) {
  for (const LongCase& c : kLongCases) {
    const std::string n = c.name, data = "the bytes of " + n;
    UplinkSends(n, data, {"-Replaces"});
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(0, r.code) << n << r.out;
    const auto v = Area3(tree_);
    const FILESHDRrecord* h = EntryOf(v, tree_, n);
    ASSERT_TRUE(h) << n << ": no entry opens with it\n" << r.out;
    EXPECT_EQ(c.short_name, h->Name.str()) << n;
    EXPECT_EQ(data, ReadFile(P(std::string("c/FILES/NODELIST/") + c.short_name))) << n;
    // Sent on under the long name it came with.
    const std::vector<std::string> f3 = Flow("139c0003.flo");
    ASSERT_EQ(2u, f3.size()) << n;
    EXPECT_EQ(n, f3[0].substr(f3[0].find_last_of('/') + 1));
    EXPECT_EQ(data, ReadFile(f3[0].substr(1)));
    const std::vector<std::string> tic = SplitLines(ReadFile(f3[1].substr(1)));
    EXPECT_EQ(std::vector<std::string>{n}, With(tic, "File"));
    EXPECT_EQ(std::vector<std::string>{n}, With(tic, "Lfile"));
    // The downlink, MOSSRAKE too, takes it in under an 8.3 name of its own.
    Deliver(P("outbound/139c0003.flo"), tree_ + "/down3/c/INBOUND");
    const RunResult d = Mossrake({"TIC"}, tree_ + "/down3");
    EXPECT_EQ(0, d.code) << n << d.out;
    EXPECT_TRUE(EntryOf(Area3(tree_ + "/down3"), tree_ + "/down3", n)) << n << d.out;
    ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/*").c_str()));
  }
  // The same long name twice in a row: its own 8.3 name again.
  const LongCase& again = kLongCases[1];
  UplinkSends(again.name, "a newer one", {std::string("Replaces ") + again.name});
  const RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_EQ("a newer one", ReadFile(P(std::string("c/FILES/NODELIST/") + again.short_name))) << r.out;
  EXPECT_EQ(std::string::npos, ReadFile(P("c/RA/FDB/TXT/FDB3.LFN")).find("~3")) << "no new 8.3 name was made";
}

// The same long name every week: the same 8.3 name, and Replaces by the
// long name marks last week's entry.
TEST_F(LongNameTest, AWeeklyLongNameReplacesLastWeeksEntry) {
  for (const char* week : {"week one", "week two"}) {
    UplinkSends("weekly-info.zip", week, {"Replaces weekly-info.zip"});
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(0, r.code) << r.out;
  }
  std::vector<const FILESHDRrecord*> weekly;
  const auto v = Area3(tree_);
  for (const FILESHDRrecord& h : v)
    if (h.Name.str() == "WEEKLY~1.ZIP") weekly.push_back(&h);
  ASSERT_EQ(2u, weekly.size());
  EXPECT_TRUE(weekly[0]->Attrib & 1) << "last week's is marked";
  EXPECT_FALSE(weekly[1]->Attrib & 1);
  EXPECT_EQ("week two", ReadFile(P("c/FILES/NODELIST/WEEKLY~1.ZIP")));
}

// An 8.3 File with an Lfile beside it: the 8.3 name if the file came under
// it, the long one if it came under that.
TEST_F(LongNameTest, LfileBesideAnEightThreeFile) {
  UplinkSends("FSXINFO.ZIP", "info", {"+Lfile fsxnet-info.zip"});
  RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  std::vector<std::string> f3 = Flow("139c0003.flo");
  ASSERT_EQ(2u, f3.size());
  EXPECT_EQ("FSXINFO.ZIP", f3[0].substr(f3[0].find_last_of('/') + 1)) << "it came under the 8.3 name";
  std::vector<std::string> tic = SplitLines(ReadFile(f3[1].substr(1)));
  EXPECT_EQ(std::vector<std::string>{"FSXINFO.ZIP"}, With(tic, "File"));
  EXPECT_EQ(std::vector<std::string>{"fsxnet-info.zip"}, With(tic, "Lfile"));
  ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/*").c_str()));
  // The file under its long name, the TIC's File 8.3: found under the long one.
  WriteFile(P("c/INBOUND/fsxnet-info2.zip"), "info two");
  WriteFile(P("c/INBOUND/X.TIC"), UplinkTic("FSXINF2.ZIP", "info two", {"+Lfile fsxnet-info2.zip"}, "NODEDIFF"));
  r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  f3 = Flow("139c0003.flo");
  ASSERT_EQ(2u, f3.size()) << r.out;
  EXPECT_EQ("fsxnet-info2.zip", f3[0].substr(f3[0].find_last_of('/') + 1));
  tic = SplitLines(ReadFile(f3[1].substr(1)));
  EXPECT_EQ(std::vector<std::string>{"FSXINF2.ZIP"}, With(tic, "File")) << "File as received";
}

// A passthrough area keeps each long name as received, and makes no map.
TEST_F(LongNameTest, PassthroughKeepsTheLongName) {
  HubSettings("", "Passthrough=1\r\n", "");
  for (const LongCase& c : kLongCases) {
    const std::string n = c.name;
    UplinkSends(n, "passing " + n, {"-Replaces"});
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(0, r.code) << r.out;
    const std::vector<std::string> f3 = Flow("139c0003.flo");
    ASSERT_EQ(2u, f3.size()) << r.out;
    EXPECT_EQ(n, f3[0].substr(f3[0].find_last_of('/') + 1));
    EXPECT_EQ("passing " + n, ReadFile(f3[0].substr(1)));
    EXPECT_EQ(std::vector<std::string>{n}, With(SplitLines(ReadFile(f3[1].substr(1))), "File"));
    EXPECT_EQ("", Shell("ls '" + P("c/INBOUND") + "' | grep -v BAD")) << n;
    ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/*").c_str()));
  }
  EXPECT_FALSE(Exists(P("c/RA/FDB/TXT/FDB3.LFN"))) << "no file base, no map";
  for (const std::string n : kHostileLongNames) {
    WriteFile(P("c/INBOUND/" + n), "evil");
    WriteFile(P("c/INBOUND/H.TIC"), UplinkTic(n, "evil", {}, "NODEDIFF"));
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(4, r.code) << n << r.out;
    EXPECT_EQ("", Shell("find '" + P("outbound") + "' -type f")) << n;
    EXPECT_FALSE(Exists(P("c/INBOUND/" + n))) << n;
  }
}

// HATCH keeps the 8.3 name of the rule in the base and sends the long one.
TEST_F(LongNameTest, HatchKeepsTheEightThreeNameAndSendsTheLongOne) {
  for (const LongCase& c : kLongCases) {
    const std::string n = c.name;
    WriteFile(P(n), "hatched " + n);
    const RunResult r = Mossrake({"HATCH", "NODEDIFF", n, "DESC", "Release", "notes"});
    EXPECT_EQ(0, r.code) << r.out;
    const auto v = Area3(tree_);
    const FILESHDRrecord* e = EntryOf(v, tree_, n);
    ASSERT_TRUE(e) << r.out;
    EXPECT_EQ(c.short_name, e->Name.str());
    EXPECT_EQ("hatched " + n, ReadFile(P(std::string("c/FILES/NODELIST/") + c.short_name)));
    const std::vector<std::string> f3 = Flow("139c0003.flo");
    ASSERT_EQ(2u, f3.size()) << r.out;
    EXPECT_EQ(n, f3[0].substr(f3[0].find_last_of('/') + 1));
    const std::vector<std::string> tic = SplitLines(ReadFile(f3[1].substr(1)));
    EXPECT_EQ(std::vector<std::string>{n}, With(tic, "File"));
    EXPECT_EQ(std::vector<std::string>{n}, With(tic, "Lfile"));
    ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/*").c_str()));
  }
  for (const std::string n : kHostileLongNames) {
    WriteFile(P(n), "evil");
    const RunResult r = Mossrake({"HATCH", "NODEDIFF", n, "DESC", "x"});
    EXPECT_NE(0, r.code) << n << r.out;
    EXPECT_EQ("", Shell("find '" + P("outbound") + "' -type f")) << n;
  }
}

// Hostile long names are refused with their file quarantined beside them.
TEST_F(LongNameTest, HostileLongNamesAreQuarantined) {
  for (const std::string& n : {std::string("../evil.zip"), std::string("$(id) x.zip"), std::string("a;b c.zip"),
                               std::string("tab\there.zip"), std::string("back\\slash.zip")}) {
    const bool can_exist = n.find('/') == std::string::npos && n.size() < 255;
    if (can_exist) WriteFile(P("c/INBOUND/" + n), "evil");
    WriteFile(P("c/INBOUND/H.TIC"), UplinkTic(n, "evil", {}, "NODEDIFF"));
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(4, r.code) << n << r.out;
    EXPECT_NE(std::string::npos, r.out.find("nor a long name this system takes")) << n << r.out;
    EXPECT_EQ("", Shell("find '" + P("outbound") + "' -type f")) << n;
    EXPECT_FALSE(Exists(P("c/INBOUND/H.TIC"))) << n;
    // Its file goes with it, but for a name a DOS path cannot hold (a
    // backslash): that never leaves the inbound.
    if (can_exist && n.find('\\') == std::string::npos) {
      EXPECT_FALSE(Exists(P("c/INBOUND/" + n))) << n << ": its file was left behind";
    }
    ASSERT_EQ(0, system(("rm -rf '" + P("c/INBOUND/BAD") + "'/*").c_str()));
  }
}

}  // namespace
}  // namespace mr
