// mossrake: one command per run on a RemoteAccess 2.x tree.
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "shell/dispatch.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  // The program's Env: every command reaches it through env(), and a dry run
  // wraps it. It lives until the process ends: its caches of names (a
  // listing of each directory looked in) are not taken apart one by one
  // at the exit.
  static mr::PosixEnv* const real = new mr::PosixEnv;
  mr::ScopedEnv installed(real);
  mr::InstallSignalHandlers();
  std::vector<std::string> words(argv + 1, argv + argc);
  int rc = 0;
  if (mr::RunOptions(&words, &rc)) rc = mr::RunMossrake(words, mr::RealRoutines());
  mr::console().FlushOut();
  return rc;
}
