#include "platform/path_resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/dospath.h"
#include "platform/syscalls.h"

namespace mr {

uint64_t PathResolver::change_count_ = 0;
int PathResolver::reuse_scopes_ = 0;
uint64_t PathResolver::hold_ = 0;
PathResolver::Look PathResolver::looks_[PathResolver::kLooks];
PathResolver::DirLook PathResolver::dir_look_;
int PathResolver::next_look_ = 0;

void PathResolver::Changed(uint64_t inode) {
  if (inode == 0) {
    ++change_count_;
    return;
  }
  // Only the looks whose lstat was of that file go; a name found missing
  // stays missing.
  for (Look& l : looks_)
    if (l.owner && !l.lstat_path.empty() && static_cast<uint64_t>(l.st.st_ino) == inode) l.owner = nullptr;
}

void PathResolver::Amended(const struct stat& now) {
  for (Look& l : looks_)
    if (l.owner == this && !l.lstat_path.empty() && l.st.st_ino == now.st_ino && l.st.st_dev == now.st_dev)
      l.st = now;
  if (!last_lstat_path_.empty() && last_lstat_.st_ino == now.st_ino && last_lstat_.st_dev == now.st_dev)
    last_lstat_ = now;
}

static int64_t StampOf(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The one entry of a directory that equals a name without regard to case.
// Listings are kept with the directory's modification time and read again
// when it changes, so a directory is scanned once per change, not per lookup.
PathResolver::DirListing* PathResolver::Listing(const std::string& dir) {
  struct stat st;
  // A name not found in a directory just looked up: that lookup's lstat of
  // the directory is its stamp.
  if (!LastStat(dir, &st) && Sys().stat(dir.c_str(), &st) != 0) return nullptr;
  SawDir(dir, st);
  const int64_t mtime = StampOf(st);
  DirListing& l = listings_[dir];
  if (!l.valid || l.mtime != mtime || l.inode != st.st_ino) {
    l.names.clear();
    l.is_dir.clear();
    l.valid = false;
    l.letter_case = 0;
    l.upper_files = l.lower_files = 0;
    l.dir_case = 0;
    int upper_dirs = 0, lower_dirs = 0;
    DIR* d = Sys().opendir(dir.c_str());
    if (!d) return nullptr;
    while (struct dirent* e = Sys().readdir(d)) {
      if (strpbrk(e->d_name, "\\:") || strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      const std::string lower = LowerAscii(e->d_name);
      l.names.emplace(lower, e->d_name);
      // The case of the files counts, not of the directories.
      if (e->d_type == DT_DIR) {
        l.is_dir[lower] = true;
        bool up = false, low = false;
        for (const char* c = e->d_name; *c; ++c) {
          up = up || (*c >= 'A' && *c <= 'Z');
          low = low || (*c >= 'a' && *c <= 'z');
        }
        upper_dirs += up;
        lower_dirs += !up && low;
        continue;
      }
      Count(&l, e->d_name, 1);
    }
    Sys().closedir(d);
    l.dir_case = upper_dirs > 0 ? 2 : lower_dirs > 0 ? 1 : 0;
    l.valid = true;
    l.mtime = mtime;
    l.inode = st.st_ino;
  }
  return &l;
}

void PathResolver::Count(DirListing* l, const std::string& name, int delta) {
  bool upper = false, lower = false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') upper = true;
    if (c >= 'a' && c <= 'z') lower = true;
  }
  if (upper) l->upper_files += delta;
  else if (lower) l->lower_files += delta;
  l->letter_case = l->upper_files > 0 ? 2 : l->lower_files > 0 ? 1 : 0;
}

bool PathResolver::HasListing(const std::string& dir) const {
  for (const std::string& key : {dir, dir + "/"}) {
    auto it = listings_.find(key);
    if (it != listings_.end() && it->second.valid) return true;
  }
  return false;
}

PathResolver::DirChange PathResolver::BeforeChange(const std::string& path) {
  DirChange c;
  c.dir = DirOf(path);
  if (!HasListing(c.dir)) return c;  // nothing to keep current: no stat
  struct stat st;
  if (!DirSeen(c.dir, &st) && !StatDir(c.dir, &st)) return c;
  c.current = true;
  for (const std::string& key : {c.dir, c.dir + "/"}) {
    auto it = listings_.find(key);
    if (it != listings_.end() && it->second.valid && (it->second.mtime != StampOf(st) || it->second.inode != st.st_ino))
      c.current = false;
  }
  return c;
}

std::string PathResolver::DirOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? "." : path.substr(0, cut == 0 ? 1 : cut);
}

void PathResolver::AfterChange(const DirChange& c, const std::string& path, Left left) {
  ++change_count_;  // the change is made: no look from before it serves again
  ForgetLastStat();
  if (!HasListing(c.dir)) return;
  struct stat dir_st;
  const bool dir_ok = StatDir(c.dir, &dir_st);
  Apply(c, path, left, dir_ok, dir_st);
}

void PathResolver::AfterRename(const DirChange& c, const std::string& a, Left a_left, const std::string& b,
                               Left b_left) {
  ++change_count_;
  ForgetLastStat();
  if (!HasListing(c.dir)) return;
  struct stat dir_st;  // one look at the directory for both names
  const bool dir_ok = StatDir(c.dir, &dir_st);
  Apply(c, a, a_left, dir_ok, dir_st);
  Apply(c, b, b_left, dir_ok, dir_st);
}

void PathResolver::Apply(const DirChange& c, const std::string& path, Left left, bool dir_ok,
                         const struct stat& dir_st) {
  const size_t cut = path.find_last_of('/');
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  const std::string lower = LowerAscii(name);
  struct stat st;
  bool there = left == Left::kFile || left == Left::kDir;
  if (left == Left::kLook) {
    there = Sys().lstat(path.c_str(), &st) == 0;
  } else {
    st.st_mode = left == Left::kDir ? S_IFDIR : S_IFREG;
  }
  for (const std::string& key : {c.dir, c.dir + "/"}) {
    auto it = listings_.find(key);
    if (it == listings_.end() || !it->second.valid) continue;
    DirListing& l = it->second;
    if (!c.current || !dir_ok || name.empty() || strpbrk(name.c_str(), "\\:")) {
      l.valid = false;
      continue;
    }
    auto old = l.names.find(lower);
    if (old != l.names.end() && old->second == name) {
      if (l.is_dir.count(lower)) l.is_dir.erase(lower);
      else Count(&l, name, -1);
      l.names.erase(old);
    }
    if (there) {
      if (l.names.count(lower)) {  // another spelling of it is there too: read afresh
        l.valid = false;
        continue;
      }
      l.names.emplace(lower, name);
      if (S_ISDIR(st.st_mode)) l.is_dir[lower] = true;
      else Count(&l, name, 1);
    }
    l.mtime = StampOf(dir_st);
    l.inode = dir_st.st_ino;
  }
}

bool PathResolver::FindNoCase(const std::string& dir, const std::string& name, std::string* found) {
  DirListing* l = Listing(dir);
  if (!l) return false;
  auto it = l->names.find(LowerAscii(name));
  if (it == l->names.end()) return false;
  *found = it->second;
  return true;
}

std::string PathResolver::NewNameCase(const std::string& dir, const std::string& name) {
  DirListing* l = Listing(dir.empty() ? "." : dir);
  int c = l ? l->letter_case : 0;
  if (c == 0) {
    // An empty directory goes by its parent; a parent with no file yet by
    // its directories' names (a lower-case tree stays lower case from its
    // first file).
    DirListing* p = Listing((dir.empty() ? std::string(".") : dir) + "/..");
    c = p ? p->letter_case : 0;
    if (c == 0 && p) c = p->dir_case;
  }
  return c == 1 ? LowerAscii(name) : UpperAscii(name);
}

void PathResolver::CaseForNew(std::string* path) {
  struct stat st;
  // It is there: its spelling stays.
  if (!LastMissing(*path) && Sys().lstat(path->c_str(), &st) == 0) return;
  const size_t cut = path->find_last_of('/');
  const std::string dir = cut == std::string::npos ? "" : path->substr(0, cut == 0 ? 1 : cut);
  const std::string name = cut == std::string::npos ? *path : path->substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return;
  *path = (cut == std::string::npos ? "" : path->substr(0, cut + 1)) + NewNameCase(dir, name);
}

// Resolves each component without regard to case: the exact name first,
// else the one entry of the directory that equals it in ASCII case.
std::string PathResolver::ResolveCase(const std::string& path, bool* complete) {
  std::string out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out = "/";
    i = 1;
  }
  bool resolving = true;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string comp = path.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string cand = out + comp;
    if (resolving && comp != "." && comp != "..") {
      struct stat st;
      if (Sys().lstat(cand.c_str(), &st) != 0) {
        std::string actual;
        if (FindNoCase(out.empty() ? "." : out, comp, &actual)) {
          cand = out + actual;
        } else {
          resolving = false;
        }
      }
    }
    out = cand;
    if (i <= path.size()) out += "/";
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  *complete = resolving;
  return out;
}

