#!/usr/bin/env bash
# The notices of what a program links in, found from its link map (ld -Map) and the copyright
# file of the library's Debian package (machine-readable, DEP-5), for the build that packs them
# and for the test that checks every download. One way of reading both, here.
#
#   linked-notices.sh objects <map> <library>
#       the library's objects the link took in, one a line: <file> or <archive>(<member>)
#   linked-notices.sh paragraphs <map> <library> <copyright file>
#       the paragraphs of the copyright file whose files are linked in: the first (Files: *)
#       and each later one that names a linked file, as the copyright file has them (Files
#       narrowed to the patterns that matched, a Comment naming the objects), then a stand-alone
#       License paragraph for each license they name without its text
#   linked-notices.sh write <out dir> <project's LICENSE> <program> [<map> <library> <copyright
#                     file> <what the library is>]
#       writes <out dir>/LICENSE, plain: the project's license and, with a map, the paragraphs
#       above, each with its license text, and the libgcc routines linked in (GCC's runtime
#       library: GPL 3 with the GCC Runtime Library Exception, which asks nothing of a program
#       GCC compiled); and <out dir>/copyright, the same in Debian's machine-readable format: a
#       paragraph for the files of the project, one for the program's file <program> with every
#       holder and license of what is linked into it, and the license texts
#   linked-notices.sh check <map> <library> <copyright file> <download's notice file>...
#       fails, saying what is missing, unless each file holds every such paragraph's notice:
#       each holder of its Copyright field and its license text (layout and DEP-5 indents aside)
#
# <library> is musl:<arch> (musl's libc.a and start files; <arch> as musl names it: x86_64,
# i386, aarch64, arm) or mingw-w64 (the MinGW-w64 runtime: its start file and the objects of
# its static libraries, not the import stubs of system DLLs).
#
# Neither library records its objects' source folders: a libc.a member is memcpy.lo, not
# src/string/arm/memcpy.S. So a linked object stands for every source file of its name with the
# extensions the library compiles (.c, .s, .S): a pattern naming a file, or a glob of files
# (src/math/j*.c), matches by the file's name; a pattern of a whole folder (src/string/aarch64/*)
# matches only where that folder is of the machine's own architecture, and a pattern in a folder
# of another architecture never. So the paragraphs found are never fewer than the program's
# files need, and at most name a holder of a file of the same name in another folder.
set -euo pipefail
export LC_ALL=C

# linked_from <map> <member pattern> <start file pattern>: the archive members the link took
# in (ld lists them first, each "<archive>(<member>)" at the start of a line) whose whole name
# matches the first pattern, and the files it loaded whole (LOAD lines) that match the second.
linked_from() {
  awk -v member="^[^ (]*$2" -v start="^LOAD .*$3$" '
    /^Archive member included/ { members = 1; next }
    /^(Discarded input sections|Memory Configuration|Allocating common symbols)/ { members = 0 }
    members && /^[^ ]/ && match($0, member) { print substr($0, 1, RLENGTH) }
    $0 ~ start { print $2 }
  ' "$1"
}

# The library's objects in the map: members of its archives the link took in, and start files.
objects() {
  local map=$1 library=$2
  case "$library" in
  musl:*)
    # libc.a's members and the start files, from musl's own folder.
    linked_from "$map" '/libc\.a\([^)]*\)' '/(r?crt1|Scrt1|crti|crtn)\.o' |
      grep -E '[-/]musl[^/]*/' || true
    ;;
  libgcc)
    # GCC's runtime: members of libgcc.a and its start and end files (crtbegin.o, crtendS.o).
    linked_from "$map" '/libgcc\.a\([^)]*\)' '/crt(begin|end)[ST]?\.o'
    ;;
  mingw-w64)
    # The runtime's own objects are named lib32_<library>_a-<file>.o or lib64_...; the import
    # stubs of system DLLs are not its code. The start file is crt2.o (crtexe.c).
    linked_from "$map" '\.a\(lib(32|64)_[^)]*\)' '/crt2\.o'
    ;;
  *)
    echo "linked-notices.sh: no library '$library' (musl:<arch> or mingw-w64)" >&2
    return 2
    ;;
  esac | sort -u
}

