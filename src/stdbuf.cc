// Linked into a static program only. stdbuf(1) sets the buffering of a
// program's standard streams by preloading a library that reads
// _STDBUF_I, _STDBUF_O and _STDBUF_E before main; a static program loads
// no library, so this does that step itself, with the values stdbuf
// writes: 0 for unbuffered, L for line buffered, a number of bytes for
// fully buffered. A stream whose variable is unset, or holds anything
// else, keeps the C library's own buffering.
#include <cstdio>
#include <cstdlib>

namespace {

// The buffering `mode` names for `stream`; nothing if `mode` is null or
// names none.
void apply(std::FILE *stream, const char *mode) {
  if (mode == nullptr)
    return;
  if (mode[0] == '0' && mode[1] == '\0') {
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return;
  }
  if (mode[0] == 'L' && mode[1] == '\0') {
    std::setvbuf(stream, nullptr, _IOLBF, 0);
    return;
  }
  char *end = nullptr;
  const unsigned long long size = std::strtoull(mode, &end, 10);
  if (*mode < '0' || *mode > '9' || *end != '\0' || size == 0 ||
      size > static_cast<std::size_t>(-1))
    return;
  // As the preloaded library does: a buffer of that size, kept for the
  // life of the process. Without it the stream stays as it was.
  char *buffer = static_cast<char *>(std::malloc(size));
  if (buffer != nullptr)
    std::setvbuf(stream, buffer, _IOFBF, size);
}

__attribute__((constructor)) void stdbuf() {
  apply(stdin, std::getenv("_STDBUF_I"));
  apply(stdout, std::getenv("_STDBUF_O"));
  apply(stderr, std::getenv("_STDBUF_E"));
}

} // namespace
