// The file-echo hub's settings, read once from MOSSFERN.INI: our AKAs, the
// Binkley-style outbound, the TIC spool, the duplicate history,
// auto-creation; [Links] (password, flavour, create, paused, our AKA toward
// the link) and each area's Links=, Passthrough= and Description=. With
// none of these keys the hub is off.
//
// A [Links] value is the password first, then option words. A link may
// send only with a password, or with "-" in its place: it has none, and
// its TICs carry none (said once a run). A value that starts with an
// option word, or is empty, is said and the link is not used at all.
#ifndef MOSSRAKE_TIC_HUB_H
#define MOSSRAKE_TIC_HUB_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/ftnaddr.h"
#include "common/ini.h"

namespace mr {

enum class Flavour { kNormal, kHold, kCrash, kDirect, kImmediate };

struct LinkInfo {
  FtnAddress address;
  std::string password;  // empty: the link has none ("-")
  bool usable = true;    // false: its [Links] line is wrong (said), it is not used
  Flavour flavour = Flavour::kNormal;
  bool create = false;   // may create areas
  bool paused = false;   // gets nothing while paused
  bool has_aka = false;  // our AKA toward it was given
  FtnAddress aka;
  std::vector<std::string> groups;  // "groups=A,B": the areas FileFix offers it; none: every area
  std::string fix_password;         // "fixpw=WORD": its FileFix password; empty: the TIC password
};

struct AreaLink {
  FtnAddress address;
  bool receives = true;  // ",w" (write-only) clears it
  bool sends = true;     // ",r" (read-only) clears it
};

struct HubArea {
  std::vector<AreaLink> links;
  bool passthrough = false;
  std::string description;
  std::vector<std::string> bad_links;  // Links= words that are no address
  bool too_long = false;               // Links= longer than a line can hold: no link read
  bool linked() const { return !links.empty(); }
};

struct Hub {
  std::vector<FtnAddress> akas;  // [Options] Address=; the first is the main one
  std::string outbound;          // Linux path of the base outbound directory
  bool flow_dos = false;         // FlowPaths=DOS: flow lines name DOS paths
  std::string tic_out;           // TicOutDirectory= (DOS path)
  std::string dupe_history;      // DupeHistory= (DOS path)
  int32_t auto_create = 0;       // AutoCreate=: template file area, 0 none
  std::string auto_create_dir;   // AutoCreateDirectory= (DOS path), else the template's parent
  int32_t busy_stale_hours = 6;  // BusyStaleHours=: an older .bsy is taken over
  std::vector<LinkInfo> links;   // [Links]
  std::vector<std::string> problems;  // what could not be read, said once per run
  std::vector<std::string> notes;     // choices worth a line once per run
  bool on() const { return !akas.empty(); }
};

// The main domain: that of Address='s first AKA, "fidonet" when it names
// none. An address without a domain is in the domain of our AKA of its
// zone, else the main one.
std::string MainDomain(const Hub& hub);
std::string DomainOf(const Hub& hub, const FtnAddress& a);

// The blank-separated words of a value.
std::vector<std::string> Words(const std::string& text);

// From MOSSFERN.INI.
Hub LoadHub(const IniFile& ini);
// The area's own section only: Links= there makes the area a hub area.
HubArea LoadHubArea(const IniFile& ini, const std::string& tag);

// The [Links] line of an address (usable or not); null when it has none.
const LinkInfo* FindLink(const Hub& hub, const FtnAddress& a);
const AreaLink* FindAreaLink(const HubArea& area, const FtnAddress& a);
bool IsOurs(const Hub& hub, const FtnAddress& a);
// Our AKA toward a link: the one [Links] names, else the first in its zone,
// else the main one.
FtnAddress AkaToward(const Hub& hub, const FtnAddress& link);

}  // namespace mr

#endif
