#!/usr/bin/env bash
# Builds the Debian package from a configured build folder (default: build)
# and checks it: unpacked into a scratch folder, its kivzip runs (--version,
# list of a fixture and of an archive made here), its file list is what
# cmake --install puts in place, and lintian reports no errors.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/kivzip_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package $deb"; exit 1; }
echo "package: $deb"

dpkg-deb -x "$deb" "$scratch/root"
kivzip="$scratch/root/usr/bin/kivzip"
[ "$("$kivzip" --version)" = "kivzip $version" ] || { echo "kivzip --version says: $("$kivzip" --version)"; exit 1; }

# libcrypto and the decompression libraries are opened at run time, so the
# package must name them itself.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libssl3 libbz2-1.0 liblzma5 libzstd1; do
  grep -Eq "(^|, )${lib}[a-z0-9]* " <<<"$depends" || { echo "Depends lacks $lib: $depends"; exit 1; }
done

# Lists ARCHIVE with the unpacked kivzip; its entries must be NAMES (one a line).
check_list() {
  local archive=$1 names=$2 listed
  listed=$("$kivzip" list --json "$archive" |
    python3 -c 'import json,sys; print("\n".join(e["path"] for e in json.load(sys.stdin)["entries"]))')
  if [ "$listed" != "$names" ]; then
    printf 'listing %s gave:\n%s\nexpected:\n%s\n' "$archive" "$listed" "$names"
    exit 1
  fi
  echo "listed: $archive"
}
fixture=../shared/fixtures/made/arj310_default_headers.arj
if [ -f "$fixture" ] && [ -f "$fixture.expected.json" ]; then
  check_list "$fixture" "$(python3 -c 'import json,sys
print("\n".join(e["name"] for e in json.load(open(sys.argv[1]))["entries"]))' "$fixture.expected.json")"
else
  echo "fixtures absent: listing a fixture skipped"
fi
python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("docs/readme.txt", "read me " * 100)
    z.writestr("data.bin", bytes(range(256)))' "$scratch/made.zip"
check_list "$scratch/made.zip" $'docs/readme.txt\ndata.bin'
[ "$("$kivzip" extract -p "$scratch/made.zip" readme.txt | md5sum)" = \
  "$(python3 -c 'print("read me " * 100, end="")' | md5sum)" ] ||
  { echo "extract -p from the unpacked kivzip differs"; exit 1; }

# The package holds exactly what the install step puts in place.
DESTDIR="$scratch/installed" cmake --install "$build" --prefix /usr >/dev/null
(cd "$scratch/installed" && find . ! -type d | sort) >"$scratch/installed.list"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$scratch/package.list"
if ! diff -u "$scratch/installed.list" "$scratch/package.list"; then
  echo "the package's files differ from what cmake --install puts in place"
  exit 1
fi
for f in bin/kivzip bin/kivzip-demo share/applications/kivzip-demo.desktop \
  share/mime/packages/kivzip-demo.xml share/pixmaps/kivzip-demo.xpm share/man/man1/kivzip.1.gz \
  share/man/man1/kivzip-demo.1.gz share/bash-completion/completions/kivzip \
  share/zsh/vendor-completions/_kivzip share/doc/kivzip/copyright; do
  grep -qx "./usr/$f" "$scratch/package.list" || { echo "the package lacks /usr/$f"; exit 1; }
done
echo "files: $(wc -l <"$scratch/package.list") as installed"

if command -v lintian >/dev/null; then
  status=0
  lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
  grep -v "running with root privileges" "$scratch/lintian.log" || true
  [ "$status" -eq 0 ] || { echo "lintian reports errors"; exit 1; }
  echo "lintian: no errors"
fi
