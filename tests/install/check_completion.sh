#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completions of kvzq and kvzc as bash runs them: each case sets
# COMP_WORDS and COMP_CWORD as bash does for a command line, calls the
# completion function and compares COMPREPLY with the words expected.  The
# names come from the kvzq given, asked at completion time.
#
#   check_completion.sh COMPLETION_DIR KVZQ KVZC SOURCE_DIR
set -uo pipefail
dir=$1 kvzq=$2 kvzc=$3 source=$4
# shellcheck source=/dev/null
source "$dir/kvzq.bash" || exit 1
# shellcheck source=/dev/null
source "$dir/kvzc.bash" || exit 1
[[ $(complete -p kvzq) == *"-F _kvzq kvzq"* ]] || { echo "kvzq: no completion registered"; exit 1; }
[[ $(complete -p kvzc) == *"-F _kvzc kvzc"* ]] || { echo "kvzc: no completion registered"; exit 1; }

failures=0
# check FUNCTION "EXPECTED WORDS" WORD... : the last WORD is the one
# completed; EXPECTED is the whole reply, sorted, or "+ WORDS" for words
# that the reply must hold among others, or "- WORDS" for words it must not.
check() {
    local function=$1 expected=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" 2>/dev/null
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    local ok=1 word
    case $expected in
        "+ "*) for word in ${expected#+ }; do [[ " $got " == *" $word "* ]] || ok=0; done ;;
        "- "*) for word in ${expected#- }; do [[ " $got " == *" $word "* ]] && ok=0; done ;;
        *) [[ $got == "$(printf '%s\n' $expected | sort | xargs)" ]] || ok=0 ;;
    esac
    if ((ok == 0)); then
        echo "FAIL: ${*:2} (cword ${COMP_CWORD}): expected '$expected', got '$got'"
        failures=$((failures + 1))
    fi
}

# Subcommands and data bases at the first word, filtered by the prefix.
check _kvzq "keys tree sweep check export diff report root drv lm mnt pa sm" "$kvzq" ""
check _kvzq "check" "$kvzq" ch
check _kvzq "diff drv" "$kvzq" d
check _kvzq "sm sweep" "$kvzq" s
# Data bases where a command takes one.
check _kvzq "root drv lm mnt pa sm" "$kvzq" keys ""
check _kvzq "mnt" "$kvzq" sweep m
check _kvzq "ppd ipp" "$kvzq" export ""
# Key names of the data base given, asked of kvzq; letter case of the data
# base does not matter, options before it are passed over.
check _kvzq "printable_area printable_offset printable_paper_sizes" "$kvzq" drv printable_
check _kvzq "printable_area printable_offset printable_paper_sizes" "$kvzq" --explain DRV printable_
check _kvzq "- printable_area" "$kvzq" root printable_
check _kvzq "+ version" "$kvzq" -s 0=1 root ver
check _kvzq "printable_area printable_offset printable_paper_sizes" "$kvzq" sweep drv printable_
check _kvzq "+ printable_area status_line" "$kvzq" tree ""
check _kvzq "" "$kvzq" drv printable_area ""
# Setting and string names, with the '=' that follows them.
check _kvzq "paper_size= paper_source=" "$kvzq" drv printable_area -s pap
check _kvzq "margins" "$kvzq" sweep drv printable_area --over mar
check _kvzq "status_field_code=" "$kvzq" root status_value_name -t ""
# Options, those of the subcommand too.
check _kvzq "--explain" "$kvzq" drv printable_area --ex
check _kvzq "--settings --set --strings" "$kvzq" drv 0x1001 --s
check _kvzq "--data --dot" "$kvzq" tree 0x0012 --d
check _kvzq "+ --over --json" "$kvzq" sweep drv 0x1001 --
check _kvzq "--rev" "$kvzq" diff --r
check _kvzq "--help --html" "$kvzq" report --
check _kvzq "+ --html --rev" "$kvzq" diff --
# The page to write is a file name, and the word after it is no positional.
check _kvzq "+ report" "$kvzq" rep
check _kvzq "+ builtin" "$kvzq" diff --html page.html builtin ""
# The model named on the command line is the one asked.
check _kvzq "+ printable_area" "$kvzq" --image builtin drv print
check _kvzq "+ printable_area" "$kvzq" --data "$source/data" drv print
check _kvzq "+ builtin" "$kvzq" --image bui

# kvzc: options, and .kvz files and directories.
check _kvzc "--metadata --metadata-json" "$kvzc" --meta
check _kvzc "$source/data/drv.kvz $source/data/drv_tables.kvz" "$kvzc" "$source/data/drv"
check _kvzc "- $source/README.md" "$kvzc" "$source/R"

if ((failures > 0)); then
    echo "$failures completion cases failed"
    exit 1
fi
echo "bash completion: every case holds"
