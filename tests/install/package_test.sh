#!/usr/bin/env bash
# Packs the Debian package from a built tree, unpacks it into a scratch root
# and reads the virtual monitor with the unpacked kv7300ctl.
#   tests/install/package_test.sh BUILD_DIR
# Exit 77 (skipped) without dpkg-deb or cpack.
set -uo pipefail

build=${1:?usage: $0 BUILD_DIR}
for tool in dpkg-deb cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv-package-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log" >&2
  fail "cpack did not build the package"
}
debs=("$tmp"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one .deb in $tmp/out, found: ${debs[*]}"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libqt6serialport6* ]] || fail "Depends lacks the Qt serial port library: $depends"
[[ $depends == *libqt6widgets6* ]] || fail "Depends lacks the Qt widgets library: $depends"
[[ $depends == *fonts-ipafont-gothic* ]] || fail "Depends lacks the Japanese font the reports draw in: $depends"

root=$tmp/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
for f in usr/bin/kv7300 usr/bin/kv7300ctl usr/bin/kv7300-sim \
  usr/share/man/man1/kv7300.1.gz usr/share/man/man1/kv7300ctl.1.gz usr/share/man/man1/kv7300-sim.1.gz \
  usr/share/doc/kv7300/copyright usr/share/doc/kv7300/user-guide.md \
  usr/share/applications/kv7300.desktop usr/share/icons/hicolor/scalable/apps/kv7300.svg \
  usr/lib/udev/rules.d/60-kv7300.rules; do
  [[ -f $root/$f ]] || fail "$f is not in the package"
done
[[ -x $root/usr/bin/kv7300 && -x $root/usr/bin/kv7300ctl && -x $root/usr/bin/kv7300-sim ]] || fail "the programs are not executable"
grep -q '^SUBSYSTEM=="tty", ATTRS{idVendor}=="10c4", ATTRS{idProduct}=="ea60", GROUP="dialout"' \
  "$root/usr/lib/udev/rules.d/60-kv7300.rules" || fail "the udev rule does not give the converter to dialout"
grep -qx 'Exec=kv7300' "$root/usr/share/applications/kv7300.desktop" || fail "the menu entry does not start kv7300"
grep -q '^Name\[ja\]=' "$root/usr/share/applications/kv7300.desktop" || fail "the menu entry has no Japanese name"
for page in kv7300 kv7300ctl kv7300-sim; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzipped"
  gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH FILES' || fail "$page(1) has no FILES section"
done
grep -q '^License: ' "$root/usr/share/doc/kv7300/copyright" || fail "the copyright file names no licence"

# The unpacked program, in a folder of its own, with nothing from the build.
mkdir -p "$tmp/home" "$tmp/work"
out=$(cd "$tmp/work" && env -u KV_BUILD_DIR HOME="$tmp/home" timeout 120 "$root/usr/bin/kv7300ctl" --simulate read 2>&1)
status=$?
[[ $status -eq 0 ]] || fail "kv7300ctl --simulate read exited $status: $out"
[[ $out == *KV7300-00012345* ]] || fail "the read did not print the virtual monitor's serial number: $out"
echo "$out"
version=$(cd "$tmp/work" && env -u KV_BUILD_DIR HOME="$tmp/home" QT_QPA_PLATFORM=offscreen timeout 60 "$root/usr/bin/kv7300" --version 2>&1) ||
  fail "kv7300 --version failed: $version"
echo "$version"
echo "the package installs and reads the virtual monitor from $root"
