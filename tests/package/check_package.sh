#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what it holds, its
# computed dependencies, and what the desktop's own validators and lintian say
# of it. A validator that is not installed is skipped with a note.
#
#   check_package.sh BUILD_DIR SOURCE_DIR VERSION APPSTREAM_ID SOURCE_DATE_EPOCH
set -uo pipefail
build=$1 source=$2 version=$3 appstream_id=$4 epoch=$5

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
have() { command -v "$1" >/dev/null 2>&1; }

if ! have dpkg-deb || ! have dpkg-shlibdeps; then
  echo "dpkg-dev is not installed; the package cannot be built here (skipped)"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; echo "FAIL: cpack could not build the package"; exit 1; }
deb="$work/out/varnelo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Contents: every file the desktop and the program look for, nothing outside
# /usr, nothing owned by anyone but root.
listing=$(dpkg-deb -c "$deb")
paths=$(awk '{print $6}' <<<"$listing" | sed 's|^\./|/|')
for path in \
  /usr/bin/varnelo /usr/bin/varnelo-cli \
  /usr/share/varnelo/lang/German.lng /usr/share/varnelo/lang/French.lng /usr/share/varnelo/search.egs \
  "/usr/share/applications/$appstream_id.desktop" \
  /usr/share/icons/hicolor/scalable/apps/varnelo.svg \
  /usr/share/icons/hicolor/48x48/apps/varnelo.png /usr/share/icons/hicolor/256x256/apps/varnelo.png \
  "/usr/share/metainfo/$appstream_id.metainfo.xml" \
  /usr/share/man/man1/varnelo.1.gz /usr/share/man/man1/varnelo-cli.1.gz \
  /usr/share/doc/varnelo/copyright /usr/share/doc/varnelo/changelog.gz \
  /usr/share/varnelo/screenshots/main.png; do
  grep -qxF "$path" <<<"$paths" || fail "the package lacks $path"
done
outside=$(grep -v '^/usr/' <<<"$paths" | grep -vx '/' )
[ -z "$outside" ] || fail "files outside /usr: $outside"
# Icons only under the program's own name: a shared name (text-csv) belongs
# to whichever package of the desktop ships it.
foreign=$(grep '^/usr/share/icons/.*\.' <<<"$paths" | grep -v '/varnelo\.[a-z]*$')
[ -z "$foreign" ] || fail "icons under names that are not the program's: $foreign"
strangers=$(awk '$2 != "root/root"' <<<"$listing")
[ -z "$strangers" ] || fail "not owned by root: $strangers"

# Dependencies: computed from the linked libraries, plus the plugin package.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libqt6core6 libqt6widgets6 libqt6network6 libqt6printsupport6 libqt6svg6 libjpeg62-turbo libicu; do
  grep -q "\b$lib" <<<"$depends" || fail "Depends lacks $lib"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q '\bqt6-translations-l10n\b' <<<"$recommends" || fail "Recommends lacks qt6-translations-l10n"
[ "$(dpkg-deb -f "$deb" Package)" = varnelo ] || fail "the package is not named varnelo"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the version is not $version"

# Reproducible: a second build, with every input touched meanwhile, gives
# the same bytes.
sleep 1
find "$build/packaging" "$build/bin" -maxdepth 1 -type f -exec touch {} +
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/again" >"$work/cpack2.log" 2>&1 \
  || { cat "$work/cpack2.log"; fail "the second cpack failed"; }
cmp -s "$deb" "$work/again/$(basename "$deb")" || fail "two builds of the package differ"

root="$work/root"
dpkg-deb -x "$deb" "$root"

# Copyright in Debian's machine-readable form, dates from the last commit.
copyright="$root/usr/share/doc/varnelo/copyright"
head -n 1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file is not machine-readable"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no licence"
year=$(date -u -d "@$epoch" +%Y)
grep -qx "Copyright: $year .*" "$copyright" || fail "the copyright year is not the last commit's ($year)"
zcat "$root/usr/share/doc/varnelo/changelog.gz" | grep -qF "$(date -u -d "@$epoch" '+%a, %d %b %Y %H:%M:%S +0000')" \
  || fail "the changelog is not dated by the last commit"
metainfo="$root/usr/share/metainfo/$appstream_id.metainfo.xml"
for want in "<project_license>MIT</project_license>" "<release version=\"$version\" date=\"$(date -u -d "@$epoch" +%F)\"/>" \
  "screenshots/main.png</image>"; do
  grep -qF "$want" "$metainfo" || fail "the AppStream entry lacks $want"
done
python3 -c 'import sys; d=open(sys.argv[1],"rb").read(8); sys.exit(d != b"\x89PNG\r\n\x1a\n")' \
  "$root/usr/share/varnelo/screenshots/main.png" || fail "the screenshot is no PNG"

