// Fault injection: each command runs once cleanly to count its calls, then
// once for every call of every kind failing in turn. After each run nothing
// the user had may be lost or half written.
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "areas/copymove.h"
#include "areas/fset.h"
#include "areas/mcompress.h"
#include "areas/mdelete.h"
#include "common/config.h"
#include "common/ini.h"
#include "filebase/logtrim.h"
#include "platform/console.h"
#include "platform/error.h"
#include "jam/jambase.h"
#include "jam/post.h"
#include "tests/jamdecode.h"
#include "tests/testutil.h"
#include "tic/fdbentry.h"
#include "tic/outbound.h"
#include "tic/ticrun.h"
#include "common/tempfile.h"

namespace mr {
namespace {

struct Scenario {
  const char* name;
  std::function<void()> setup;
  std::function<void()> run;
  // Empty when the state is sound, else what is wrong.
  std::function<std::string()> check;
  // What of the tree is compared with the clean run (all of it when null):
  // names a run makes from the clock stand apart.
  std::function<void(Snapshot*)> comparable = nullptr;
};

// Every kind, the path lookups' stats and directory reads too.
const Op kOps[] = {Op::kOpen,   Op::kRead,   Op::kWrite, Op::kFlush, Op::kClose,   Op::kRename, Op::kRemove, Op::kTruncate,
                   Op::kSystem, Op::kLease,  Op::kList,  Op::kStat,  Op::kMakeDir, Op::kLink,   Op::kAttr};
const char* OpName(Op op) {
  static const char* n[] = {"open", "read", "write", "flush", "close", "rename", "remove", "truncate",
                            "system", "lease", "list", "stat", "mkdir", "link", "attr"};
  return n[static_cast<int>(op)];
}

// Whether the failure itself was said: a line with the injected error's
// text (the problem lines carry the errno of the call that failed), or one
// of the few fixed lines of the DOS program's that name no cause. Another
// cause in its place is a stale errno, said as the reason.
bool SaysTheFailure(const std::string& out, int err) {
  if (out.find(ErrorText(err)) != std::string::npos) return true;
  for (const char* fixed : {"Could not access MOSSFERN.INI.", "Could not access the file base list.",
                            "ERROR: couldn't open Header File for file area"})
    if (out.find(fixed) != std::string::npos) return true;
  return false;
}

class FaultTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    UseTree();
  }
  // Runs the table of one scenario; returns the number of faulty runs.
  void Wipe() {
    if (system(("rm -rf '" + dir_ + "'/* '" + dir_ + "'/.[!.]* 2>/dev/null").c_str()) != 0) {
    }
    UseTree();
  }
  int Table(const Scenario& s) {
    env_.fixed_clock = true;
    Wipe();
    s.setup();
    env_.counts.clear();
    s.run();
    EXPECT_EQ("", s.check()) << s.name << " clean run";
    const std::map<Op, int> counts = env_.counts;
    Snapshot clean = TakeSnapshot(dir_);
    if (s.comparable) s.comparable(&clean);
    clean.erase("MOSSFERN.JNL");
    int runs = 0;
    for (Op op : kOps) {
      auto it = counts.find(op);
      int n = it == counts.end() ? 0 : it->second;
      for (int k = 1; k <= n; ++k) {
        // A full disk is a failure of what writes; a look fails as I/O.
        for (int err : {EIO, ENOSPC}) {
          if (err == ENOSPC && ChangesNothing(op)) continue;
          Wipe();
          s.setup();
          env_.fail_op = op;
          env_.fail_at = k;
          env_.fail_errno = err;
          env_.calls.clear();
          env_.out.clear();
          env_.failed_path.clear();
          s.run();
          env_.fail_at = 0;
          CloseConfigFile();
          EXPECT_EQ("", s.check()) << s.name << ": " << OpName(op) << " #" << k << " errno " << err << "\n"
                                   << env_.out;
          // A fault that changed the outcome was said on the screen.
          Snapshot now = TakeSnapshot(dir_);
          if (s.comparable) s.comparable(&now);
          now.erase("MOSSFERN.JNL");
          if (now != clean) {
            std::string diff;
            for (const auto& kv : clean)
              if (!now.count(kv.first) || now[kv.first] != kv.second) diff += " " + kv.first;
            for (const auto& kv : now)
              if (!clean.count(kv.first)) diff += " +" + kv.first;
            env_.out += "\n[differs:" + diff + "]";
            ++changed_;
            EXPECT_TRUE(SaysTheFailure(env_.out, err))
                << s.name << ": " << OpName(op) << " #" << k << " (" << env_.failed_path
                << ") changed the outcome and no line says its cause\n"
                << env_.out;
          }
          ++runs;
        }
      }
    }
    return runs;
  }
  int changed_ = 0;
};

