// PathResolver: Linux paths found without regard to ASCII case, as DOS finds
// files, and what makes that cheap: the paths resolved so far (each checked
// by one lstat when used again), and a listing of each directory looked in,
// current by the directory's stamp and by the changes this process makes
// (BeforeChange, AfterChange), so a directory is read once per change made
// elsewhere, not per lookup; and, while a Reuse scope lives, the last few
// lookups themselves, until this process changes something. New names take
// the case of their directory's files. The Env owns one; nothing else
// touches these caches.
#ifndef MOSSRAKE_PLATFORM_PATH_RESOLVER_H
#define MOSSRAKE_PLATFORM_PATH_RESOLVER_H

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace mr {

class PathResolver {
 public:
  // A path with single slashes resolved component by component; *complete
  // false when some component is not there (the rest is kept as given).
  // Through the cache of resolved paths, the directory first: a name not
  // there yet costs a look at its directory, not a stat of every component.
  std::string Resolve(const std::string& path, bool* complete);
  // The lstat the last Resolve made of exactly path, when it made one and
  // path is no link: a Stat right after it needs no second one.
  bool LastStat(const std::string& path, struct stat* st) const {
    return LastLstat(path, st) && !S_ISLNK(st->st_mode);
  }
  // The same, links too (for what looks at the link itself).
  bool LastLstat(const std::string& path, struct stat* st) const {
    if (last_lstat_path_ != path) return false;
    *st = last_lstat_;
    return true;
  }
  // Whether the last Resolve found exactly path missing: its lstat said no
  // such file and its directory holds no other spelling of it.
  bool LastMissing(const std::string& path) const { return !path.empty() && missing_path_ == path; }
  void ForgetLastStat() {
    last_lstat_path_.clear();
    missing_path_.clear();
  }
  // After the current directory changed, relative lookups start afresh.
  void Forget() {
    resolved_.clear();
    ++change_count_;  // and no look made before serves again
  }
  // Something may have changed a file or a name (a write, a rename, a wait,
  // a command run): the next lookup looks again. Cheap; called by every
  // change the Env and its files make.
  static void Changed() { ++change_count_; }
  // A write to the open file inode (0: not known): only a look at that
  // file is made again.
  static void Changed(uint64_t inode);
  // Our own change of a file's mode, owner or times, to what now says: the
  // looks at it (by any name) take it instead of looking again.
  void Amended(const struct stat& now);
  // What a change of our own left at out (a file renamed there, st what
  // was seen of it): while Reuse scopes live, a lookup of path answers it.
  void Found(const std::string& path, const std::string& out, const struct stat& st);
  // While more Reuse scopes than none live, a path looked at (found or
  // not) is not looked at again until something changed (see LooksHold in
  // env.h).
  static void Reuse(int delta) {
    reuse_scopes_ += delta;
    if (reuse_scopes_ == 0 || (delta > 0 && reuse_scopes_ == 1)) ++change_count_;  // the outermost ends or begins
    if (delta > 0 && reuse_scopes_ == 1) ++hold_;
  }
  // Which outermost Reuse scope lives now (0: none): what stands for the
  // whole of one (the process's environment, which the run never sets) is
  // asked once in it.
  static uint64_t Hold() { return reuse_scopes_ > 0 ? hold_ : 0; }

  // One of our own changes to a directory entry. When the directory's
  // listings were current just before (its stamp unchanged since they were
  // read), they take the change and the new stamp, so a run that adds
  // thousands of files never reads a large directory again for each.
  struct DirChange {
    std::string dir;
    bool current = false;
  };
  DirChange BeforeChange(const std::string& path);
  // What the change left at path, when the caller knows it (else it is
  // looked at).
  enum class Left { kLook, kNothing, kFile, kDir };
  void AfterChange(const DirChange& c, const std::string& path, Left left = Left::kLook);
  // A rename from a to b within the one directory of c.
  void AfterRename(const DirChange& c, const std::string& a, Left a_left, const std::string& b, Left b_left);
  // The directory a change to path changes (as BeforeChange names it).
  static std::string DirOf(const std::string& path);
  // The stat of directory dir made last, while a Reuse scope lives and
  // nothing changed since (the look that found a name missing there, or
  // the look after a change of ours to it): a change about to be made
  // there, and the owner a new file takes from it, need no other.
  bool DirSeen(const std::string& dir, struct stat* st) const;
  // The last component of a Linux path that does not exist yet in the case
  // its directory's files use: all lower case there makes it lower case,
  // anything else upper case (as DOS shows names); an empty directory goes
  // by its parent.
  void CaseForNew(std::string* path);

 private:
  struct DirListing {
    bool valid = false;
    int64_t mtime = 0;
    uint64_t inode = 0;
    std::unordered_map<std::string, std::string> names;  // lower case -> as stored
    int letter_case = 0;  // of the files' names with letters: 0 none, 1 all lower, 2 any upper
    int upper_files = 0, lower_files = 0;  // what letter_case is made of
    int dir_case = 0;  // the same of the directories' names (a tree with no file yet)
    std::unordered_map<std::string, bool> is_dir;  // lower case -> a directory
  };
  static void Count(DirListing* l, const std::string& name, int delta);
  // One change at path applied to the listings of c's directory, which
  // now stands as dir_st says.
  void Apply(const DirChange& c, const std::string& path, Left left, bool dir_ok, const struct stat& dir_st);
  // Whether a listing of dir (with or without its trailing slash) is held.
  bool HasListing(const std::string& dir) const;
  bool FindNoCase(const std::string& dir, const std::string& name, std::string* found);
  DirListing* Listing(const std::string& dir);
  std::string NewNameCase(const std::string& dir, const std::string& name);
  std::string ResolveNow(const std::string& path, bool* complete);
  // A path that resolved whole, for the next lookup of it.
  void KeepResolved(const std::string& path, const std::string& out);
  // Component by component from the root, each looked up in its directory.
  std::string ResolveCase(const std::string& path, bool* complete);
  std::unordered_map<std::string, std::string> resolved_;
  std::unordered_map<std::string, DirListing> listings_;
  struct stat last_lstat_ {};
  std::string last_lstat_path_;
  std::string missing_path_;
  // The last lookups made within a Reuse scope, each with what it left
  // (its answer, its lstat, whether it found the name missing): the same
  // path asked again with no change of ours between (a check, then the
  // open; a move's checks of both names) is answered by it.
  struct Look {
    const PathResolver* owner = nullptr;
    uint64_t count = 0;  // change_count_ when it was made
    std::string path, out, lstat_path, missing;
    bool complete = false;
    struct stat st {};
  };
  // A look, while Reuse scopes live (the oldest of the ring gives way).
  void Remember(const std::string& path, const std::string& out, const std::string& lstat_path,
                const struct stat& st, const std::string& missing, bool complete);
  // What DirSeen answers, and the look that makes it.
  struct DirLook {
    const PathResolver* owner = nullptr;
    uint64_t count = 0;
    std::string dir;
    struct stat st {};
  };
  void SawDir(const std::string& dir, const struct stat& st);
  // A stat of dir, which DirSeen answers next.
  bool StatDir(const std::string& dir, struct stat* st);
  static DirLook dir_look_;
  static constexpr int kLooks = 4;
  static Look looks_[kLooks];
  static int next_look_;
  static uint64_t change_count_;
  static int reuse_scopes_;
  static uint64_t hold_;
};

}  // namespace mr

#endif  // MOSSRAKE_PLATFORM_PATH_RESOLVER_H
