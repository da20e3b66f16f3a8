// Helpers for the fuzz targets: the input written to a scratch file once per
// call, and an invariant check that aborts (so the fuzzer keeps the input).
#ifndef MOSSRAKE_FUZZ_FUZZUTIL_H
#define MOSSRAKE_FUZZ_FUZZUTIL_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/env.h"

namespace mr {

inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/mossrake_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    return std::string(tmpl);
  }();
  return dir;
}

// Writes the input to DIR/name and returns that path.
inline std::string PutInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = ScratchDir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  return path;
}

#define FUZZ_CHECK(cond)                                              \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "invariant failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      abort();                                                        \
    }                                                                 \
  } while (0)

// The console stays quiet while fuzzing.
class QuietConsole : public Console {
 protected:
  void Emit(const std::string&, bool) override {}
};

class QuietEnv : public PosixEnv {
 public:
  Console& console() override { return quiet_; }

 private:
  QuietConsole quiet_;
};

inline void Quiet() {
  static QuietEnv env;
  SetEnv(&env);
}

}  // namespace mr

#endif
