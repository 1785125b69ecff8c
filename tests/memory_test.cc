// Memory use does not grow with the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <vector>

#include "support.h"

namespace {

// The size of a stream and a digest of its bytes, so that outputs far
// larger than memory should hold can still be compared whole: each block
// of 64 KiB hashed by the standard library, however the stream comes in
// pieces, and the bytes after the last whole block kept as they are.
struct Digest {
  static constexpr size_t block_size = 64 * 1024;
  uint64_t size = 0;
  uint64_t hash = 14695981039346656037u;
  std::string rest;
  void add(const char *p, size_t n) {
    size += n;
    while (n > 0) {
      const size_t take = std::min(n, block_size - rest.size());
      rest.append(p, take);
      p += take;
      n -= take;
      if (rest.size() == block_size) {
        hash = (hash ^ std::hash<std::string_view>{}(rest)) * 1099511628211u;
        rest.clear();
      }
    }
  }
  void add(const std::string &s) {
    add(s.data(), s.size());
  }
  bool operator==(const Digest &o) const {
    return size == o.size && hash == o.hash && rest == o.rest;
  }
};

std::ostream &operator<<(std::ostream &os, const Digest &d) {
  return os << d.size << " bytes, digest " << std::hex << d.hash << std::dec;
}

struct Usage {
  long peak_kib;
  Result run; // standard error and status; the output is in `digest`
  Digest digest;
};

// Runs the program on the stream `next` makes (see run_streaming).
Usage run_measured(const std::function<bool(std::string &)> &next) {
  struct rusage ru {};
  Digest digest;
  Result run =
      run_streaming(clockface_command(), next, 300, {}, &ru,
                    [&digest](const char *p, size_t n) { digest.add(p, n); });
  return {ru.ru_maxrss, run, digest};
}

long baseline_kib() {
  Usage one = run_measured([](std::string &piece) {
    piece = "12:34\n";
    return false;
  });
  return one.peak_kib;
}

// Far below what holding any sizable part of the input or output would take.
const long slack_kib = 8 * 1024;

} // namespace

TEST(Memory, TwoMillionRecords) {
  if (launched())
    GTEST_SKIP() << "the launcher's memory would be measured";
  const long records = 2'000'000;
  long made = 0;
  // The times repeat every day of 1440 minutes; so do their frames.
  std::vector<std::string> frames;
  for (long i = 0; i < 1440; i++)
    frames.push_back(frame(time_of(i)));
  Digest expected;
  Usage many = run_measured([&](std::string &piece) {
    for (int i = 0; i < 10000 && made < records; i++, made++) {
      piece += record(time_of(made));
      expected.add(frames[made % 1440]);
    }
    return made < records;
  });
  expected.add("end\n");
  long base = baseline_kib();
  std::printf("peak resident size: %ld KiB for one record, %ld KiB for %ld "
              "records\n",
              base, many.peak_kib, records);
  EXPECT_EQ(many.digest, expected) << "standard output";
  EXPECT_TRUE(drew_exactly(many.run, ""));
  EXPECT_LE(many.peak_kib, base + slack_kib);
}

TEST(Memory, RecordFollowedByAQuarterGibibyteOfWhiteSpace) {
  if (launched())
    GTEST_SKIP() << "the launcher's memory would be measured";
  constexpr long total = 256L << 20;
  long made = -1;
  Usage one = run_measured([&made](std::string &piece) {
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
  });
  long base = baseline_kib();
  std::printf("peak resident size: %ld KiB for one record, %ld KiB with 256 "
              "MiB of white space after it\n",
              base, one.peak_kib);
  Digest expected;
  expected.add(output_of({"1234", "0815"}));
  EXPECT_EQ(one.digest, expected) << "standard output";
  EXPECT_TRUE(drew_exactly(one.run, ""));
  EXPECT_LE(one.peak_kib, base + slack_kib);
}