std::string PathResolver::Resolve(const std::string& path, bool* complete) {
  if (reuse_scopes_ > 0)
    for (const Look& l : looks_) {
      if (l.owner != this || l.count != change_count_ || l.path != path) continue;
      last_lstat_path_ = l.lstat_path;
      last_lstat_ = l.st;
      missing_path_ = l.missing;
      *complete = l.complete;
      return l.out;
    }
  std::string out = ResolveNow(path, complete);
  Remember(path, out, last_lstat_path_, last_lstat_, missing_path_, *complete);
  return out;
}

void PathResolver::SawDir(const std::string& dir, const struct stat& st) {
  if (reuse_scopes_ <= 0) return;
  dir_look_.owner = this;
  dir_look_.count = change_count_;
  dir_look_.dir = dir;
  dir_look_.st = st;
}

bool PathResolver::StatDir(const std::string& dir, struct stat* st) {
  if (Sys().stat(dir.c_str(), st) != 0) return false;
  SawDir(dir, *st);
  return true;
}

bool PathResolver::DirSeen(const std::string& dir, struct stat* st) const {
  if (reuse_scopes_ <= 0 || dir_look_.owner != this || dir_look_.count != change_count_ || dir_look_.dir != dir)
    return false;
  *st = dir_look_.st;
  return true;
}

