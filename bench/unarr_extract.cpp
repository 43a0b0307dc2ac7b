// A small program over libunarr for the RAR benchmark. With -d DIR it writes
// every entry of each archive below DIR, as an extracting tool does (entries
// are the benchmark's fixtures: names are trusted, "\" counts as "/"); without
// it, it decodes and writes nothing. Exit 1 when one fails.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unarr.h>

namespace {
// Creates the folders of Path (everything before its last "/").
void MakeParents(char* Path) {
  for (char* P = Path + 1; *P; ++P) {
    if (*P != '/') continue;
    *P = 0;
    mkdir(Path, 0777);
    *P = '/';
  }
}
} // namespace

int main(int argc, char** argv) {
  static unsigned char buf[1 << 16];
  const char* dir = nullptr;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-d") == 0) {
    dir = argv[2];
    first = 3;
  }
  int failed = 0;
  for (int i = first; i < argc; ++i) {
    ar_stream* s = ar_open_file(argv[i]);
    ar_archive* a = s ? ar_open_rar_archive(s) : nullptr;
    if (!a) {
      failed = 1;
      if (s) ar_close(s);
      continue;
    }
    while (ar_parse_entry(a)) {
      FILE* out = nullptr;
      if (dir) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s/%s", dir, ar_entry_get_name(a));
        for (char* p = path; *p; ++p)
          if (*p == '\\') *p = '/';
        MakeParents(path);
        out = std::fopen(path, "wb");
        if (!out) failed = 1;
      }
      size_t left = ar_entry_get_size(a);
      while (left > 0) {
        size_t n = left < sizeof buf ? left : sizeof buf;
        if (!ar_entry_uncompress(a, buf, n)) {
          failed = 1;
          break;
        }
        if (out && std::fwrite(buf, 1, n, out) != n) failed = 1;
        left -= n;
      }
      if (out && std::fclose(out) != 0) failed = 1;
    }
    if (!ar_at_eof(a)) failed = 1;
    ar_close_archive(a);
    ar_close(s);
  }
  return failed;
}