const char kData[] = "123456789";  // CRC-32 cbf43926

void TicTree() {
  WriteFile("files.ra", Bytes(FileArea("Utilities", "AREA1")));
  MakeDirs("IN");
  MakeDirs("AREA1");
  WriteFile("MOSSFERN.INI",
            "[Options]\r\nIncomingDir=IN\r\nLogState=1\r\n[Default]\r\nRAArea=1\r\nUploaderName=TIC %s\r\n"
            "AddFileToDataBase=1\r\nCheckCRCValueInTIC=1\r\nWhatToDoWithBadCRCs=3\r\nDupeSearch=1\r\n"
            "WhatToDoWithDupes=3\r\nDeleteTIC=1\r\nDeleteIncoming=1\r\nAllowReplacesCommand=1\r\nReplacesAreas=1\r\n");
  WriteFile("FDB/HDR/FDB1.HDR", Bytes(Hdr("OLD.ZIP", 0, 0)));
  FILESIDXrecord old = Idx("OLD.ZIP");
  old.LongDescPtr = 0;
  WriteFile("FDB/IDX/FDB1.IDX", Bytes(old));
  WriteFile("FDB/TXT/FDB1.TXT", std::string("old\0", 4));
  WriteFile("AREA1/OLD.ZIP", "old");
  for (const char* n : {"ONE", "TWO"}) {
    WriteFile(std::string("IN/") + n + ".TIC", std::string("Area UTILS\r\nFile ") + n +
                                                   ".ZIP\r\nDesc A file\r\nReplaces OLD.ZIP\r\nCrc cbf43926\r\n");
    WriteFile(std::string("IN/") + n + ".ZIP", kData);
    struct timespec fixed[2] = {{946684800, 0}, {946684800, 0}};  // the same date on every run
    utimensat(AT_FDCWD, (std::string("IN/") + n + ".ZIP").c_str(), fixed, 0);
  }
}

std::string TicCheck() {
  for (const char* n : {"ONE", "TWO"}) {
    const std::string in = std::string("IN/") + n + ".ZIP", placed = std::string("AREA1/") + n + ".ZIP";
    if (ReadFile(in) != kData && ReadFile(placed) != kData) return std::string(n) + " lost";
    if (!Exists(std::string("IN/") + n + ".TIC") && ReadFile(placed) != kData)
      return std::string(n) + ".TIC gone before its file was placed";
  }
  std::vector<FILESHDRrecord> h;
  std::vector<FILESIDXrecord> x;
  std::string txt;
  const std::string step = Area1InStep(&h, &x, &txt);
  if (!step.empty()) return step;
  for (size_t i = 0; i < h.size(); ++i) {
    if (h[i].Name.str() != x[i].Name.str()) return "header and index name other files";
    if (!Exists("AREA1/" + h[i].Name.str())) return "an entry without its file: " + h[i].Name.str();
    if (h[i].LongDescPtr < 0 || static_cast<size_t>(h[i].LongDescPtr) >= txt.size()) return "description missing";
  }
  if (h.empty() || h[0].Name.str() != "OLD.ZIP") return "the old entry is gone";
  return "";
}

// One command per test, so that ctest runs them side by side.
class FaultTableTest : public FaultTest, public ::testing::WithParamInterface<int> {};

