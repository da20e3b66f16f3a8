/*
 * Turns ini text into plain Hub and HubArea values, then answers questions about addresses by
 * searching them from the front. A value that cannot be used does not stop the loading: most are
 * noted in a list for the caller to print, and reading goes on. The lookups change nothing, and
 * the pointers they return lead into the vectors of the Hub or HubArea passed in, so they hold
 * only while that object lives and its vectors are not altered.
 */
#include "tic/hub.h"

#include <sstream>

#include "common/ini.h"
#include "common/numbers.h"
#include "platform/dospath.h"

namespace mr {

namespace {

std::string Text(const IniFile& ini, const std::string& group, const char* key) {
  std::string v;
  IniText(ini, group, key, &v, 255);
  return v;
}

// *f is written only on a match, so LoadHub can pass a link's own flavour and keep its value when
// the word is something else.
bool Flavoured(const std::string& w, Flavour* f) {
  static const struct {
    const char* word;
    Flavour flavour;
  } kWords[] = {{"normal", Flavour::kNormal}, {"hold", Flavour::kHold}, {"crash", Flavour::kCrash},
                {"direct", Flavour::kDirect}, {"immediate", Flavour::kImmediate}};
  for (const auto& k : kWords)
    if (EqualNoCase(w, k.word)) {
      *f = k.flavour;
      return true;
    }
  return false;
}

// A password spelled like one of these words, or like an address, cannot be used: LoadHub takes it
// for an option and sets the link aside.
bool IsOptionWord(const std::string& w) {
  FtnAddress a;
  return EqualNoCase(w, "create") || EqualNoCase(w, "paused") || ParseFtnAddress(w, &a);
}

}  // namespace

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

Hub LoadHub(const IniFile& ini) {
  Hub h;
  // Done before [Links], because the unknown-word message there asks h.on(). A bad word is left
  // out, so the main AKA is the first word that parses.
  for (const std::string& w : Words(Text(ini, "Options", "Address"))) {
    FtnAddress a;
    if (ParseFtnAddress(w, &a))
      h.akas.push_back(a);
    else
      h.problems.push_back("[Options] Address= holds " + w + ", which is no FidoNet address");
  }
  // Trailing slashes are dropped, so /out// becomes /out; the size test keeps a lone / whole.
  h.outbound = Text(ini, "Options", "Outbound");
  while (h.outbound.size() > 1 && h.outbound.back() == '/') h.outbound.pop_back();
  h.flow_dos = EqualNoCase(Text(ini, "Options", "FlowPaths"), "DOS");
  h.tic_out = Text(ini, "Options", "TicOutDirectory");
  h.dupe_history = Text(ini, "Options", "DupeHistory");
  int32_t v = 0;
  const int ac = IniLong(ini, "Options", "AutoCreate", &v);
  if (ac == 1 && v > 0) {
    h.auto_create = v;
  } else if (ac == -8) {
    // "yes" or "on" read as off would quarantine every new echo unexplained.
    h.problems.push_back("[Options] AutoCreate= holds " + Text(ini, "Options", "AutoCreate") +
                         ", which is no area number; no area is created");
  }
  h.auto_create_dir = Text(ini, "Options", "AutoCreateDirectory");
  // Zero, a negative number or an unreadable value leaves the default of 6 hours.
  if (IniLong(ini, "Options", "BusyStaleHours", &v) == 1 && v > 0) h.busy_stale_hours = v;
  for (const ConfigItem& item : IniItems(ini, "Links")) {
    LinkInfo l;
    if (!ParseFtnAddress(item.key, &l.address)) continue;
    const std::vector<std::string> w = Words(item.value);
    // The first word is the password, as it always was; the options follow.
    // A first word that is an option word means the password was left out.
    Flavour f;
    // With "crash create" the first word is a flavour, so the link becomes unusable with an empty
    // password. The loop below starts at word 1, so create still counts but crash does not. f is
    // only scratch here.
    if (w.empty() || Flavoured(w[0], &f) || IsOptionWord(w[0])) {
      l.usable = false;
      h.problems.push_back("[Links] " + item.key + (w.empty() ? " has no password" : " starts with " + w[0]) +
                           ": the password comes first (\"-\" for none); the link is not used until it is fixed");
    } else if (w[0] == "-") {
      h.notes.push_back("[Links] " + item.key + " has no password (\"-\"): its TICs are taken without one");
    } else {
      l.password = w[0];
    }
    for (size_t i = 1; i < w.size(); ++i) {
      if (Flavoured(w[i], &l.flavour)) continue;
      if (EqualNoCase(w[i], "create")) {
        l.create = true;
      } else if (EqualNoCase(w[i], "paused")) {
        l.paused = true;
      } else if (w[i].size() > 6 && EqualNoCase(w[i].substr(0, 6), "fixpw=")) {
        l.fix_password = w[i].substr(6);
      } else if (w[i].size() > 7 && EqualNoCase(w[i].substr(0, 7), "groups=")) {
        // For groups=A,,B the first pass takes A, the second finds an empty piece and skips it,
        // and the third finds no comma, takes B up to the end and moves at past the size, which
        // ends the loop.
        for (size_t at = 7; at <= w[i].size();) {
          size_t comma = w[i].find(',', at);
          if (comma == std::string::npos) comma = w[i].size();
          if (comma > at) l.groups.push_back(w[i].substr(at, comma - at));
          at = comma + 1;
        }
      } else if (ParseFtnAddress(w[i], &l.aka)) {
        l.has_aka = true;
      } else {
        // Words after the password were ignored before the hub: only a hub says so.
        if (h.on()) h.problems.push_back("[Links] " + item.key + " has the unknown word " + w[i]);
      }
    }
    // Unusable links are stored too, so whoever gets one from FindLink has to look at usable.
    h.links.push_back(l);
  }
  return h;
}

std::string MainDomain(const Hub& hub) {
  return hub.akas.empty() || hub.akas[0].domain.empty() ? "fidonet" : LowerAscii(hub.akas[0].domain);
}

// An AKA of the same zone that names no domain is passed over for a later one that does. Results
// are in lower case, so they can be compared directly.
std::string DomainOf(const Hub& hub, const FtnAddress& a) {
  if (!a.domain.empty()) return LowerAscii(a.domain);
  for (const FtnAddress& k : hub.akas)
    if (k.zone == a.zone && !k.domain.empty()) return LowerAscii(k.domain);
  return MainDomain(hub);
}

HubArea LoadHubArea(const IniFile& ini, const std::string& tag) {
  HubArea a;
  if (tag.empty() || !IniHasGroup(ini, tag)) return a;
  std::string links;
  if (IniText(ini, tag, "Links", &links, 65535) == -7) a.too_long = true;
  // "2:5020/1,r" gives a link that receives but does not send. All the text after the first comma
  // must be one flag, so an address followed by ",r,w" goes to bad_links and is not linked.
  for (const std::string& w : Words(links)) {
    AreaLink l;
    std::string addr = w;
    const size_t comma = w.find(',');
    if (comma != std::string::npos) {
      addr = w.substr(0, comma);
      const std::string flag = w.substr(comma + 1);
      if (EqualNoCase(flag, "r")) {
        l.sends = false;
      } else if (EqualNoCase(flag, "w")) {
        l.receives = false;
      } else {
        a.bad_links.push_back(w);
        continue;
      }
    }
    if (!ParseFtnAddress(addr, &l.address)) {
      a.bad_links.push_back(w);
      continue;
    }
    a.links.push_back(l);
  }
  int32_t v = 0;
  // Only the number 1 turns this on; any other value leaves the area an ordinary one.
  a.passthrough = IniLong(ini, tag, "Passthrough", &v) == 1 && v == 1;
  IniText(ini, tag, "Description", &a.description, 255);
  return a;
}

// With two lines for the same address, the first one answers.
const LinkInfo* FindLink(const Hub& hub, const FtnAddress& a) {
  for (const LinkInfo& l : hub.links)
    if (SameAddress(l.address, a)) return &l;
  return nullptr;
}

const AreaLink* FindAreaLink(const HubArea& area, const FtnAddress& a) {
  for (const AreaLink& l : area.links)
    if (SameAddress(l.address, a)) return &l;
  return nullptr;
}

bool IsOurs(const Hub& hub, const FtnAddress& a) {
  for (const FtnAddress& k : hub.akas)
    if (SameAddress(k, a)) return true;
  return false;
}

// An AKA given in [Links] wins even when the link is paused or unusable. With no AKAs at all the
// result is a default FtnAddress, so callers that need a real one check hub.on() first.
FtnAddress AkaToward(const Hub& hub, const FtnAddress& link) {
  const LinkInfo* l = FindLink(hub, link);
  if (l && l->has_aka) return l->aka;
  for (const FtnAddress& k : hub.akas)
    if (k.zone == link.zone) return k;
  return hub.akas.empty() ? FtnAddress() : hub.akas[0];
}

}  // namespace mr
