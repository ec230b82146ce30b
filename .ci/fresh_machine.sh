#!/usr/bin/env bash
# The README's Quick start on a fresh machine: a Debian 12 root made by
# mmdebstrap from Debian's packages (no package lists, nothing built), entered
# with chroot with /dev, /dev/pts and /proc mounted, runs the Quick start's two
# command lines exactly as the README gives them, in a copy of this tree's
# files. Needs root and Debian's package servers.
#
#     .ci/fresh_machine.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh_machine.sh makes a root file system and needs root" >&2
  exit 2
fi
if ! dpkg -s mmdebstrap >/dev/null 2>&1; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y mmdebstrap
fi

# The two indented lines of the Quick start section, and no others.
quick_start=$(awk '/^## /{inside = ($0 == "## Quick start")} inside && /^    [^ ]/{sub(/^    /, ""); print}' README.md)
lines=$(printf '%s\n' "$quick_start" | grep -c .)
if [ "$lines" -ne 2 ]; then
  echo "the README's Quick start holds $lines command lines, not 2:"
  printf '%s\n' "$quick_start"
  exit 1
fi

root=$(mktemp -d /var/tmp/posterink-fresh.XXXXXX)
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

start=$(date +%s)
mmdebstrap --variant=apt --quiet bookworm "$root" /etc/apt/sources.list.d/debian.sources
for m in dev dev/pts proc; do
  case $m in
    dev) mount --bind /dev "$root/dev" ;;
    dev/pts) mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" ;;
    proc) mount -t proc proc "$root/proc" ;;
  esac
  mounted+=("$root/$m")
done
if compgen -G "$root/var/lib/apt/lists/*Packages*" >/dev/null; then
  echo "the fresh root has package lists already"
  exit 1
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The tree's files as a clone of it would have them, and new ones not yet
# committed (never the build folders, which git ignores).
mkdir "$root/posterink"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -C "$root/posterink" -xf -

echo "== Quick start, first command"
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  /bin/bash -euo pipefail -c "cd /posterink && $(printf '%s\n' "$quick_start" | sed -n 1p)"
[ -s "$root/posterink/build/astronaut-posterink.bmp" ] || { echo "no poster of the sample"; exit 1; }
echo "== Quick start, first command again (the sample is replaced)"
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  /bin/bash -euo pipefail -c "cd /posterink && $(printf '%s\n' "$quick_start" | sed -n 1p)"
echo "== Quick start, second command"
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  /bin/bash -euo pipefail -c "cd /posterink && $(printf '%s\n' "$quick_start" | sed -n 2p)"
echo "== fresh machine: both Quick start commands passed in $(( $(date +%s) - start )) s"
