# SPDX-License-Identifier: MIT
# Bash completion of kvzc: its options, the files they write or read, and
# the model descriptions (.kvz files) it compiles.

_kvzc() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        -o | --node-sources | --metadata | --metadata-json | --reference | --sarif)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --source-root)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --symbol)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--symbol -o --node-sources --metadata --metadata-json
            --source-root --stats --needs --dump --reference --sarif --test-image --help --version" -- "$cur")
        return
    fi
    # Descriptions, and directories on the way to them.
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.kvz' -- "$cur")
}
complete -F _kvzc kvzc
