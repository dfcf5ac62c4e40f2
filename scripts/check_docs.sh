#!/bin/sh
# Checks that the README and docs/ name only files that exist, that their
# links lead somewhere, and that the README's figures block is the one in
# docs/figures.md.  Prints each fault; exits 1 when there is one.
#   check_docs.sh [PROJECT_ROOT]
# A file is named in `backticks` outside code blocks: a path with a folder
# (from the project root, or from src/ or tests/ as the stage tables write
# kernel headers and tests) or a bare file name found anywhere in the tree.
# Paths into build folders, an install prefix (include/qrnfacebeauty/, lib/,
# share/), the jar or an app module, and the files of other projects listed
# below are not checked.
set -eu
root=${1:-$(dirname "$0")/..}
cd "$root"
# Files of other projects the docs name (dlib's examples, Debian's cascade,
# the JDK's and NDK's header).
external="face_landmark_detection_ex.cpp examples/face_landmark_detection_ex.cpp train_shape_predictor_ex.cpp"
external="$external haarcascade_frontalface_alt2.xml jni.h"
docs="README.md $(ls docs/*.md 2>/dev/null || true)"
faults=0
fault() {
    echo "check_docs: $*"
    faults=$((faults + 1))
}
tree=$(mktemp)
trap 'rm -f "$tree" "$tree.names" "$tree.a" "$tree.b"' EXIT
find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||' >"$tree"
sed 's|.*/||' "$tree" | sort -u >"$tree.names"
for doc in $docs; do
    # Inline code outside fenced blocks, one per line.
    names=$(awk '/^[ \t]*```/ { fence = !fence; next } !fence { print }' "$doc" |
        grep -o '`[^`]*`' | tr -d '`' |
        grep -E '^[A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*(\.(cpp|h|S|cmake|sh|java|md|pro|map|supp|dict)|/)$' |
        sort -u || true)
    for name in $names; do
        case $name in
            # build folders; an install prefix; inside the jar; an app's module
            build/*|build-*|*/build/*) continue ;;
            include/qrnfacebeauty/*|lib/*|share/*|META-INF/*|jniLibs/*) continue ;;
        esac
        case " $external " in
            *" $name "*) continue ;;
        esac
        case $name in
            */*)
                if [ -e "$name" ] || [ -e "src/$name" ] || [ -e "tests/$name" ]; then continue; fi
                fault "$doc names $name, which does not exist"
                ;;
            *)
                grep -qxF "$name" "$tree.names" || fault "$doc names $name, found nowhere in the tree"
                ;;
        esac
    done
    # Relative links: [text](path) or [text](path#part).
    links=$(grep -o '](\([^)#]*\)[^)]*)' "$doc" | sed 's/^](//; s/[#)].*//' | grep -v '^[a-z]*:' | sort -u || true)
    dir=$(dirname "$doc")
    for link in $links; do
        [ -z "$link" ] && continue
        [ -e "$dir/$link" ] || fault "$doc links to $link, which does not exist"
    done
    # Links to a heading, [text](#part) or [text](page.md#part): the part is
    # the heading's anchor as GitHub makes it.
    parts=$(grep -o '](\([^)#]*\)#[^)]*)' "$doc" | sed 's/^](//; s/)$//' | sort -u || true)
    for part in $parts; do
        page=${part%%#*}
        anchor=${part#*#}
        target=$doc
        [ -n "$page" ] && target="$dir/$page"
        [ -f "$target" ] || continue
        awk '/^[ \t]*```/ { fence = !fence; next } !fence && /^#+ / {
                h = tolower($0); sub(/^#+ /, "", h); gsub(/[^a-z0-9 _-]/, "", h); gsub(/ /, "-", h); print h }' \
            "$target" | grep -qxF "$anchor" || fault "$doc links to $part: no such heading"
    done
done
block() {
    awk '/^<!-- figures:begin -->$/ { on = 1 } on { print } /^<!-- figures:end -->$/ { on = 0 }' "$1"
}
if [ -f docs/figures.md ]; then
    block README.md >"$tree.a"
    block docs/figures.md >"$tree.b"
    if [ ! -s "$tree.b" ]; then
        fault "docs/figures.md has no figures block"
    elif ! cmp -s "$tree.a" "$tree.b"; then
        fault "README.md's figures block differs from docs/figures.md's (make figures writes both)"
    fi
fi
if [ "$faults" -ne 0 ]; then
    echo "check_docs: $faults fault(s)"
    exit 1
fi
echo "check_docs: every file named exists, every link leads somewhere, the figures agree"
