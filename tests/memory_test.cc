// Memory use does not grow with the input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support.h"

namespace {

struct Usage {
  long peak_kib;
  std::string out;
  int status;
};

// Runs the program on the stream `next` makes, a piece at a time, so the
// test never holds the whole input. `next` returns false when done.
Usage run_streaming(const std::function<bool(std::string &)> &next,
                    bool keep_output) {
  Child child = spawn({clockface_path()}, [keep_output] {
    if (!keep_output) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      close(null);
    }
  });
  Usage usage{0, "", -1};
  std::string piece;
  size_t sent = 0;
  bool more = next(piece);
  char buf[65536];
  while (child.in >= 0 || child.out >= 0) {
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.in, POLLOUT, 0}};
    if (poll(fds, 2, 60000) <= 0)
      break;
    if (fds[1].revents) {
      ssize_t n = write(child.in, piece.data() + sent, piece.size() - sent);
      if (n > 0)
        sent += n;
      if (sent == piece.size()) {
        sent = 0;
        piece.clear();
        more = more && next(piece);
      }
      if (n < 0 || (!more && piece.empty())) {
        close(child.in);
        child.in = -1;
      }
    }
    if (fds[0].revents) {
      ssize_t n = read(child.out, buf, sizeof buf);
      if (n > 0)
        usage.out.append(buf, n);
      else {
        close(child.out);
        child.out = -1;
      }
    }
  }
  struct rusage ru;
  usage.status = wait_for(child.pid, 300, &ru);
  usage.peak_kib = ru.ru_maxrss;
  return usage;
}

long baseline_kib() {
  bool given = false;
  Usage one = run_streaming(
      [&given](std::string &piece) {
        piece = "12:34\n";
        return !std::exchange(given, true);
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
  Usage many = run_streaming(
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
  EXPECT_EQ(many.status, 1);
  EXPECT_LE(many.peak_kib, base + slack_kib);
}

TEST(Memory, RecordFollowedByAQuarterGibibyteOfWhiteSpace) {
  constexpr long total = 256L << 20;
  long made = -1;
  Usage one = run_streaming(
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
  EXPECT_EQ(one.out, output_of({"1234", "0815"}));
  EXPECT_EQ(one.status, 1);
  EXPECT_LE(one.peak_kib, base + slack_kib);
}
