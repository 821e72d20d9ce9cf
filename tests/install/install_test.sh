#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix and checks it as a user of that prefix would meet it.
#   install_test.sh BUILD_DIR CHECK [INSTRUMENT_FILE...]
# CHECK: tree | programs | desktop | appstream. Exit 77 marks a check skipped for want of its tool.
set -uo pipefail

build_dir=$1
check=$2
shift 2
instruments=("$@")

prefix=$(mktemp -d "${TMPDIR:-/tmp}/klangor-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expect_file() {
  [[ -f "$prefix/$1" && -s "$prefix/$1" ]] || fail "missing or empty: $1"
}

if ! cmake --install "$build_dir" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL: cmake --install"
  exit 1
fi
rm -f "$prefix.log"

check_tree() {
  local program size
  for program in klangor1 klangor2 klangor-render; do
    [[ -x "$prefix/bin/$program" ]] || fail "bin/$program is not an installed executable"
    expect_file "share/man/man1/$program.1.gz"
  done
  for program in klangor1 klangor2; do
    local desktop="share/applications/$program.desktop"
    expect_file "$desktop"
    expect_file "share/metainfo/de.klangor.$program.metainfo.xml"
    expect_file "share/icons/hicolor/scalable/apps/$program.svg"
    for size in 16 22 24 32 48 64 128 256; do
      local png="share/icons/hicolor/${size}x${size}/apps/$program.png"
      expect_file "$png"
      # A PNG's header holds its width and height at bytes 16..23.
      local dims
      dims=$(od -An -tx1 -j16 -N8 "$prefix/$png" 2>/dev/null | tr -d ' \n')
      [[ "$dims" == "$(printf '%08x%08x' "$size" "$size")" ]] || fail "$png is not ${size}x${size} ($dims)"
    done
    # The menu starts the program by name from PATH and shows the icon of the theme.
    grep -qx "Exec=$program" "$prefix/$desktop" || fail "$desktop does not start $program"
    grep -qx "Icon=$program" "$prefix/$desktop" || fail "$desktop does not show the $program icon"
    grep -q "<launchable type=\"desktop-id\">$program.desktop</launchable>" \
      "$prefix/share/metainfo/de.klangor.$program.metainfo.xml" || fail "metainfo of $program names no menu entry"
  done
  expect_file share/doc/klangor/copyright
  expect_file share/doc/klangor/changelog.gz

  # The programs look for the recordings in <their folder>/../share/klangor.
  if [[ ${#instruments[@]} -eq 0 ]]; then
    echo "note: the build declares no instrument recordings yet"
  fi
  local file
  for file in "${instruments[@]}"; do
    local name
    name=$(basename "$file")
    [[ -f "$prefix/bin/../share/klangor/$name" ]] || fail "instrument $name not beside bin/ in share/klangor"
    cmp -s "$file" "$prefix/share/klangor/$name" || fail "installed $name differs from the built one"
  done
}

# Runs an installed program from another working folder, with no display at all: a program that
# tried to open a window here would fail instead of answering.
run_installed() {
  (cd / && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@")
}

check_programs() {
  local program out err code
  for program in klangor1 klangor2; do
    local exe="$prefix/bin/$program"
    out=$(run_installed "$exe" --help 2>"$prefix/err")
    code=$?
    [[ $code -eq 0 ]] || fail "$program --help exited $code: $(cat "$prefix/err")"
    [[ "$out" == *"Aufruf: $program [--help | --version]"* ]] || fail "$program --help shows no usage: $out"
    [[ ! -s "$prefix/err" ]] || fail "$program --help wrote to stderr"

    out=$(run_installed "$exe" --version 2>/dev/null)
    code=$?
    [[ $code -eq 0 && "$out" =~ ^$program\ [0-9]+\.[0-9]+ ]] || fail "$program --version: exit $code, '$out'"

    out=$(run_installed "$exe" --volle-lautstaerke 2>"$prefix/err")
    code=$?
    [[ $code -eq 2 ]] || fail "$program with an unknown argument exited $code, not 2"
    [[ -z "$out" ]] || fail "$program wrote its usage error to stdout"
    err=$(cat "$prefix/err")
    [[ "$err" == *"--volle-lautstaerke"* && "$err" == *"Aufruf: $program"* ]] ||
      fail "$program names neither the bad argument nor the usage: $err"

    run_installed "$exe" --help >/dev/full 2>/dev/null
    code=$?
    [[ $code -eq 1 ]] || fail "$program --help onto a full disk exited $code, not 1"
  done
}

check_desktop() {
  command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate not installed"; exit 77; }
  local report
  report=$(desktop-file-validate "$prefix"/share/applications/*.desktop 2>&1)
  [[ -z "$report" ]] || fail "desktop-file-validate: $report"
}

check_appstream() {
  command -v appstreamcli >/dev/null || { echo "appstreamcli not installed"; exit 77; }
  appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
  # The whole tree: each component's menu entry and icon must be found where the metadata says.
  appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"
}

case "$check" in
  tree) check_tree ;;
  programs) check_programs ;;
  desktop) check_desktop ;;
  appstream) check_appstream ;;
  *) echo "unknown check: $check"; exit 2 ;;
esac

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: $check"