TEST_P(FaultTableTest, EveryCallFailingInTurn) {
  int total = 0;
  const Scenario tic = {"TIC", TicTree, [] { TIC(); }, TicCheck};
  // After a failed run, a second clean run finishes the work.
  // After a failed run a node uploads to the same area, then a clean run
  // finishes the work: the node's entry is neither lost nor doubled.
  const Scenario tic_again = {"TIC then TIC", TicTree, [this] {
                                TIC();
                                env_.fail_at = 0;
                                const std::string txt = ReadDos("FDB\\TXT\\FDB1.TXT");
                                FILESHDRrecord h = Hdr("NODE.ZIP", 0, static_cast<int32_t>(txt.size()));
                                FILESIDXrecord x = Idx("NODE.ZIP");
                                x.LongDescPtr = h.LongDescPtr;
                                WriteFile("AREA1/NODE.ZIP", "a caller's upload");
                                WriteFile("FDB/TXT/FDB1.TXT", txt + std::string("node\0", 5));
                                WriteFile("FDB/HDR/FDB1.HDR", ReadDos("FDB\\HDR\\FDB1.HDR") + Bytes(h));
                                WriteFile("FDB/IDX/FDB1.IDX", ReadDos("FDB\\IDX\\FDB1.IDX") + Bytes(x));
                                TIC();
                              },
                              [this] {
                                std::string e = TicCheck();
                                if (!e.empty()) return e;
                                int node = 0;
                                for (const auto& h : Records<FILESHDRrecord>(ReadDos("FDB\\HDR\\FDB1.HDR")))
                                  node += h.Name.str() == "NODE.ZIP";
                                if (node != 1) return std::string("the node's entry is lost or doubled");
                                // Only a TIC that could not be deleted, and was said so, stays.
                                if ((Exists("IN/ONE.TIC") || Exists("IN/TWO.TIC")) &&
                                    env_.out.find("Could not delete") == std::string::npos)
                                  return std::string("work left");
                                return std::string();
                              }};
  const Scenario fmove_s = {
      "FMOVE",
      [] {
        WriteFile("files.ra", Join(std::vector<FILESrecord>{FileArea("Utilities", "U"), FileArea("Two", "T")}));
        WriteFile("FDB/HDR/FDB1.HDR", "hdr1");
        WriteFile("FDB/IDX/FDB1.IDX", "idx1");
        WriteFile("FDB/TXT/FDB1.TXT", "txt1");
      },
      [] { fmove(1, 3); },
      [] {
        auto v = Records<FILESrecord>(ReadFile("files.ra"));
        if (ReadFile("files.ra").size() % 168) return std::string("half a record");
        bool at1 = v.size() >= 1 && v[0].Name.str() == "Utilities";
        bool at3 = v.size() >= 3 && v[2].Name.str() == "Utilities";
        if (!at1 && !at3) return std::string("the area is gone");
        if (v.size() < 2 || v[1].Name.str() != "Two") return std::string("another area changed");
        for (const char* k : {"HDR", "IDX", "TXT"}) {
          std::string want = std::string(k == std::string("HDR") ? "hdr1" : k == std::string("IDX") ? "idx1" : "txt1");
          std::string f1 = ReadDos(std::string("FDB\\") + k + "\\FDB1." + k);
          std::string f3 = ReadDos(std::string("FDB\\") + k + "\\FDB3." + k);
          if (f1 != want && f3 != want) return std::string("a database file is gone");
          if ((f1 == want && !at1) || (f3 == want && !at3)) return std::string("database files under an unused area");
        }
        return std::string();
      }};
  const Scenario mcompress_s = {
      "MCOMPRESS",
      [] {
        std::vector<MESSAGErecord> v;
        for (const char* n : {"A", "", "B", "", "C"}) v.push_back(MsgArea(n, std::string("J") + n));
        WriteFile("messages.ra", Join(v));
      },
      [] { mcompress(1, 0); },
      [] {
        const std::string raw = ReadFile("messages.ra");
        if (raw.size() % 224) return std::string("half a record");
        std::set<std::string> names;
        for (const MESSAGErecord& m : Records<MESSAGErecord>(raw))
          if (m.Name.len) names.insert(m.Name.str() + "=" + m.JAMBase.str());
        for (const char* n : {"A=JA", "B=JB", "C=JC"})
          if (!names.count(n)) return std::string("area lost: ") + n;
        return std::string();
      }};
  std::string big;
  for (int i = 0; i < 300; ++i) big += "log line " + std::to_string(i) + "\r\n";
  std::string kept;
  {
    int64_t pos = 0;
    size_t start = 0;
    for (size_t i = 0; i < big.size(); ++i)
      if (big[i] == '\n') {
        pos = static_cast<int64_t>(i) + 1;
        if (static_cast<int64_t>(big.size()) - pos < 500) {
          kept = big.substr(start);
          break;
        }
        start = i + 1;
      }
  }
  const Scenario log_s = {"LOG", [big] { WriteFile("RA.LOG", big); }, [] { log(".", "RA.LOG", 500); },
                          [big, kept] {
                            std::string now = ReadFile("RA.LOG");
                            // A journal left by a failed cut is finished by the next run.
                            if (Exists("MRTRIM.JNL")) {
                              log(".", "RA.LOG", 500);
                              if (ReadFile("RA.LOG") != kept) return std::string("the next run did not finish the trim");
                            } else if (now != big && now != kept) {
                              return std::string("log changed into something else");
                            }
                            if (Exists("MRTRIM.JNL")) return std::string("journal left");
                            return std::string();
                          }};
  const Scenario ini_s = {"INI write", [] { WriteFile("s.ini", "[A]\r\nk=1\r\n"); },
                          [] {
                            // As a caller would: a negative code is said.
                            int r = OpenConfigFile("s.ini");
                            if (r == 1) r = SaveConfigString("A", "k", "2");
                            if (r != 1) console().Out("Error " + std::to_string(r) + " (" + ErrorText(errno) + ")");
                            CloseConfigFile();
                          },
                          [] {
                            std::string now = ReadFile("s.ini");
                            if (now != "[A]\r\nk=1\r\n" && now != "[A]\r\nk=2\r\n") return std::string("settings damaged");
                            if (!env().Find("M+*.*", 0).empty()) return std::string("temporary file left");
                            return std::string();
                          }};
  const Scenario fset_s = {
      "FSET",
      [] {
        WriteFile("files.ra", Bytes(FileArea("Utilities", "U")));
        WriteFile("FDB/HDR/FDB1.HDR", Bytes(Hdr("A.ZIP")) + Bytes(Hdr("B.ZIP")) + Bytes(Hdr("C.ZIP")));
      },
      [] { fset(kFileDeleted, 1, 1, 1); },
      [] {
        const std::string raw = ReadFile("FDB/HDR/FDB1.HDR");
        if (raw.size() != 3 * 194) return std::string("records lost or cut");
        for (const FILESHDRrecord& h : Records<FILESHDRrecord>(raw))
          if (h.Attrib & ~kFileDeleted) return std::string("another bit changed");
        return std::string();
      }};
  const Scenario mdelete_s = {
      "MDELETE",
      [] {
        WriteFile("messages.ra", Join(std::vector<MESSAGErecord>{MsgArea("A", "JA"), MsgArea("B", "JB")}));
        for (const char* b : {"JA", "JB"})
          for (const char* ext : {".JHR", ".JDT", ".JDX", ".JLR"}) WriteFile(std::string(b) + ext, b);
        WriteFile("DEL.NA", "B\r\n");
      },
      [] { mdelete("DEL.NA", 0); },
      [] {
        auto v = Records<MESSAGErecord>(ReadFile("messages.ra"));
        if (v.size() != 2 || v[0].Name.str() != "A") return std::string("another area changed");
        for (const char* ext : {".JHR", ".JDT", ".JDX", ".JLR"})
          if (!Exists(std::string("JA") + ext)) return std::string("another base was deleted");
        // The base goes only with its area (or the intent finishes it).
        if (v[1].Name.len != 0 && !Exists("JB.JHR")) return std::string("the base went, the area stayed");
        return std::string();
      }};
  // The hub: a file-base echo and a passthrough one, each to a node and a
  // point. A TIC that is gone has its file with every link (in its flow
  // file, or waiting in the queue), under a name that holds its bytes;
  // a TIC that is there still has its file.
  const Scenario hub_s = {
      "TIC hub",
      [this] {
        MakeHubTree(dir_);
        struct timespec fixed[2] = {{946684800, 0}, {946684800, 0}};  // the same date on every run
        for (const char* f : {"IN/A.ZIP", "IN/B.ZIP", "IN/A.TIC", "IN/B.TIC"}) utimensat(AT_FDCWD, f, fixed, 0);
      },
      [] { TIC(); },
      [] {
        Queue q;
        if (!ReadQueue(&q)) return std::string("the queue cannot be read");
        for (const char* n : {"A", "B"}) {
          const std::string file = std::string(n) + ".ZIP", data = std::string("the data of ") + n;
          // A TIC the done list names was handled (it could not be deleted).
          const bool tic_there = Exists(std::string("IN/") + n + ".TIC") &&
                                 ReadFile("MOSSFERN.DNE").find(std::string(n) + ".TIC ") == std::string::npos;
          if (tic_there && ReadFile("IN/" + file) != data && ReadFile("AREA1/" + file) != data)
            return file + " is gone while its TIC waits";
          if (tic_there) continue;
          for (const char* flow : {"OUT/139c0003.flo", "OUT/139c0004.pnt/00000005.hlo"}) {
            std::vector<std::string> lines = TextLines(ReadFile(flow));
            for (const FlowEntry& e : q.entries)
              if (e.flow.size() >= strlen(flow) && e.flow.compare(e.flow.size() - strlen(flow), strlen(flow), flow) == 0)
                lines.insert(lines.end(), e.lines.begin(), e.lines.end());
            bool has = false;
            for (const std::string& l : lines)
              if (l.size() > file.size() && l.compare(l.size() - file.size() - 1, std::string::npos, "/" + file) == 0 &&
                  ReadFile(l.substr(1)) == data)
                has = true;
            if (!has) return std::string(flow) + " never gets " + file + " whose TIC is gone";
          }
        }
        std::vector<FILESHDRrecord> h;
        std::vector<FILESIDXrecord> x;
        return Area1InStep(&h, &x);
      },
      [](Snapshot* t) {
        // Spool names come from the clock: the spool and the flow lines
        // are compared by what they name, not by those names.
        Snapshot kept;
        std::map<std::string, int> spool;
        for (auto& kv : *t) {
          // Temporary files a failure left are the next run's sweep's.
          const size_t slash = kv.first.rfind('/');
          if (kv.first == "MOSSFERN.SEQ" || TempOwner(kv.first.substr(slash == std::string::npos ? 0 : slash + 1)))
            continue;
          if (kv.first == "MOSSFERN.LOG") {
            std::string log = kv.second;
            for (size_t at; (at = log.find(".tic)")) != std::string::npos && at >= 8;) log.replace(at - 8, 13, "(spool)");
            kept[kv.first] = log;
            continue;
          }
          if (kv.first.compare(0, 7, "TICOUT/") == 0) {
            ++spool[kv.first.find('/', 7) == std::string::npos ? "tic" : kv.first.substr(kv.first.rfind('/'))];
            continue;
          }
          if (kv.first.compare(0, 4, "OUT/") == 0) {
            std::string names;
            for (const std::string& l : TextLines(kv.second))
              names += (l.size() > 4 && l.compare(l.size() - 4, 4, ".tic") == 0 ? std::string("tic")
                                                                                   : l.substr(l.rfind('/') + 1)) + "\n";
            kept[kv.first] = names;
            continue;
          }
          kept[kv.first] = kv.second;
        }
        for (const auto& kv : spool) kept["TICOUT" + kv.first] = std::to_string(kv.second);
        *t = kept;
      }};
  // POST into an echomail JAM base that holds a message: after a failure
  // and the next run's recovery the base reads whole with one message or
  // two, counts them, has no tail, and ECHOMAIL.JAM names the second when
  // it is there (or a line said it could not).
  const Scenario post_s = {
      "POST",
      [] {
        WriteJamTree("ECHO", 2, false);
        WriteFile("NOTE.TXT", "A note\r\n");
        JamBase base("MSG\\ECHO");
        JamMessage first;
        first.text = "first\r";
        std::string why;
        base.Append(&first, 5, &why);
      },
      [] {
        PostOrder o;
        o.area = 1;
        o.file = "NOTE.TXT";
        PostCommand(o);
      },
      [this] {
        std::string what;
        RecoverJamAppend(5, &what);
        JamDecoded d;
        const std::string e = DecodeJam("MSG/ECHO", &d);
        if (!e.empty()) return e;
        if (d.msgs.empty() || d.msgs.size() > 2) return std::to_string(d.msgs.size()) + " messages";
        if (d.active != d.msgs.size()) return "ActiveMsgs " + std::to_string(d.active);
        if (ReadFile("MSG/ECHO.jhr").size() != d.header_end) return std::string("a header tail");
        if (ReadFile("MSG/ECHO.jdt").size() != d.text_end) return std::string("a text tail");
        if (d.msgs.size() == 2 && ReadFile("MSG/ECHOMAIL.JAM") != "MSG\\ECHO 2\r\n" &&
            env_.out.find("ECHOMAIL.JAM") == std::string::npos)
          return "ECHOMAIL.JAM holds " + ReadFile("MSG/ECHOMAIL.JAM");
        if (Exists(kJamJournal)) return std::string("MOSSJAM.JNL is left");
        return std::string();
      },
      [](Snapshot* t) {
        // Temporary files a failure left are the next run's sweep's.
        for (auto it = t->begin(); it != t->end();) {
          const size_t slash = it->first.rfind('/');
          it = TempOwner(it->first.substr(slash == std::string::npos ? 0 : slash + 1)) ? t->erase(it) : std::next(it);
        }
      }};
  const Scenario* all[] = {&tic, &tic_again, &fmove_s, &mcompress_s, &log_s, &ini_s, &fset_s, &mdelete_s, &hub_s, &post_s};
  const Scenario* s = all[GetParam()];
  total = Table(*s);
  printf("[ fault table ] %-13s %4d faulty runs, %d of them with another outcome than the clean run\n", s->name,
         total, changed_);
  EXPECT_GT(total, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultTableTest, ::testing::Range(0, 10));

}  // namespace
}  // namespace mr
