#!/bin/sh
# Makes the expected transcripts and images of the render tests (run from the
# repository root after a build; review the results before committing them):
#   tests/e2e/data/make_expected.sh build/test/nebulastrographicon
set -eu
program=$(realpath "$1")
data=$(realpath "$(dirname "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
make_case() {
  name=$1
  input=$2
  printf "$input\n0\n" | "$program" > "$data/$name.txt" || true
  cp "$name.bmp" "$data/$name.bmp"
}
make_case outside33 '1\noutside33\n33\n\n100\n2\n\n'
make_case inside34 '2\ninside34\n34\n\n50\n3\n\n'
make_case flipped128 '1\nflipped128\n128\n-1\n200\n30\n\n'
make_case fractional35 '1\nfractional35\n35\n\n20.5\n10\n\n'
make_case fractional36 '2\nfractional36\n36\n\n20.5\n10\n\n'
make_case negativestep '1\nnegativestep\n64\n\n\n-10\n\n'
make_case overflow '1\noverflow\n64\n300\n100\n5\n2\n'
make_case negativenmax '1\nnegativenmax\n33\n\n-4\n\n\n'
make_case stall '1\nstall\n33\n\n1\n.00005\n\n'
make_case longorbit '1\nlongorbit\n64\n1.5\n67108864\n-0.1469310522\n-0.3662797213\n'
make_case longbounded '1\nlongbounded\n64\n1.5\n67108864\n-0.04435120523\n-0.346828043\n'
