// A small program over libunarr for the RAR benchmark: decodes every entry
// of each archive named and writes nothing. Exit 1 when one fails.
#include <cstdio>
#include <unarr.h>

int main(int argc, char** argv) {
  static unsigned char buf[1 << 16];
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    ar_stream* s = ar_open_file(argv[i]);
    ar_archive* a = s ? ar_open_rar_archive(s) : nullptr;
    if (!a) {
      failed = 1;
      if (s) ar_close(s);
      continue;
    }
    while (ar_parse_entry(a)) {
      size_t left = ar_entry_get_size(a);
      while (left > 0) {
        size_t n = left < sizeof buf ? left : sizeof buf;
        if (!ar_entry_uncompress(a, buf, n)) {
          failed = 1;
          break;
        }
        left -= n;
      }
    }
    if (!ar_at_eof(a)) failed = 1;
    ar_close_archive(a);
    ar_close(s);
  }
  return failed;
}
