#!/bin/sh
# Beautifies one real face photo and writes a before/after image.
set -eu
tool=$1
photo=$2
out=$3
if [ ! -f "$photo" ]; then
    echo "demo: $photo is missing (Debian's libdlib19.1 documentation, installed with libdlib-dev;"
    echo "      systems that strip /usr/share/doc lose it). Run: make demo DEMO_PHOTO=your-photo.jpg"
    exit 1
fi
mkdir -p "$out"
# --faces prints the faces the engine processed as one JSON line.
faces=$("$tool" --smooth 80 --lighten 80 --slim 60 --eyes 60 --faces --draw-faces "$out/faces.jpg" \
    --compare "$out/before_after.jpg" "$photo" "$out/after.jpg")
count=$(printf '%s\n' "$faces" | grep -o '"x":' | wc -l | tr -d ' ')
case $count in
    0) echo "demo: no face found in $photo: the photo is unchanged" ;;
    1) echo "demo: 1 face found and beautified in $photo (box in $out/faces.jpg)" ;;
    *) echo "demo: $count faces found and beautified in $photo (boxes in $out/faces.jpg)" ;;
esac
echo "demo: wrote $out/before_after.jpg (left: before, right: after) and $out/after.jpg"
