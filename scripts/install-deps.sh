#!/bin/sh
# Installs the Debian packages the build and the tests need, skipping those
# already present. Usage: install-deps.sh [native|cross|all]
set -eu
what=${1:-all}

# man-db and groff-base render the manual page; parallel runs the tool's
# chunks in the chunk runner's test; gcc, pkg-config and python3 build the
# library's example against the installed library and make its clips.
# GStreamer's development packages build the element (found through
# pkg-config); its tools and base and good plug-ins run the element's test
# (gst-launch-1.0, videotestsrc, rawvideoparse).
pkgs="cmake g++ make libgtest-dev libbenchmark-dev man-db groff-base parallel gcc pkg-config python3
      libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
      gstreamer1.0-plugins-good"
case "$what" in
    cross|all) pkgs="$pkgs g++-multilib qemu-user g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix valgrind clang libclang-rt-dev" ;;
esac

missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages:$missing (run as root to install them)" >&2
    exit 1
fi
echo "install-deps: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends $missing >/dev/null