# Qt's own dialogs in German come with the package's Depends and Recommends:
# the translation the program loads belongs to one of them, and the packaged
# program itself, set to German in a new user's settings (the environment's
# language is C), shows "Abbrechen" on its Open dialog. The dialog is opened
# by a probe preloaded into the program, on a virtual display when there is
# one (Qt's offscreen one otherwise).
qm=/usr/share/qt6/translations/qtbase_de.qm
owner=$(dpkg -S "$qm" 2>/dev/null | cut -d: -f1)
probe="$build/lib/libvarnelo_dialogprobe.so"
if [ ! -f "$probe" ]; then
  fail "no $probe (the build did not make the dialog probe)"
else
  user="$work/user"
  mkdir -p "$user/config/varnelo" && chmod 700 "$user"
  printf '[Language]\r\nCurrent=German\r\n' >"$user/config/varnelo/settings.cfg"
  display=(env QT_QPA_PLATFORM=offscreen)
  have xvfb-run && display=(env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24")
  # The plain Qt theme: a desktop's own theme could hand the dialog to GTK.
  shown=$(cd "$user" && env -i PATH="$PATH" HOME="$user" XDG_CONFIG_HOME="$user/config" \
    XDG_DATA_HOME="$user/data" XDG_RUNTIME_DIR="$user" LANG=C.UTF-8 QT_QPA_PLATFORMTHEME=generic \
    timeout 120 "${display[@]}" \
    env LD_PRELOAD="$probe" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loaded" "$root/usr/bin/varnelo" \
    2>"$work/probe.log")
  if [ -n "$owner" ]; then
    grep -q "\b$owner\b" <<<"$depends, $recommends" || fail "$qm comes from $owner, which the package does not ask for"
    grep -qx Abbrechen <<<"$shown" \
      || fail "the packaged program's Open dialog shows \"$(tr '\n' ' ' <<<"$shown")\" instead of Abbrechen: $(tail -n 5 "$work/probe.log")"
  else
    echo "$qm is not installed (German Qt dialogs not checked)"
    grep -qx Cancel <<<"$shown" \
      || fail "the packaged program's Open dialog shows \"$(tr '\n' ' ' <<<"$shown")\" instead of Cancel: $(tail -n 5 "$work/probe.log")"
  fi

  # Every library the program loaded on the way (plugins included) comes from
  # the packages Depends brings in, but for what Qt only tries by itself; a
  # library it links comes from a package Depends names.
  python3 "$source/tests/package/check_libraries.py" "$root" "$build" "$depends" "$work"/loaded.* \
    || fail "the package does not bring every library the program needs"
fi

# The shipped defaults are the source's, byte for byte.
for f in German.lng French.lng; do
  cmp -s "$source/lang/$f" "$root/usr/share/varnelo/lang/$f" || fail "lang/$f differs from the source"
done
cmp -s "$source/resources/search.egs" "$root/usr/share/varnelo/search.egs" || fail "search.egs differs from the source"

# One template: the installed entry is the template with only Exec filled in.
entry="$root/usr/share/applications/$appstream_id.desktop"
grep -qxF 'Exec=/usr/bin/varnelo %f' "$entry" || fail "the desktop entry does not start /usr/bin/varnelo"
diff <(grep -v '^Exec=' "$source/resources/varnelo.desktop.in") <(grep -v '^Exec=' "$entry") >/dev/null \
  || fail "the desktop entry is not the template"
grep -qxF 'MimeType=text/csv;text/tab-separated-values;' "$entry" || fail "the desktop entry lacks the MIME types"

# The binaries are stripped and start: varnelo-cli converts a small table.
printf 'a;b\r\n1;2\r\n' >"$work/t.csv"
[ "$("$root/usr/bin/varnelo-cli" dump "$work/t.csv" | tr -d '\n')" = '[["a","b"],["1","2"]]' ] \
  || fail "the packaged varnelo-cli does not dump a table"
if have file; then
  file "$root/usr/bin/varnelo" | grep -q 'not stripped' && fail "varnelo is not stripped"
fi

# PNG icons are the size their folder claims.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/varnelo.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
  [ "$got" = "$size" ] || fail "$png is $got"
done

if have desktop-file-validate; then
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || echo "desktop-file-validate: $out"
else
  echo "desktop-file-validate is not installed (skipped)"
fi

if have appstreamcli; then
  out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/$appstream_id.metainfo.xml" 2>&1) \
    || fail "appstreamcli validate: $out"
  echo "appstreamcli: $(tail -n 1 <<<"$out")"
else
  echo "appstreamcli is not installed (skipped)"
fi

if have lintian; then
  # Warnings are listed, errors fail.
  lintian -I --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian reports errors"
  hardening=$(grep 'hardening-' "$work/lintian.log")
  [ -z "$hardening" ] || fail "lintian: $hardening"
  out=$(grep -v 'running with root privileges' "$work/lintian.log")
  [ -z "$out" ] && echo "lintian: no errors or warnings" || echo "lintian: $out"
else
  echo "lintian is not installed (skipped)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed"
  exit 1
fi
echo "package checks passed"
