// Memory use does not grow with the input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "support.h"

namespace {

struct Usage {
  long peak_kib;
  Result run;
};

// Runs the program on the stream `next` makes (see run_streaming), with its
// output collected or, unless `keep_output`, sent to /dev/null.
Usage run_measured(const std::function<bool(std::string &)> &next,
                   bool keep_output) {
  struct rusage ru {};
  Result run = run_streaming(
      {clockface_path()}, next, 300,
      [keep_output] {
        if (!keep_output) {
          int null = open("/dev/null", O_WRONLY);
          dup2(null, 1);
          close(null);
        }
      },
      &ru);
  return {ru.ru_maxrss, run};
}

long baseline_kib() {
  Usage one = run_measured(
      [](std::string &piece) {
        piece = "12:34\n";
        return false;
      },
      false);
  return one.peak_kib;
}

// Far below what holding any sizable part of the input or output would take.
const long slack_kib = 8 * 1024;

} // namespace

TEST(Memory, TwoMillionRecords) {
  const long records = 2'000'000;
  long made = 0;
  Usage many = run_measured(
      [&made](std::string &piece) {
        char record[32];
        for (int i = 0; i < 10000 && made < records; i++, made++) {
          std::snprintf(record, sizeof record, "%02ld:%02ld\n", made / 60 % 24,
                        made % 60);
          piece += record;
        }
        return made < records;
      },
      false);
  long base = baseline_kib();
  std::printf("peak resident size: %ld KiB for one record, %ld KiB for %ld "
              "records\n",
              base, many.peak_kib, records);
  EXPECT_EQ(many.run.status, 1);
  EXPECT_LE(many.peak_kib, base + slack_kib);
}

TEST(Memory, RecordFollowedByAQuarterGibibyteOfWhiteSpace) {
  constexpr long total = 256L << 20;
  long made = -1;
  Usage one = run_measured(
      [&made](std::string &piece) {
        if (made < 0) {
          piece = "12:34";
          made = 0;
          return true;
        }
        static const std::string blanks = [] {
          std::string b;
          for (int i = 0; i < 65536; i++)
            b += " \t\n\v\f\r"[i % 6];
          return b;
        }();
        piece = blanks;
        made += static_cast<long>(blanks.size());
        if (made >= total)
          piece += "08:15\n";
        return made < total;
      },
      true);
  long base = baseline_kib();
  std::printf("peak resident size: %ld KiB for one record, %ld KiB with 256 "
              "MiB of white space after it\n",
              base, one.peak_kib);
  EXPECT_EQ(one.run.out, output_of({"1234", "0815"}));
  EXPECT_EQ(one.run.status, 1);
  EXPECT_LE(one.peak_kib, base + slack_kib);
}
