// The hub under the conditions a hub meets every week, through the real
// binary: an outbound that is gone, forwarding that fails, duplicates and
// name clashes, weekly files replaced while a link waits, an upload
// processor that changes the file, settings in the wrong place, domains,
// HATCH run again. What is sent downstream must be what its TIC says; what
// waits must never be deleted; strangers get nothing in.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <set>

#include "tests/fidonet.h"
#include "tests/hubtree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

class HubSeamsTest : public HubTest {
 protected:
  // HubSettings with sections after [Links].
  void Settings(const std::string& options, const std::string& area, const std::string& links_extra,
                const std::string& sections = "") {
    WriteFile(P("MOSSFERN.INI"), HubIni(P("outbound"), options, area, links_extra) + sections);
  }
  // Every file below a directory of the tree: relative path -> bytes.
  Snapshot Files(const std::string& rel) { return TakeSnapshot(P(rel)); }
  // Each pair of lines of a flow file: the file it names must be there and
  // hold the Size and Crc of the TIC named after it; no path twice.
  std::string PairsTrue(const std::string& rel) {
    const std::vector<std::string> l = Flow(rel);
    std::map<std::string, int> seen;
    std::string why;
    for (size_t i = 0; i + 1 < l.size(); i += 2) {
      if (l[i].empty() || l[i][0] != '^' || l[i + 1].empty() || l[i + 1][0] != '^') return rel + ": " + l[i];
      if (++seen[l[i]] > 1) return rel + " names " + l[i] + " twice";
      const std::string bytes = ReadFile(l[i].substr(1));
      const std::vector<std::string> tic = SplitLines(ReadFile(l[i + 1].substr(1)));
      if (With(tic, "Crc") != std::vector<std::string>{Crc(bytes)} ||
          With(tic, "Size") != std::vector<std::string>{std::to_string(bytes.size())})
        return rel + ": " + l[i] + " is not what " + l[i + 1] + " describes";
      const std::string base = l[i].substr(l[i].find_last_of('/') + 1);
      if (With(tic, "File") != std::vector<std::string>{base}) return rel + ": the File line names another name";
    }
    return l.size() % 2 == 0 ? "" : rel + " has an odd line";
  }
  std::string Inbound() { return Shell("ls '" + P("c/INBOUND") + "' | grep -v BAD"); }
  void Busy(const std::string& rel) { WriteFile(P("outbound/" + rel), std::to_string(getpid()) + "\n"); }
};

// 1. The clean-up deletes only what it has seen unreferenced: an outbound
// that is gone (unmounted, mistyped) or a flow file it cannot read stops it.
TEST_F(HubSeamsTest, AnOutboundThatCannotBeReadDeletesNothing) {
  UplinkSends("NODEDIFF.A23", kData);
  ASSERT_EQ(0, Mossrake({"TIC"}).code);
  const Snapshot spool = Files("c/TICOUT");
  ASSERT_EQ(4u, spool.size());
  struct Case {
    const char* what;
    std::function<void()> spoil, mend;
    const char* says;
  } cases[] = {
      {"the outbound renamed", [&] { rename(P("outbound").c_str(), P("outbound.gone").c_str()); },
       [&] { rename(P("outbound.gone").c_str(), P("outbound").c_str()); }, "is no directory"},
      {"Outbound= mistyped", [&] { HubSettings("", "", ""); WriteFile(P("MOSSFERN.INI"), Shell("sed 's|^Outbound=.*|Outbound=" + P("outbnd") + "|' '" + P("MOSSFERN.INI") + "'")); },
       [&] { HubSettings("", "", ""); }, "is no directory"},
  };
  for (const Case& c : cases) {
    c.spoil();
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(4, r.code) << c.what << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.says)) << c.what << r.out;
    EXPECT_NE(std::string::npos, r.out.find("the TIC spool was not cleaned up")) << c.what;
    EXPECT_TRUE(Files("c/TICOUT") == spool) << c.what << ": the spool lost files";
    c.mend();
  }
  // Back: still named, still kept.
  EXPECT_EQ(0, Mossrake({"TIC"}).code);
  EXPECT_TRUE(Files("c/TICOUT") == spool);
}

