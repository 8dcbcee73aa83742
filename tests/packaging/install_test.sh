#!/usr/bin/env bash
# The Linux install tree as an application developer meets it.
#
#   install_test.sh install   BUILD WORK   cmake --install into WORK/prefix; the tree's files
#   install_test.sh flvaudio  BUILD WORK   flvaudio from the tree extracts what the build's does
#   install_test.sh pkgconfig BUILD WORK   a program linked through timb_flv.pc, both link orders
#   install_test.sh cmake     BUILD WORK   a project using find_package(timb_flv)
#
# WORK/prefix is made by `install`; the others need it. Each prints what it
# checked and FAILED lines for what did not hold; exits 1 if any.
set -uo pipefail

action=$1
build=$(cd "$2" && pwd)
work=$3
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
prefix=$work/prefix
sample=$source_dir/samples/sample.flv
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# dynamic_entry FILE TAG: the values of one ELF dynamic tag, one a line.
dynamic_entry() {
  readelf -d "$1" | sed -n "s/.*($2).*\[\(.*\)\]/\1/p"
}

check_install() {
  rm -rf "$prefix"
  if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install"
    return
  fi
  local library=$prefix/lib/libtimb_flv.so.1
  for file in lib/libtimb_flv.so lib/libtimb_flv.so.1 include/timb_flv.h lib/pkgconfig/timb_flv.pc \
              lib/cmake/timb_flv/timb_flv-config.cmake lib/cmake/timb_flv/timb_flv-config-version.cmake \
              bin/flvaudio lib/timb_flv/libtimb.so include/timb_flv/timb_standin.h include/timb_flv/host/timb_host.h \
              share/timb_flv/bindings/timb_flv.py share/timb_flv/bindings/TimbFlv.cs share/timb_flv/bindings/timb_flv.pas \
              share/timb_flv/examples/play_flv.c; do
    [ -e "$prefix/$file" ] || fail "the tree lacks $file"
  done
  cmp -s "$prefix/include/timb_flv.h" "$source_dir/include/timb_flv.h" || fail "installed timb_flv.h differs"
  [ "$(dynamic_entry "$library" SONAME)" = libtimb_flv.so.1 ] || fail "SONAME of $library: $(dynamic_entry "$library" SONAME)"
  dynamic_entry "$library" NEEDED | grep -qx libtimb.so || fail "$library does not name libtimb.so as needed"
  [ -z "$(dynamic_entry "$library" RUNPATH)$(dynamic_entry "$library" RPATH)" ] ||
    fail "$library carries a search path: it would find the stand-in before the application's TIMB"
  # The stand-in only in the private folder, where no linker looks.
  local stray
  stray=$(cd "$prefix" && find . -name 'libtimb.so*' ! -path './lib/timb_flv/*')
  [ -z "$stray" ] || fail "a libtimb.so outside lib/timb_flv: $stray"
  echo "install tree: $(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')"
}

check_flvaudio() {
  local ours=$work/installed.mp3 reference=$work/built.mp3
  # From a folder of its own, with no search path of ours set: the tree
  # must hold all it needs.
  (cd "$work" && env -u LD_LIBRARY_PATH "$prefix/bin/flvaudio" extract "$sample" -o "$ours" -q -y) ||
    fail "installed flvaudio extract exited $?"
  "$build/flvaudio" extract "$sample" -o "$reference" -q -y || fail "build's flvaudio extract exited $?"
  cmp -s "$ours" "$reference" || fail "installed flvaudio's output differs from the build's"
  [ -s "$ours" ] || fail "installed flvaudio wrote nothing"
  env -u LD_LIBRARY_PATH "$prefix/bin/flvaudio" --version | grep -q "flvaudio" || fail "installed flvaudio --version"
  echo "installed flvaudio extracted $(wc -c <"$ours") bytes"
}

# run_consumer PROGRAM: runs it on the sample, the add-on and TIMB found
# through the library path as an installed application finds them.
run_consumer() {
  LD_LIBRARY_PATH=$prefix/lib:$prefix/lib/timb_flv "$1" "$sample"
}

check_pkgconfig() {
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  local version flags
  version=$(pkg-config --modversion timb_flv) || { fail "pkg-config does not know timb_flv"; return; }
  expected=$(sed -n 's/^#define TIMB_FLV_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/timb_flv.h")
  [ "$version" = "$expected" ] || fail "timb_flv.pc says version $version, the header $expected"
  flags=$(pkg-config --cflags --libs timb_flv)
  # TIMB: here the stand-in, from the folder an application's TIMB would be in.
  local timb="-L$prefix/lib/timb_flv -ltimb"
  local order needed program
  for needed in --as-needed --no-as-needed; do
    for order in "addon-first" "timb-first"; do
      program=$work/consumer-$order$needed
      if [ $order = addon-first ]; then
        link="$flags $timb"
      else
        link="$timb $flags"
      fi
      # shellcheck disable=SC2086
      if ! cc -Wl,$needed "$here/consumer.c" -o "$program" $link 2>"$program.log"; then
        cat "$program.log"
        fail "cc consumer.c $link with $needed does not link"
        continue
      fi
      run_consumer "$program" || fail "consumer linked $order with $needed exited $?"
    done
  done
}

check_cmake() {
  local consumer=$work/cmake-consumer
  rm -rf "$consumer"
  local configure=(cmake -S "$here/consumer" -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix"
                   -DTIMB_LIBRARY="$prefix/lib/timb_flv/libtimb.so")
  if ! "${configure[@]}" -DWANT_VERSION=1.1 >"$work/cmake.log" 2>&1 ||
     ! cmake --build "$consumer" >>"$work/cmake.log" 2>&1; then
    cat "$work/cmake.log"
    fail "the find_package(timb_flv 1.1) project does not configure and build"
    return
  fi
  run_consumer "$consumer/consumer" || fail "the CMake-built consumer exited $?"
  # Without TIMB the package is not found, and says what is missing.
  rm -rf "$consumer-no-timb"
  if cmake -S "$here/consumer" -B "$consumer-no-timb" -DCMAKE_PREFIX_PATH="$prefix" -DWANT_VERSION=1.1 \
           >"$work/cmake-no-timb.log" 2>&1; then
    fail "find_package(timb_flv) was found without TIMB's library"
  elif ! grep -q "TIMB's library libtimb.so was not found" "$work/cmake-no-timb.log"; then
    cat "$work/cmake-no-timb.log"
    fail "find_package(timb_flv) without TIMB does not say that TIMB's library is missing"
  fi
  rm -rf "$consumer-next-major"
  if cmake -S "$here/consumer" -B "$consumer-next-major" -DCMAKE_PREFIX_PATH="$prefix" \
           -DWANT_VERSION=2.0 >/dev/null 2>&1; then
    fail "find_package(timb_flv 2.0) accepted version 1"
  fi
}

mkdir -p "$work"
case $action in
  install) check_install ;;
  flvaudio) check_flvaudio ;;
  pkgconfig) check_pkgconfig ;;
  cmake) check_cmake ;;
  *) echo "usage: install_test.sh install|flvaudio|pkgconfig|cmake BUILD WORK" >&2; exit 2 ;;
esac
[ $failures -eq 0 ] && echo ok
exit $((failures != 0))
