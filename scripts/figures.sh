#!/bin/sh
# Runs the figures program and writes its table into the figures file and,
# as the same block, into the README (between the lines
# "<!-- figures:begin -->" and "<!-- figures:end -->").  When the program
# fails, neither file changes.
#   figures.sh FIGURES_FILE README COMMAND [ARG...]
set -eu
figures=$1
readme=$2
shift 2
tmp=$(mktemp)
trap 'rm -f "$tmp" "$tmp.block" "$tmp.readme"' EXIT
"$@" >"$tmp"
{
    echo "<!-- figures:begin -->"
    cat "$tmp"
    echo "<!-- figures:end -->"
} >"$tmp.block"
{
    echo "# Figures"
    echo
    echo "Written by \`make figures\` (the first step of \`make bench\`), which copies the block below into"
    echo "the README; run it again rather than edit either. How each figure is taken: [benchmarks.md](benchmarks.md)."
    echo
    cat "$tmp.block"
} >"$figures"
if ! grep -q '^<!-- figures:begin -->$' "$readme" || ! grep -q '^<!-- figures:end -->$' "$readme"; then
    echo "figures: $readme has no figures block; the table is in $figures only" >&2
    exit 1
fi
awk -v block="$tmp.block" '
    /^<!-- figures:begin -->$/ { while ((getline line < block) > 0) print line; skip = 1; next }
    /^<!-- figures:end -->$/ { skip = 0; next }
    !skip { print }' "$readme" >"$tmp.readme"
cat "$tmp.readme" >"$readme"
echo "figures: wrote $figures and its copy in $readme"
cat "$tmp"