// 2. A passthrough file whose forwarding fails waits with its TIC; the
// next run forwards it.
TEST_F(HubSeamsTest, AFailedForwardKeepsThePassthroughFileForTheNextRun) {
  HubSettings("", "Passthrough=1\r\n", "");
  ASSERT_EQ(0, system(("rm -rf '" + P("c/TICOUT") + "'").c_str()));
  UplinkSends("NODEDIFF.A23", kData);
  RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(4, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("TicOutDirectory C:\\TICOUT is no directory; the TIC is kept.")) << r.out;
  EXPECT_EQ(kData, ReadFile(P("c/INBOUND/NODEDIFF.A23")));
  EXPECT_EQ(2u, SplitLines(Inbound()).size()) << Inbound();
  MakeDirs(P("c/TICOUT"));
  r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("1 forwarded to 2 links")) << r.out;
  EXPECT_EQ("", PairsTrue("139c0003.flo"));
  EXPECT_EQ("", PairsTrue("139c0004.pnt/00000005.hlo"));
  EXPECT_EQ("", Inbound());
}

// 3. A hub TIC judged a duplicate never leaves its file behind, and a
// passthrough echo is judged by the duplicate history, not the file base.
TEST_F(HubSeamsTest, DuplicatesNeverOrphanTheFileAndPassthroughIgnoresTheFileBase) {
  // NODEDIFF.A23 is in area 1 already.
  WriteFile(P("c/FILES/UTILS/NODEDIFF.A23"), "an old one");
  HubSettings("", "DupeSearch=1\r\n", "");
  std::string hdr = ReadFile(P("c/RA/FDB/HDR/FDB1.HDR"));
  const size_t n = hdr.size() / FILESHDRrecord::kSize;
  hdr += Bytes(Hdr("NODEDIFF.A23", 0, 0));
  WriteFile(P("c/RA/FDB/HDR/FDB1.HDR"), hdr);
  std::string idx = ReadFile(P("c/RA/FDB/IDX/FDB1.IDX"));
  FILESIDXrecord x = Idx("NODEDIFF.A23");
  x.LongDescPtr = 0;
  WriteFile(P("c/RA/FDB/IDX/FDB1.IDX"), idx + Bytes(x));
  ASSERT_EQ(n + 1, ReadFile(P("c/RA/FDB/HDR/FDB1.HDR")).size() / FILESHDRrecord::kSize);
  UplinkSends("NODEDIFF.A23", kData);
  RunResult r = Mossrake({"TIC"});
  EXPECT_NE(std::string::npos, r.out.find("  Found a duplicate,deleting file & TIC.")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("1 duplicates")) << r.out;
  EXPECT_EQ("", Inbound()) << "the file went with its TIC";
  EXPECT_FALSE(Exists(P("outbound/139c0003.flo")));
  // The same name through a passthrough echo goes on.
  HubSettings("", "DupeSearch=1\r\nPassthrough=1\r\n", "");
  UplinkSends("NODEDIFF.A23", kData);
  r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Checking for Duplicates")) << r.out;
  EXPECT_EQ("", PairsTrue("139c0003.flo"));
  EXPECT_TRUE(Exists(P("outbound/139c0003.flo")));
}

