#!/usr/bin/env bash
# The release's source archive: every file of these sources in one folder snoozlet-<version>,
# the same bytes from any copy of them (a clone, a git archive, this archive unpacked), in any
# folder, under any umask and time zone.
#
#   packaging/source-archive.sh <source dir> <version> <seconds since 1970> <output .tar.gz>
#
# The files: in a git work tree of its own, those git tracks (as they are in the work tree);
# elsewhere every file but the build and dist folders. Sorted by name, owned by root, read and
# write for the owner, read for all (execute as well where the owner has it), dated by the
# release, in GNU tar's format, compressed by gzip -9 without a name or time of its own.
set -euo pipefail
source=$1 version=$2 epoch=$3 output=$4
cd "$source"
if [ "$(git rev-parse --show-toplevel 2> /dev/null)" = "$(pwd -P)" ]; then
  git ls-files -z
else
  find . \( -path ./build -o -path ./dist -o -path ./.git \) -prune -o \( -type f -o -type l \) \
    -print0 | sed -z 's|^\./||'
fi | LC_ALL=C sort -z | while IFS= read -r -d '' file; do
  # A file deleted in the work tree and not yet committed is not part of these sources.
  [ ! -e "$file" ] || printf '%s\0' "$file"
done > "$output.files"
tar --create --null --no-recursion --files-from="$output.files" --format=gnu \
  --owner=0 --group=0 --numeric-owner --mode=u+rw,go=rX,a-s --mtime="@$epoch" \
  --transform="s|^|snoozlet-$version/|" | gzip -9n > "$output.new"
rm "$output.files"
mv "$output.new" "$output"