# Each object as "<start or member> <object> <source file names>...": the names its source may
# have had, with the folder where it is known. The start files are built from the library's
# folder of start files: musl's crt/ (rcrt1.c, which holds ldso/dlstart.c; crti.s, crtn.s),
# MinGW-w64's mingw-w64-crt/crt/ (crt2.o from crtexe.c).
object_sources() {
  local starts=$1
  awk -v starts="$starts" '
    {
      object = $0
      name = object
      sub(/^.*\//, "", name)                   # libc.a(memcpy.lo), crt2.o
      kind = "start"
      if (match(name, /\(.*\)$/)) { name = substr(name, RSTART + 1, RLENGTH - 2); kind = "member" }
      sub(/^lib(32|64)_[^-]*-/, "", name)      # MinGW-w64 automake object names
      stem = name
      sub(/\.[^.]*$/, "", stem)
      if (stem == "crt2") stem = "crtexe"
      folder = kind == "start" ? starts : ""
      print kind, object, folder stem ".c", folder stem ".s", folder stem ".S"
    }'
}

# The paragraphs (see the top), from the copyright file and the objects' source names.
paragraphs() {
  local map=$1 library=$2 copyright=$3 arch="" root=src/ starts=crt/
  case "$library" in
  musl:*) arch=${library#musl:} ;;
  mingw-w64) root=mingw-w64-crt/ starts=mingw-w64-crt/crt/ ;;
  esac
  objects "$map" "$library" | object_sources "$starts" > "$scratch/sources"
  awk -v arch="$arch" -v root="$root" -v starts="$starts" -v sources="$scratch/sources" '
    # musl'"'"'s architectures, as its folders name them.
    BEGIN {
      split("aarch64 arm i386 m68k microblaze mips mips64 mipsn32 or1k powerpc powerpc64 " \
            "riscv64 s390x sh x32 x86_64", list, " ")
      for (i in list) arches[list[i]] = 1
      n = 0
      while ((getline line < sources) > 0) {
        n++
        k = split(line, words, " ")
        kind[n] = words[1]
        object[n] = words[2]
        names[n] = words[3] " " words[4] " " words[5]
      }
    }
    # A DEP-5 pattern as an anchored regular expression: * any characters, ? one.
    function regex(glob,    out, i, c) {
      out = "^"
      for (i = 1; i <= length(glob); i++) {
        c = substr(glob, i, 1)
        if (c == "*") out = out ".*"
        else if (c == "?") out = out "."
        else if (c ~ /[][\\.^$+(){}|]/) out = out "\\" c
        else out = out c
      }
      return out "$"
    }
    # The objects the pattern may stand for, as a list "object, object", or "". A start file
    # has a known folder: its whole name is matched. A member has none: its file name is.
    function matches(pattern,    folder, base, parts, k, i, own, found) {
      if (index(pattern, starts) == 1) return objects_named("start", regex(pattern))
      if (index(pattern, root) != 1) return ""
      folder = pattern; sub(/\/[^\/]*$/, "", folder)
      base = pattern; sub(/^.*\//, "", base)
      own = 0
      k = split(folder, parts, "/")
      for (i = 2; i <= k; i++)
        if (parts[i] in arches) { if (parts[i] != arch) return ""; own = 1 }
      # A whole folder stands for the files of its own only where that is the machine'"'"'s
      # architecture'"'"'s folder: any file name would match it.
      if (base == "*" && !own) return ""
      found = objects_named("member", regex(base))
      # A folder of the architecture: the archive does not say which of its objects came from it.
      if (base == "*" && own && found != "") return "objects of libc.a for " arch
      return found
    }
    # The objects of that kind (start files, or archive members) one of whose names matches.
    function objects_named(wanted, re,    j, m, i, candidates, found) {
      found = ""
      for (j = 1; j <= n; j++) {
        if (kind[j] != wanted) continue
        m = split(names[j], candidates, " ")
        for (i = 1; i <= m; i++)
          if (candidates[i] ~ re) { found = add(found, short(object[j])); break }
      }
      return found
    }
    function short(path) { sub(/^.*\//, "", path); return path }
    # The list "a, b" with one more item.
    function add(list, item) { return list (list == "" ? "" : ", ") item }
    function flush(    i, j, m, out, hit, listed, named, objects_hit) {
      if (files == "") {
        if (license != "" && text != "") texts[license] = text
      } else if (first == 0) {
        first = 1
        printf "Files: *\nCopyright: %s\nLicense: %s%s\n\n", copyright, license, text
        if (text == "") need(license)
      } else {
        out = ""; objects_hit = ""
        for (i = 1; i <= nfiles; i++) {
          hit = matches(patterns[i])
          if (hit == "") continue
          out = out (out == "" ? "" : "\n       ") patterns[i]
          m = split(hit, listed, ", ")
          for (j = 1; j <= m; j++)
            if (!(listed[j] in named)) { named[listed[j]] = 1; objects_hit = add(objects_hit, listed[j]) }
        }
        if (out != "") {
          printf "Files: %s\nCopyright: %s\nLicense: %s%s\nComment: linked in: %s\n\n", \
                 out, copyright, license, text, objects_hit
          if (text == "") need(license)
        }
      }
      files = ""; nfiles = 0; copyright = ""; license = ""; text = ""; field = ""
    }
    /^$/ { flush(); next }
    /^Files:/ {
      field = "files"; sub(/^Files: */, ""); files = $0; nfiles = split($0, patterns, " "); next
    }
    /^Copyright:/ { field = "copyright"; sub(/^Copyright: */, ""); copyright = $0; next }
    /^License:/ { field = "license"; sub(/^License: */, ""); license = $0; text = ""; next }
    /^[A-Za-z-]+:/ { field = "other"; next }
    /^[ \t]/ {
      if (field == "files") {
        k = split($0, more, " ")
        for (i = 1; i <= k; i++) patterns[++nfiles] = more[i]
        files = files " " $0
      }
      else if (field == "copyright") {
        line = $0; sub(/^[ \t]+/, "", line); copyright = copyright "\n           " line
      }
      else if (field == "license") text = text "\n" $0
      next
    }
    # The licenses named without their text, in the order first named.
    function need(expression,    words, k, i) {
      k = split(expression, words, / (and|or) /)
      for (i = 1; i <= k; i++)
        if (!(words[i] in needed)) { needed[words[i]] = 1; order[++nneeded] = words[i] }
    }
    END {
      flush()
      for (i = 1; i <= nneeded; i++)
        if (order[i] in texts) printf "License: %s%s\n\n", order[i], texts[order[i]]
    }
  ' "$copyright"
}

# A text with DEP-5 indents and blank-line dots taken out, every run of white space one space.
flattened() { sed 's/^ \.$//; s/^ //' "$@" | tr -s '[:space:]' ' '; }

check() {
  local map=$1 library=$2 copyright=$3 file holder text missing=0
  shift 3
  paragraphs "$map" "$library" "$copyright" > "$scratch/paragraphs"
  for file in "$@"; do
    flattened "$file" > "$scratch/held"
    # Each paragraph: its holders, and its license text (inline or stand-alone).
    awk -v out="$scratch/notice" '
      BEGIN { n = 0 }
      /^$/ { n++; next }
      { print > (out "." n) }
    ' "$scratch/paragraphs"
    for notice in "$scratch"/notice.*; do
      [ -f "$notice" ] || continue
      if grep -q '^Files:' "$notice"; then
        while read -r holder; do
          [ -z "$holder" ] || grep -qF -- "$holder" "$scratch/held" || {
            echo "$file: no notice of '$holder' ($(sed -n 's/^Files: //p' "$notice"), $(sed -n 's/^License: //p' "$notice"))"
            missing=1
          }
        done < <(awk '/^Copyright:/ { sub(/^Copyright: */, ""); print; c = 1; next }
                      c && /^ / { sub(/^ +/, ""); print; next } { c = 0 }' "$notice")
      fi
      text=$(awk '/^License:/ { l = 1; next } l && /^ / { print; next } { l = 0 }' "$notice" | flattened)
      [ -z "${text// /}" ] || grep -qF -- "$text" "$scratch/held" || {
        echo "$file: no text of the license $(sed -n 's/^License: //p' "$notice" | head -1)"
        missing=1
      }
      rm -f "$notice"
    done
  done
  return "$missing"
}

write() {
  local out=$1 own=$2 program=$3 map=${4:-} library=${5:-} notices=${6:-} what=${7:-}
  local holder own_text gcc_objects intro gcc_words
  holder=$(sed -n 's/^Copyright //p' "$own" | head -1)
  [ -n "$holder" ] || { echo "linked-notices.sh: $own has no line 'Copyright <year> <holder>'" >&2; return 1; }
  # The license text: what follows the copyright line and the blank line after it.
  own_text=$(awk 'text { print } /^Copyright / { seen = 1; next } seen && /^$/ && !text { text = 1 }' "$own")
  if [ -n "$map" ]; then
    paragraphs "$map" "$library" "$notices" > "$scratch/linked"
    gcc_objects=$(objects "$map" libgcc | sed 's|.*/||' | paste -sd, | sed 's/,/, /g')
    intro="The program ${program##*/} holds code of $what, linked statically. Its files linked in are under these notices, as $notices states them:"
    gcc_words="It holds routines of libgcc, GCC's runtime library, too ($gcc_objects), under the GNU General Public License version 3 with the GCC Runtime Library Exception, which asks nothing of a program GCC compiled."
  fi

  {
    printf 'SNOOZLET, under the MIT License:\n\nCopyright %s\n\n%s\n' "$holder" "$own_text"
    if [ -n "$map" ]; then
      printf '\n%s\n' "$intro" | fmt -w 78
      awk '
        function flush() {
          if (files == "" && license != "") {
            printf "\nThe license %s:\n%s\n", license, text
          } else if (files != "") {
            printf "\n%s%s, under %s:\n\n", files == "*" ? "Every other file" : files, comment, license
            printf "%s", holders
            if (text != "") printf "%s\n", text
          }
          files = ""; license = ""; text = ""; holders = ""; comment = ""; field = ""
        }
        /^$/ { flush(); next }
        /^Files:/ { sub(/^Files: */, ""); files = $0; field = "files"; next }
        /^Copyright:/ { sub(/^Copyright: */, ""); holders = "Copyright " $0 "\n"; field = "copyright"; next }
        /^License:/ { sub(/^License: */, ""); license = $0; field = "license"; next }
        /^Comment:/ { sub(/^Comment: linked in: */, ""); comment = " (" $0 ")"; field = ""; next }
        /^ / {
          line = $0; sub(/^ +/, "", line)
          if (field == "files") files = files ", " line
          else if (field == "copyright") holders = holders "Copyright " line "\n"
          else if (field == "license") { line = $0; sub(/^ /, "", line); if (line == ".") line = ""; text = text "\n" line }
        }
        END { flush() }
      ' "$scratch/linked" | sed 's/^Copyright public-domain$/Placed in the public domain/' | fold -s -w 78 |
        sed 's/ *$//'
      [ -z "$gcc_objects" ] || printf '\n%s\n' "$gcc_words" | fmt -w 78
    fi
  } > "$out/LICENSE"

  # Debian's format: texts indented by a space, a blank line as " .".
  {
    printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
    printf 'Upstream-Name: snoozlet\nUpstream-Contact: The SNOOZLET authors <snoozlet@example.org>\n\n'
    printf 'Files: *\nCopyright: %s\nLicense: MIT\n' "$holder"
    if [ -n "$map" ]; then
      awk -v program="$program" -v holder="$holder" \
          -v intro="$(fmt -w 77 <<< "$intro" | sed 's/^/ /')" \
          -v gcc="$([ -z "$gcc_objects" ] || fmt -w 77 <<< "$gcc_words" | sed 's/^/ /')" '
        function flush() {
          if (files != "") {
            n = split(license_expression, names, / and /)
            for (i = 1; i <= n; i++) if (!(names[i] in seen)) { seen[names[i]] = 1; order[++count] = names[i] }
            if (text != "") texts[license_expression] = text
            comments = comments "\n " (files == "*" ? "every other file" : files) extra ": " license_expression "; " holders_line
          } else if (license_expression != "") texts[license_expression] = text
          files = ""; license_expression = ""; text = ""; extra = ""; holders_line = ""; field = ""
        }
        /^$/ { flush(); next }
        /^Files:/ { sub(/^Files: */, ""); files = $0; field = "files"; next }
        /^Copyright:/ { sub(/^Copyright: */, ""); all = all "\n           " $0; holders_line = $0; field = "copyright"; next }
        /^License:/ { sub(/^License: */, ""); license_expression = $0; field = "license"; next }
        /^Comment:/ { sub(/^Comment: linked in: */, ""); extra = " (" $0 ")"; field = ""; next }
        /^ / {
          line = $0; sub(/^ +/, "", line)
          if (field == "files") files = files ", " line
          else if (field == "copyright") { all = all "\n           " line; holders_line = holders_line ", " line }
          else if (field == "license") text = text "\n" $0
        }
        END {
          flush()
          printf "\nFiles: %s\nCopyright: %s%s\nLicense: MIT", program, holder, all
          for (i = 1; i <= count; i++) if (order[i] != "MIT") printf " and %s", order[i]
          printf "\nComment:\n%s%s\n", intro, comments
          if (gcc != "") printf " .\n%s\n", gcc
          for (i = 1; i <= count; i++) if (order[i] != "MIT") printf "\nLicense: %s%s\n", order[i], texts[order[i]]
        }
      ' "$scratch/linked"
    fi
    printf '\nLicense: MIT\n'
    sed 's/^$/./; s/^/ /' <<< "$own_text"
  } > "$out/copyright"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
command=$1
shift
case "$command" in
objects) objects "$@" ;;
paragraphs) paragraphs "$@" ;;
check) check "$@" ;;
write) write "$@" ;;
*) echo "usage: $0 objects|paragraphs|check ..." >&2; exit 2 ;;
esac