void PathResolver::Found(const std::string& path, const std::string& out, const struct stat& st) {
  Remember(path, out, out, st, std::string(), true);
}

void PathResolver::Remember(const std::string& path, const std::string& out, const std::string& lstat_path,
                            const struct stat& st, const std::string& missing, bool complete) {
  if (reuse_scopes_ <= 0) return;
  Look& l = looks_[next_look_];
  next_look_ = (next_look_ + 1) % kLooks;
  l.owner = this;
  l.count = change_count_;
  l.path = path;
  l.out = out;
  l.lstat_path = lstat_path;
  l.st = st;
  l.missing = missing;
  l.complete = complete;
}

std::string PathResolver::ResolveNow(const std::string& path, bool* complete) {
  // Paths that resolved whole are remembered; a remembered one is used while
  // it still exists, so repeated lookups cost one stat, not directory scans.
  auto hit = resolved_.find(path);
  struct stat st;
  ForgetLastStat();  // what it holds is this lookup's own, never an older one
  std::string gone;  // the remembered spelling, not there now
  if (hit != resolved_.end()) {
    if (Sys().lstat(hit->second.c_str(), &st) == 0) {
      last_lstat_ = st;  // Stat of the same path can use it (not for links)
      last_lstat_path_ = hit->second;
      *complete = true;
      return hit->second;
    }
    if (errno == ENOENT) gone = hit->second;
  }
  const size_t cut = path.find_last_of('/');
  const std::string leaf = cut == std::string::npos ? "" : path.substr(cut + 1);
  const bool has_dir = !(cut == std::string::npos || cut == 0 || leaf.empty() || leaf == "." || leaf == "..");
  if (has_dir && gone.empty()) {
    // Its directory remembered, the name is looked for there at once: found,
    // it vouches for the directory's spelling too (one lstat, not two).
    auto dir_hit = resolved_.find(path.substr(0, cut));
    if (dir_hit != resolved_.end()) {
      const std::string guess = dir_hit->second + "/" + leaf;
      if (Sys().lstat(guess.c_str(), &st) == 0) {
        last_lstat_ = st;
        last_lstat_path_ = guess;
        *complete = true;
        KeepResolved(path, guess);
        return guess;
      }
      if (errno == ENOENT) gone = guess;  // not looked at again below
    }
  }
  std::string out;
  if (!has_dir) {
    out = ResolveCase(path, complete);
  } else {
    const std::string dir = Resolve(path.substr(0, cut), complete);
    out = dir + "/" + leaf;
    if (!*complete) return out;
    // The spelling just found gone is not looked at twice.
    int failed = out == gone ? ENOENT : 0;
    if (!failed && Sys().lstat(out.c_str(), &st) == 0) {
      last_lstat_ = st;
      last_lstat_path_ = out;
    } else {
      if (!failed) failed = errno;
      std::string actual;
      if (FindNoCase(dir, leaf, &actual)) {
        out = dir + "/" + actual;
      } else {
        *complete = false;
        if (failed == ENOENT) missing_path_ = out;
      }
    }
  }
  if (*complete) KeepResolved(path, out);
  return out;
}

void PathResolver::KeepResolved(const std::string& path, const std::string& out) {
  // Room for every FDB file of 65,535 areas and more: a run over
  // thousands of areas must not start the cache afresh for each TIC.
  if (resolved_.size() > (1u << 18)) resolved_.clear();
  resolved_[path] = out;
}

}  // namespace mr
