// The benchmark script stopped: it leaves nothing behind, however it
// ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support.h"

namespace fs = std::filesystem;

TEST(Bench, StopsAtOnceWithWhatItStartedAndRemovesItsFiles) {
  // HUP, INT and TERM, each to the script alone (as kill PID sends it) and
  // to its process group (as Ctrl-C at a terminal does), while it makes its
  // input: here an awk that never ends, so the script ends only if it
  // stops what it waits for.
  TempDir bin;
  write_script(bin.path + "/awk",
               "#!/bin/sh\n: >\"$STARTED\"\nexec sleep 600\n");
  const std::string path = bin.path + ":" + std::getenv("PATH");
  TempDir tmp, marks;
  stop_each_way(
      [&](const std::string &mark, std::string &started) {
        started = marks.path + "/started";
        fs::remove(started);
        return spawn({"bash", SOURCE_DIR "/bench/bench.sh", "--no-callgrind",
                      clockface_path()},
                     [&] {
                       setenv("TMPDIR", tmp.path.c_str(), 1);
                       setenv("PATH", path.c_str(), 1);
                       setenv("STARTED", started.c_str(), 1);
                       putenv(const_cast<char *>(mark.c_str()));
                     });
      },
      [&](const std::string &what, int) {
        EXPECT_TRUE(fs::is_empty(tmp.path)) << what << ": files left behind";
      });
}
