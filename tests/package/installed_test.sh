#!/usr/bin/env bash
# Unpacks the Debian packages pobo and pobo-cloud into a temporary root (dpkg -x) and checks
# them as installed: declared dependencies, the files in their FHS places, the desktop entry,
# icons and AppStream metadata through their validators, the service unit through
# systemd-analyze, and the installed programs run from there with this source tree hidden
# (a private mount namespace lays an empty folder over it), so nothing of the tree is read.
# Usage: tests/package/installed_test.sh build/package/pobo_*.deb build/package/pobo-cloud_*.deb
set -uo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
[ $# -ge 2 ] || { echo "usage: $0 POBO.deb POBO-CLOUD.deb" >&2; exit 2; }
game_deb="" cloud_deb=""
for d in "$@"; do
  case "$(dpkg-deb -f "$d" Package)" in
    pobo) game_deb="$d" ;;
    pobo-cloud) cloud_deb="$d" ;;
  esac
done
root="$(mktemp -d /tmp/pobo-root.XXXXXX)"
home="$(mktemp -d /tmp/pobo-home.XXXXXX)"
trap 'rm -rf "$root" "$home"' EXIT
passed=0 failed=0
check() {  # check NAME COMMAND...: one case
  local name="$1"; shift
  local out
  if out="$("$@" 2>&1)"; then
    passed=$((passed + 1)); echo "[ PASS ] $name"
  else
    failed=$((failed + 1)); echo "[ FAIL ] $name"; printf '%s\n' "$out" | sed 's/^/    /' | tail -20
  fi
}
contains() { grep -q -- "$2" <<<"$1" || { echo "'$2' not in: $1"; return 1; }; }

check "both packages are given" test -n "$game_deb" -a -n "$cloud_deb"
[ -n "$game_deb" ] && [ -n "$cloud_deb" ] || { echo "0 passed, 1 failed"; exit 1; }
game_deps="$(dpkg-deb -f "$game_deb" Depends)"
cloud_deps="$(dpkg-deb -f "$cloud_deb" Depends)"
for dep in libsdl2-2.0-0 libsdl2-image libsdl2-ttf libsdl2-mixer libbox2d libcurl libfontconfig \
           libnotify libsqlite3 fonts-dejavu-core fonts-noto-core "pobo-cloud (="; do
  check "pobo depends on $dep" contains "$game_deps" "$dep"
done
for dep in libsqlite3 libssl3 libstdc++6; do
  check "pobo-cloud depends on $dep" contains "$cloud_deps" "$dep"
done

check "dpkg -x pobo-cloud" dpkg -x "$cloud_deb" "$root"
check "dpkg -x pobo" dpkg -x "$game_deb" "$root"
app_id="$(basename "$(ls "$root"/usr/share/applications/*.desktop)" .desktop)"
for f in usr/bin/pobo usr/bin/pobo-cloud usr/share/pobo/scene/scene.json \
         usr/share/pobo/images/pobo.svg usr/share/pobo/wheel_layout.json \
         usr/lib/systemd/system/pobo-cloud.service usr/share/doc/pobo-cloud/pobo-cloud.env \
         "usr/share/metainfo/$app_id.metainfo.xml" usr/share/icons/hicolor/scalable/apps/pobo.svg; do
  check "installed $f" test -s "$root/$f"
done
for size in 16 24 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/pobo.png"
  check "icon ${size}x${size} is a ${size}px PNG" contains "$(file -b "$png" 2>&1)" "PNG image data, $size x $size"
done
check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
check "appstreamcli validate --no-net" appstreamcli validate --no-net \
  "$root/usr/share/metainfo/$app_id.metainfo.xml"
check "the desktop entry starts the installed game" \
  contains "$(cat "$root/usr/share/applications/$app_id.desktop")" "^Exec=pobo$"
check "the service starts the installed server" \
  contains "$(cat "$root/usr/lib/systemd/system/pobo-cloud.service")" "^ExecStart=/usr/bin/pobo-cloud "
# The unit is verified on the root as a system would hold it: systemd's own units beside ours
# (its dependencies, sysinit.target and the like, are theirs). Any complaint fails.
verify_unit() {
  cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/" || return 1
  local said
  said="$(systemd-analyze verify --root="$root" /usr/lib/systemd/system/pobo-cloud.service 2>&1)" || {
    echo "$said"; return 1; }
  [ -z "$said" ] || { echo "$said"; return 1; }
}
check "systemd-analyze verify on the installed unit" verify_unit
# systemd's own exposure score of the unit's sandbox (0 to 10, lower is tighter): at most 2.0.
check "the service's exposure is at most 2.0" systemd-analyze security --offline=yes \
  --root="$root" --threshold=20 /usr/lib/systemd/system/pobo-cloud.service
check "no installed file names the source tree" sh -c "! grep -rlF '$src' '$root'"

# The installed programs, with the source tree out of sight. `hidden CMD...` runs CMD so.
hidden() {
  unshare --mount sh -c 'mount -t tmpfs -o size=1m pobo-hidden "$1" && shift && cd / && exec "$@"' \
    sh "$src" env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" SDL_AUDIODRIVER=dummy "$@"
}
check "the source tree can be hidden" hidden sh -c "test ! -e '$src/CMakeLists.txt'"
version="$(hidden "$root/usr/bin/pobo" --version 2>&1)"
check "pobo --version names its version" contains "$version" "^Pobo "
check "pobo reads its data from the unpacked root" contains "$version" "^data: $root/usr/share/pobo$"
run="$(hidden "$root/usr/bin/pobo" --headless --ephemeral --autoplay --seed 1 2>&1)"
check "pobo --headless --ephemeral --autoplay --seed 1 plays a game" contains "$run" "score="
cloud_version="$(hidden "$root/usr/bin/pobo-cloud" --version 2>&1)"
check "pobo-cloud reads the game's data from the unpacked root" \
  contains "$cloud_version" "^data: $root/usr/share/pobo$"
check "pobo-cloud --help" contains "$(hidden "$root/usr/bin/pobo-cloud" --help 2>&1)" "Usage:"

# The installed server serves: it answers its health check and stops on SIGTERM.
serve_once() {
  hidden bash -c '
    "$1" --port 0 --data "$2/served.sqlite" > "$2/serve.out" 2>&1 & pid=$!
    for _ in $(seq 1 200); do grep -q "listening on" "$2/serve.out" && break; sleep 0.05; done
    port=$(sed -n "s/.*127\.0\.0\.1:\([0-9]*\).*/\1/p" "$2/serve.out" | head -1)
    [ -n "$port" ] || { cat "$2/serve.out"; kill $pid; exit 1; }
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" >&3
    answer=$(cat <&3)
    kill -TERM $pid; wait $pid; stopped=$?
    grep -q "^HTTP/1.1 200" <<<"$answer" && grep -q "^ok" <<<"$answer" && [ $stopped -eq 0 ] ||
      { echo "$answer (exit $stopped)"; exit 1; }' sh "$root/usr/bin/pobo-cloud" "$home"
}
check "the installed pobo-cloud serves /healthz and stops on SIGTERM" serve_once

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
