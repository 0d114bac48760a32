# SPDX-License-Identifier: MIT
# Bash completion of kvzq: subcommands, options, data bases, and the key,
# setting and string names of the model asked, which kvzq itself lists
# (`kvzq keys DB --json`) when a name is to be completed, so that they are
# the names of the model that this kvzq holds (or that --data DIR or
# --image SIDE on the command line names).

_kvzq_data_bases="root drv lm mnt pa sm"
_kvzq_subcommands="keys tree sweep check export diff report"
_kvzq_options="-s --set -t --text --settings --strings --printer --data --image --time
  --country --explain --json --raw --help --version"

# The names that `kvzq [MODEL] keys [DB] --json` shows: WHAT is key (the
# keys' names), setting or string (the names of the settings and strings
# the keys read).
_kvzq_names() {
    local what=$1 db=$2
    local -a model=()
    local i word
    for ((i = 1; i < ${#COMP_WORDS[@]} - 1; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == --image ]]; then
            model=(--image "${COMP_WORDS[i + 1]}")
        elif [[ $word == --data && -d ${COMP_WORDS[i + 1]} ]]; then
            model=(--data "${COMP_WORDS[i + 1]}")
        fi
    done
    local -a args=("${model[@]}" keys)
    [[ -n $db ]] && args+=("$db")
    "${COMP_WORDS[0]}" "${args[@]}" --json 2>/dev/null | awk -v what="$what" '
        /"declaration": \{/ { declaration = 1; next }
        declaration && /"name":/ {
            if (what == "key") { sub(/^[^:]*: *"/, ""); sub(/".*/, ""); print }
            declaration = 0; next
        }
        /"settingNames": \{/ { block = "setting"; next }
        /"stringNames": \{/ { block = "string"; next }
        block != "" && /\}/ { block = ""; next }
        block == what { sub(/^[^:]*: *"/, ""); sub(/".*/, ""); print }
    ' | sort -u
}

_kvzq() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # The positional words before the one completed, options and their
    # values left out.
    local -a positional=()
    local i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            -s | --set | -t | --text | --settings | --strings | --printer | --data | --image | \
                --time | --country | --over | -o | --rev | --html)
                ((i++))
                ;;
            -*) ;;
            *) positional+=("$word") ;;
        esac
    done
    local first=${positional[0]:-}
    local db=""
    case ${first,,} in
        root | drv | lm | mnt | pa | sm) db=${first,,} ;;
        sweep) db=${positional[1]:-} ;;
    esac

    case $prev in
        -s | --set | --over)
            local names
            names=$(_kvzq_names setting "$db")
            if [[ $prev == --over ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
            else
                compopt -o nospace 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -W "$names" -S = -- "$cur")
            fi
            return
            ;;
        -t | --text)
            compopt -o nospace 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -W "$(_kvzq_names string "$db")" -S = -- "$cur")
            return
            ;;
        --data)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --image)
            mapfile -t COMPREPLY < <(compgen -W builtin -- "$cur"; compgen -d -- "$cur")
            return
            ;;
        -o | --html)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --settings | --strings | --printer | --time | --country | --rev)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options=$_kvzq_options
        case $first in
            tree) options+=" --dot" ;;
            sweep) options+=" --over" ;;
            export) options="-o --help" ;;
            diff) options="--rev --html --json --help" ;;
            report) options="--html --help" ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi

    local words=""
    case ${#positional[@]} in
        0) words="$_kvzq_subcommands $_kvzq_data_bases" ;;
        1)
            case $first in
                keys | sweep) words=$_kvzq_data_bases ;;
                tree) words=$(_kvzq_names key "") ;;
                export) words="ppd ipp" ;;
                diff)
                    mapfile -t COMPREPLY < <(compgen -W builtin -- "$cur"; compgen -d -- "$cur")
                    return
                    ;;
                *) [[ -n $db ]] && words=$(_kvzq_names key "$db") ;;
            esac
            ;;
        2)
            case $first in
                sweep) words=$(_kvzq_names key "$db") ;;
                diff)
                    mapfile -t COMPREPLY < <(compgen -W builtin -- "$cur"; compgen -d -- "$cur")
                    return
                    ;;
            esac
            ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _kvzq kvzq
