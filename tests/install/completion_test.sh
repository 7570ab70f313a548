#!/usr/bin/env bash
# The bash completion of vitrel-cli offers exactly the commands of its --help
# at the first word, each command's options after "-", the choices of an
# option with fixed values, and file names otherwise.
# Usage: completion_test.sh VITREL_CLI COMPLETION_FILE
set -euo pipefail
cli="$1"
# shellcheck source=/dev/null
source "$2"
fail() { echo "completion_test: $*" >&2; exit 1; }

# Sorted completions of the words given; the last one is being completed.
complete_words() {
  COMP_WORDS=(vitrel-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _vitrel_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

commands="$("$cli" --help | sed -n '/^Subcommands:/,$p' | grep -oE '^  [a-z][a-z0-9-]*' | tr -d ' ' | sort | tr '\n' ' ')"
[ -n "$commands" ] || fail "no commands in vitrel-cli --help"
offered="$(complete_words "" | tr ' ' '\n' | grep -v '^-' | tr '\n' ' ')"
[ "$offered" = "$commands" ] || fail "commands offered: '$offered', vitrel-cli has: '$commands'"

for command in $commands; do
  options="$("$cli" "$command" --help | grep -oE '^  (-[a-zA-Z],)*--[a-z][a-z0-9-]*(,--[a-z][a-z0-9-]*)*' |
             tr ',' '\n' | tr -d ' ' | grep -- '^--' | sort -u | tr '\n' ' ')"
  offered="$(complete_words "$command" "--" | tr ' ' '\n' | grep -- '^--' | sort -u | tr '\n' ' ')"
  [ "$offered" = "$options" ] || fail "$command: options offered '$offered', its --help has '$options'"
done

check() {
  local expected="$1"; shift
  local got
  got="$(complete_words "$@")"
  [ "$got" = "$expected " ] || fail "completing '$*': got '$got', expected '$expected'"
}
check "--version" --vers
check "rings" ri
check "primitive primitive_king" rings --type pr
check "--qmax --qmax-transform --qmin" pdf --qm
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
touch "$work/model.xyz" "$work/other.cfg"
cd "$work"
check "model.xyz" info mo
check "model.xyz" rings --type king mo
echo "completion_test: the completion follows vitrel-cli's commands and options"
