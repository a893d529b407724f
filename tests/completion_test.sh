#!/bin/bash
# The bash completion offers every option that `rodalume --help` lists, the
# byte orders after --byte-order=, and file names for the arguments, also
# after -- where they may begin with a dash.
#
# Usage: completion_test.sh COMPLETION_FILE RODALUME_BINARY
# Exits 77 (skipped) when bash-completion is not installed.
set -u
completion=$1
tool=$2
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
    echo "bash-completion is not installed: skipped"
    exit 77
fi
source "$bash_completion"
source "$completion"

passed=0
failed=0

# compopt works only while bash itself runs a completion; here it has
# nothing to change.
compopt() { :; }

# The offers for the command line `rodalume LINE`, completing its last word;
# one word a line, sorted. The words are split as readline splits them, with
# "=" a word of its own: "--byte-order=b" is "--byte-order" "=" "b".
offers() {
    local line="rodalume $1" token tokens
    read -ra tokens <<<"$line"
    COMP_WORDS=()
    for token in "${tokens[@]}"; do
        while [[ $token == *=* ]]; do
            [[ -n ${token%%=*} ]] && COMP_WORDS+=("${token%%=*}")
            COMP_WORDS+=("=")
            token=${token#*=}
        done
        [[ -n $token ]] && COMP_WORDS+=("$token")
    done
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _rodalume rodalume "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local what=$1 expected=$2 actual=$3
    if [[ $actual == "$expected" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED: %s\nexpected:\n%s\nactual:\n%s\n' "$what" "$expected" "$actual"
    fi
}

# Every option in the help's entries ("  -h, --help  text", "  --threads=N
# text"), long and short, is offered after a dash.
help_options=$("$tool" --help | sed -n 's/^  \(-[^ ].*\)/\1/p' | sed 's/  .*//; s/, /\n/g' | sed 's/=.*/=/')
all_offers=$(offers -)
for option in $help_options; do
    expect "offers $option" "$option" "$(grep -xF -- "$option" <<<"$all_offers")"
done
expect "help lists options" yes "$([[ $(wc -w <<<"$help_options") -ge 6 ]] && echo yes)"

expect "--by completes" "--byte-order=" "$(offers --by)"
expect "byte orders" $'big\nlittle\nnative' "$(offers --byte-order=)"
expect "byte order prefix" "little" "$(offers 'in.fft --byte-order=l')"
expect "byte order as the next word" "big" "$(offers '--byte-order b')"
expect "no file names for a thread count" "" "$(offers --threads=)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch in.fft inverse.fft other.txt -- -dash.fft
mkdir sub
expect "file names" $'in.fft\ninverse.fft' "$(offers i)"
expect "output after options" $'in.fft\ninverse.fft' "$(offers '--sync in.fft --threads 2 i')"
expect "directories" "sub" "$(offers s)"
expect "files after --" "-dash.fft" "$(offers '-- in.fft -d')"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