// 4. A PassthroughDirectory that is any other directory loses nothing.
TEST_F(HubSeamsTest, APassthroughDirectoryThatIsAnotherDirectoryIsNeverEmptied) {
  for (const char* dir : {"C:\\RA", ".", "C:\\FILES\\NODELIST", "C:\\INBOUND\\BAD", "C:\\TICOUT"}) {
    const Snapshot ra = Files("c/RA"), nodelist = Files("c/FILES/NODELIST");
    HubSettings(std::string("PassthroughDirectory=") + dir + "\r\n", "Passthrough=1\r\n", "");
    WriteFile(P("MOSSFERN.INI"), Shell("sed 's/^PassthroughDirectory=C:.PASS.$//' '" + P("MOSSFERN.INI") + "'"));
    WriteFile(P("c/INBOUND/BAD/KEEP.ME"), "quarantined");
    UplinkSends("NODEDIFF.A23", kData);
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(0, r.code) << dir << r.out;
    Mossrake({"TIC"});
    for (const auto& f : ra) {
      if (f.first == "MOSSRAKE.LCK") continue;
      EXPECT_EQ(f.second, ReadFile(P("c/RA/" + f.first))) << dir << " " << f.first;
    }
    EXPECT_TRUE(Files("c/FILES/NODELIST") == nodelist) << dir;
    EXPECT_TRUE(Exists(P("MOSSFERN.INI"))) << dir;
    EXPECT_TRUE(Exists(P("c/INBOUND/BAD/KEEP.ME"))) << dir;
    ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/* '" + P("c/DUPES.HIS") + "'").c_str()));
  }
}

// 5, 6. What a flow line names stays what its TIC describes: one name in
// two passthrough echoes, and a weekly file replaced while a link waits.
TEST_F(HubSeamsTest, WhatAWaitingLinkGetsIsWhatItsTicSays) {
  struct Case {
    const char* what;
    const char* area1;
    const char* area2;
    const char* area_keys;
  } cases[] = {
      {"one name in two passthrough echoes", "NODEDIFF", "PASS2", "Passthrough=1\r\n"},
      {"a weekly file replaced in the file base", "NODEDIFF", "NODEDIFF", ""},
  };
  for (const Case& c : cases) {
    Settings("", c.area_keys, "",
             "[PASS2]\r\nPassthrough=1\r\nLinks=2:5020/1 2:5020/3 2:5020/4.5\r\n");
    Busy("139c0003.bsy");
    UplinkSends("NODEDIFF.A23", "week one's bytes", {"-Replaces"}, c.area1);
    RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(0, r.code) << c.what << r.out;
    UplinkSends("NODEDIFF.A23", "week two's other bytes", {"Replaces NODEDIFF.A23"}, c.area2);
    r = Mossrake({"TIC"});
    EXPECT_EQ(0, r.code) << c.what << r.out;
    unlink(P("outbound/139c0003.bsy").c_str());
    r = Mossrake({"TIC"});
    EXPECT_EQ(0, r.code) << c.what << r.out;
    EXPECT_EQ(4u, Flow("139c0003.flo").size()) << c.what;
    EXPECT_EQ("", PairsTrue("139c0003.flo")) << c.what;
    EXPECT_EQ("", PairsTrue("139c0004.pnt/00000005.hlo")) << c.what;
    ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/* '" + P("c/TICOUT") + "'/* '" + P("c/DUPES.HIS") +
                         "' '" + P("MOSSFERN.QUE") + "'").c_str()));
  }
}

// 7. An upload processor that changes the file: Size and Crc of the bytes sent.
TEST_F(HubSeamsTest, AnUploadProcessorThatChangesTheFileSendsItsNewCrc) {
  WriteFile(P("ulp.sh"), "printf 'an added comment' >> \"$1\"\n");
  HubSettings("", std::string("RunUploadProcessor=1\r\nUploadProcessorCommandString=/bin/sh ") + P("ulp.sh") + " %s\r\n",
              "");
  UplinkSends("NODEDIFF.A23", kData);
  const RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  const std::vector<std::string> f3 = Flow("139c0003.flo");
  ASSERT_EQ(2u, f3.size()) << r.out;
  EXPECT_EQ(std::string(kData) + "an added comment", ReadFile(f3[0].substr(1)));
  EXPECT_EQ("", PairsTrue("139c0003.flo"));
}

// 8, 9. A file that failed its check or came again is filed as its action
// says, counted as what it was, and never sent on.
TEST_F(HubSeamsTest, ABadOrDuplicateFileFiledElsewhereIsNeverForwarded) {
  struct Case {
    const char* what;
    const char* keys;
    std::vector<std::string> change;
    bool twice;
    const char* counted;
  } cases[] = {
      {"a bad CRC filed into area 2", "WhatToDoWithBadCRCs=2\r\nBadCRCDirectory=2\r\n", {"Crc 12345678"}, false, "1 bad"},
      {"a duplicate filed into area 2", "WhatToDoWithDupes=2\r\nDupeDirectory=2\r\n", {}, true, "1 duplicates"},
  };
  for (const Case& c : cases) {
    HubSettings("", c.keys, "");
    if (c.twice) {
      UplinkSends("NODEDIFF.A23", kData, c.change);
      ASSERT_EQ(0, Mossrake({"TIC"}).code);
      ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/*").c_str()));
    }
    UplinkSends("NODEDIFF.A23", kData, c.change);
    const RunResult r = Mossrake({"TIC"});
    EXPECT_NE(std::string::npos, r.out.find(c.counted)) << c.what << r.out;
    EXPECT_NE(std::string::npos, r.out.find("0 added")) << c.what << r.out;
    EXPECT_TRUE(Exists(P("c/FILES/GAMES/NODEDIFF.A23"))) << c.what << r.out;
    EXPECT_EQ("", Shell("find '" + P("outbound") + "' -type f")) << c.what;
    EXPECT_NE(std::string::npos, r.out.find("NODEDIFF.A23 is not passed on")) << c.what;
    ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/* '" + P("c/DUPES.HIS") + "' '" +
                         P("c/FILES/GAMES/NODEDIFF.A23") + "'").c_str()));
  }
}

// 10. A keyword that names one thing, twice, is quarantined; the File
// line names the file exactly as it is sent.
TEST_F(HubSeamsTest, RepeatedKeywordsAreQuarantinedAndTheFileLineIsTheNameSent) {
  for (const char* line : {"Area NODEDIFF", "File OTHER.EXE", "Crc 00000000", "Size 1", "From 2:5020/1",
                           "Origin 2:5020/9", "Pw UPPW", "To 2:5020/2"}) {
    UplinkSends("NODEDIFF.A23", kData, {std::string("+") + line});
    const RunResult r = Mossrake({"TIC"});
    const std::string kw = std::string(line).substr(0, std::string(line).find(' '));
    EXPECT_EQ(4, r.code) << line << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  The TIC has more than one " + kw + " line.")) << line << r.out;
    EXPECT_NE(std::string::npos, r.out.find("1 quarantined")) << line;
    EXPECT_EQ("", Shell("find '" + P("outbound") + "' -type f")) << line;
    ASSERT_EQ(0, system(("rm -rf '" + P("c/INBOUND/BAD") + "'/*").c_str()));
  }
  UplinkSends("nodediff.a25", kData, {"File nodediff.a25"});
  const RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_EQ("", PairsTrue("139c0003.flo"));
}

// 11, 15. A link sends only with its [Links] line and password; "-" says it
// has none; a line that starts with an option word is said and not used.
TEST_F(HubSeamsTest, LinksNeedTheirLineAndPassword) {
  struct Case {
    const char* what;
    const char* up_line;  // 2:5020/1's [Links] line, or null for none
    std::vector<std::string> change;
    bool taken;
    const char* says;
  } cases[] = {
      {"no [Links] line", nullptr, {}, false, "  2:5020/1 has no line in [Links] of MOSSFERN.INI"},
      {"an empty value", "2:5020/1=\r\n", {}, false, "[Links] 2:5020/1 has no password"},
      {"a flavour first", "2:5020/1=hold\r\n", {}, false, "[Links] 2:5020/1 starts with hold: the password comes first"},
      {"create first", "2:5020/1=create UPPW\r\n", {}, false, "[Links] 2:5020/1 starts with create"},
      {"no password by choice", "2:5020/1=- hold\r\n", {"-Pw"}, true,
       "Note - [Links] 2:5020/1 has no password (\"-\"): its TICs are taken without one."},
  };
  for (const Case& c : cases) {
    HubSettings("", "", c.up_line ? c.up_line : "");
    WriteFile(P("MOSSFERN.INI"), Shell("sed '/^2:5020\\/1=UPPW/d' '" + P("MOSSFERN.INI") + "'"));
    UplinkSends("NODEDIFF.A23", kData, c.change);
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(c.taken ? 0 : 4, r.code) << c.what << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.says)) << c.what << r.out;
    EXPECT_EQ(c.taken, Exists(P("outbound/139c0003.flo"))) << c.what;
    EXPECT_EQ(c.taken, Exists(P("c/FILES/NODELIST/NODEDIFF.A23"))) << c.what;
    ASSERT_EQ(0, system(("rm -rf '" + P("c/INBOUND/BAD") + "'/* '" + P("outbound") + "'/* '" + P("c/DUPES.HIS") +
                         "' '" + P("c/FILES/NODELIST/NODEDIFF.A23") + "'").c_str()));
  }
  // A downlink whose line is wrong gets nothing either.
  HubSettings("", "", "");
  WriteFile(P("MOSSFERN.INI"), Shell("sed 's/^2:5020\\/3=PW3/2:5020\\/3=hold/' '" + P("MOSSFERN.INI") + "'"));
  UplinkSends("NODEDIFF.A23", kData);
  const RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(4, r.code) << r.out;
  EXPECT_FALSE(Exists(P("outbound/139c0003.flo")));
  EXPECT_TRUE(Exists(P("outbound/139c0004.pnt/00000005.hlo")));
}

// 12. With the hub on, a tag without a section comes in only through
// AutoCreate; without Address= the old [Default] stays.
TEST_F(HubSeamsTest, StrangersDoNotFillTheDefaultArea) {
  UplinkSends("STRANGE.ZIP", kData, {}, "NOSUCHECHO");
  RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(4, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  NOSUCHECHO is no area here (MOSSFERN.INI has no section [NOSUCHECHO])"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("1 quarantined"));
  EXPECT_FALSE(Exists(P("c/FILES/UTILS/STRANGE.ZIP")));
  // AutoCreate that is no number is said.
  HubSettings("AutoCreate=yes\r\n", "", "");
  UplinkSends("STRANGE.ZIP", kData, {}, "NOSUCHECHO");
  r = Mossrake({"TIC"});
  EXPECT_NE(std::string::npos, r.out.find("[Options] AutoCreate= holds yes, which is no area number")) << r.out;
  EXPECT_FALSE(Exists(P("c/FILES/UTILS/STRANGE.ZIP")));
  // Without the hub: the TIC goes into [Default]'s area, as it always did.
  WriteFile(P("MOSSFERN.INI"), Shell("sed '/^Address=/d' '" + P("MOSSFERN.INI") + "'"));
  UplinkSends("STRANGE.ZIP", kData, {}, "NOSUCHECHO");
  r = Mossrake({"TIC"});
  EXPECT_EQ(kData, ReadFile(P("c/FILES/UTILS/STRANGE.ZIP"))) << r.out;
}

// 13, 19. Replaces: a passthrough TIC replaces nothing here; a wildcard
// marks what it matches in the area, a too wide one nothing.
TEST_F(HubSeamsTest, ReplacesWithWildcardsAndNeverForPassthrough) {
  auto hdrs = [&] { return Records<FILESHDRrecord>(ReadFile(P("c/RA/FDB/HDR/FDB3.HDR"))); };
  auto marked = [&](const std::string& name) {
    for (const FILESHDRrecord& h : hdrs())
      if (h.Name.str() == name) return (h.Attrib & 1) != 0;
    return false;
  };
  auto seed = [&] {
    std::string hdr, idx;
    for (const char* n : {"NODEDIFF.A21", "NODEDIFF.A22", "OTHER.ZIP"}) {
      hdr += Bytes(Hdr(n, 0, 0));
      FILESIDXrecord x = Idx(n);
      x.LongDescPtr = 0;
      idx += Bytes(x);
    }
    WriteFile(P("c/RA/FDB/HDR/FDB3.HDR"), hdr);
    WriteFile(P("c/RA/FDB/IDX/FDB3.IDX"), idx);
    WriteFile(P("c/RA/FDB/TXT/FDB3.TXT"), std::string("old\0", 4));
  };
  struct Case {
    const char* what;
    const char* area_keys;
    const char* replaces;
    bool a21, a22, other;
  } cases[] = {
      {"a wildcard", "", "NODEDIFF.A*", true, true, false},
      {"one character", "", "NODEDIFF.A2?", true, true, false},
      {"too wide", "", "*.*", false, false, false},
      {"an extension only", "", "*.ZIP", false, false, false},
      {"passthrough", "Passthrough=1\r\n", "NODEDIFF.A*", false, false, false},
  };
  for (const Case& c : cases) {
    seed();
    HubSettings("", c.area_keys, "");
    UplinkSends("NODEDIFF.A23", kData, {std::string("Replaces ") + c.replaces});
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(0, r.code) << c.what << r.out;
    EXPECT_EQ(c.a21, marked("NODEDIFF.A21")) << c.what << r.out;
    EXPECT_EQ(c.a22, marked("NODEDIFF.A22")) << c.what;
    EXPECT_EQ(c.other, marked("OTHER.ZIP")) << c.what;
    EXPECT_FALSE(marked("NODEDIFF.A23")) << c.what;
    ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/* '" + P("c/DUPES.HIS") + "'").c_str()));
  }
}

// 16, 17. Other domains get outbounds of their own; a 2D To is in our zone.
TEST_F(HubSeamsTest, DomainsAndTwoDimensionalToAddresses) {
  HubSettings("", "Links=2:5020/1 2:5020/3 2:5020/9@othernet 21:1/100@fsxnet\r\n",
              "2:5020/9@othernet=PW9\r\n21:1/100@fsxnet=PWFSX\r\n");
  WriteFile(P("MOSSFERN.INI"), Shell("sed 's/^Address=2:5020\\/2/Address=2:5020\\/2 21:1\\/1@fsxnet/' '" +
                                     P("MOSSFERN.INI") + "'"));
  UplinkSends("NODEDIFF.A23", kData);
  RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_EQ("", PairsTrue("139c0003.flo"));
  EXPECT_EQ("", PairsTrue("../othernet.002/139c0009.flo"));
  EXPECT_EQ("", PairsTrue("../fsxnet.015/00010064.flo"));
  EXPECT_FALSE(Exists(P("outbound/139c0009.flo"))) << "another domain's node is not fidonet's";
  EXPECT_FALSE(Exists(P("outbound.015")));
  const std::vector<std::string> fsx = Flow("../fsxnet.015/00010064.flo");
  ASSERT_EQ(2u, fsx.size());
  const std::vector<std::string> tic = SplitLines(ReadFile(fsx[1].substr(1)));
  EXPECT_EQ(std::vector<std::string>{"21:1/1"}, With(tic, "From")) << "our AKA of that zone";
  // A bare net/node To is ours or not by our zone.
  struct Case {
    const char* to;
    bool ours;
  } cases[] = {{"To 5020/2", true}, {"To 5020/7", false}, {"To Sysop Name, 5020/2", true}};
  for (const Case& c : cases) {
    HubSettings("", "", "");
    ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/* '" + P("c/DUPES.HIS") + "' '" +
                         P("c/INBOUND/BAD") + "'/*").c_str()));
    UplinkSends("NODEDIFF.A23", kData, {c.to});
    r = Mossrake({"TIC"});
    EXPECT_EQ(c.ours ? 0 : 4, r.code) << c.to << r.out;
    if (!c.ours) {
      EXPECT_NE(std::string::npos, r.out.find("  The TIC is addressed to 2:5020/7, not to this system.")) << r.out;
    }
  }
}

// 18. HATCH: refused when done (MOSSFERN.HAT without a history), retried
// when it failed, never a control character, our AKA of each link's zone,
// LDESC lines and its words in any order.
TEST_F(HubSeamsTest, HatchIsRefusedWhenDoneAndRetriedWhenItFailed) {
  WriteFile(P("MOSSFERN.INI"), Shell("sed '/^DupeHistory=/d' '" + P("MOSSFERN.INI") + "'"));
  WriteFile(P("NODEDIFF.A30"), kData);
  ASSERT_EQ(0, system(("rm -rf '" + P("c/TICOUT") + "'").c_str()));
  RunResult r = Mossrake({"HATCH", "NODEDIFF", "NODEDIFF.A30", "DESC", "day", "030"});
  EXPECT_EQ(4, r.code) << r.out;
  EXPECT_FALSE(Exists(P("MOSSFERN.HAT"))) << "a failed hatch is no hatch";
  MakeDirs(P("c/TICOUT"));
  r = Mossrake({"HATCH", "NODEDIFF", "NODEDIFF.A30", "LDESC", "long one", "DESC", "day", "030", "LDESC", "long two"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("is in the file base already (an earlier HATCH)")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("sent to 3 links.")) << r.out;
  int entries = 0;
  for (const FILESHDRrecord& h : Records<FILESHDRrecord>(ReadFile(P("c/RA/FDB/HDR/FDB3.HDR"))))
    entries += h.Name.str() == "NODEDIFF.A30";
  EXPECT_EQ(1, entries);
  const std::vector<std::string> f3 = Flow("139c0003.flo");
  ASSERT_EQ(2u, f3.size());
  const std::vector<std::string> tic = SplitLines(ReadFile(f3[1].substr(1)));
  EXPECT_EQ((std::vector<std::string>{"long one", "long two"}), With(tic, "Ldesc"));
  EXPECT_EQ(std::vector<std::string>{"day 030"}, With(tic, "Desc"));
  r = Mossrake({"HATCH", "NODEDIFF", "NODEDIFF.A30", "DESC", "day", "030"});
  EXPECT_EQ(4, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("went through NODEDIFF already (MOSSFERN.HAT says so)")) << r.out;
  for (const char* bad : {"day\r\nFile EVIL.EXE", "day\x1b[2J", "tab\there"}) {
    r = Mossrake({"HATCH", "NODEDIFF", "NODEDIFF.A30", "DESC", bad});
    EXPECT_EQ(6, r.code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("take no control characters")) << r.out;
  }
  // A link of another zone: Origin, From and Path our AKA of its zone.
  HubSettings("", "Links=2:5020/1 2:5020/3 21:1/100@fsxnet\r\n", "21:1/100@fsxnet=PWFSX\r\n");
  WriteFile(P("MOSSFERN.INI"), Shell("sed 's/^Address=2:5020\\/2/Address=2:5020\\/2 21:1\\/1@fsxnet/' '" +
                                     P("MOSSFERN.INI") + "'"));
  WriteFile(P("NODEDIFF.A31"), "day 031");
  r = Mossrake({"HATCH", "NODEDIFF", "NODEDIFF.A31", "DESC", "day", "031"});
  EXPECT_EQ(0, r.code) << r.out;
  const std::vector<std::string> fsx = Flow("../fsxnet.015/00010064.flo");
  ASSERT_EQ(2u, fsx.size()) << r.out;
  const std::vector<std::string> t = SplitLines(ReadFile(fsx[1].substr(1)));
  EXPECT_EQ(std::vector<std::string>{"21:1/1"}, With(t, "Origin"));
  EXPECT_EQ(std::vector<std::string>{"21:1/1"}, With(t, "From"));
  ASSERT_EQ(1u, With(t, "Path").size());
  EXPECT_EQ(0u, With(t, "Path")[0].find("21:1/1 "));
}

// 20. Areadesc from the area's Description=; spool names of two hubs differ
// and never come again.
TEST_F(HubSeamsTest, AreadescFromTheSettingsAndSpoolNamesThatNeverRepeat) {
  HubSettings("", "", "");
  WriteFile(P("MOSSFERN.INI"),
            Shell("sed 's/^Description=Nodelist difference files/Description=Our own words/' '" +
                  P("MOSSFERN.INI") + "'"));
  UplinkSends("NODEDIFF.A23", kData);
  ASSERT_EQ(0, Mossrake({"TIC"}).code);
  const std::vector<std::string> f3 = Flow("139c0003.flo");
  ASSERT_EQ(2u, f3.size());
  EXPECT_EQ(std::vector<std::string>{"Our own words"}, With(SplitLines(ReadFile(f3[1].substr(1))), "Areadesc"));
  std::string first = f3[1].substr(f3[1].find_last_of('/') + 1);
  // The mailer sends; the next files must never take those names again.
  Deliver(P("outbound/139c0003.flo"), tree_ + "/down3/c/INBOUND");
  std::set<std::string> names = {first};
  for (int week = 24; week < 30; ++week) {
    UplinkSends("NODEDIFF.A" + std::to_string(week), "day " + std::to_string(week));
    ASSERT_EQ(0, Mossrake({"TIC"}).code);
    for (const std::string& l : Flow("139c0003.flo")) {
      if (l.size() > 4 && l.compare(l.size() - 4, 4, ".tic") == 0) {
        EXPECT_TRUE(names.insert(l.substr(l.find_last_of('/') + 1)).second) << l;
      }
    }
    Deliver(P("outbound/139c0003.flo"), tree_ + "/down3/c/INBOUND");
  }
  // Another hub's names start otherwise.
  WriteFile(P("MOSSFERN.INI"), Shell("sed 's/^Address=2:5020\\/2/Address=2:5020\\/8/' '" + P("MOSSFERN.INI") + "'"));
  unlink(P("MOSSFERN.SEQ").c_str());
  WriteFile(P("MOSSFERN.INI"), Shell("sed 's/^2:5020\\/1=UPPW/2:5020\\/1=UPPW/' '" + P("MOSSFERN.INI") + "'"));
  UplinkSends("NODEDIFF.A30", "day 30", {"To 2:5020/8", "-Seenby"});
  const RunResult r = Mossrake({"TIC"});
  ASSERT_EQ(0, r.code) << r.out;
  const std::vector<std::string> other = Flow("139c0003.flo");
  ASSERT_EQ(2u, other.size());
  EXPECT_NE(first.substr(0, 2), other[1].substr(other[1].find_last_of('/') + 1, 2));
}

// A FIFO or a device where a file of the run's own belongs never blocks
// it (a FIFO's open would wait for a writer for ever) and is left alone.
TEST_F(HubSeamsTest, NoFifoOrDeviceBlocksTheRun) {
  const char* files[] = {"outbound/139c0003.flo", "outbound/139c0003.bsy", "MOSSFERN.QUE", "c/DUPES.HIS",
                         "MOSSFERN.JNL", "MOSSFERN.DNE", "MOSSFERN.SEQ", "MOSSFERN.LOG", "c/RA/MOSSRAKE.LCK",
                         "NEWFILES.TXT"};
  for (const char* rel : files) {
    for (bool fifo : {true, false}) {
      const std::string path = P(rel);
      unlink(path.c_str());
      if (fifo) {
        ASSERT_EQ(0, mkfifo(path.c_str(), 0666)) << rel;
      } else {
        ASSERT_EQ(0, symlink("/dev/zero", path.c_str())) << rel;
      }
      UplinkSends("NODEDIFF.A23", kData);
      const RunResult r = RunProgram("/usr/bin/timeout", {"20", MOSSRAKE_BIN, "TIC"}, tree_);
      EXPECT_NE(124, r.code) << rel << (fifo ? " (a FIFO)" : " (a device)") << ": the run hung";
      struct stat st;
      ASSERT_EQ(0, stat(path.c_str(), &st)) << rel << r.out;
      EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode)) << rel << ": it was replaced";
      unlink(path.c_str());
      ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/* '" + P("c/DUPES.HIS") + "' '" + P("MOSSFERN.QUE") +
                           "' '" + P("c/FILES/NODELIST/NODEDIFF.A23") + "' '" + P("c/INBOUND") + "'/*.*").c_str()));
    }
  }
}

}  // namespace
}  // namespace mr
