# bash completion for quorvane-chunks: its own options and their values;
# after "--", quorvane's options and the Y4M files, as quorvane completes them.
_quorvane_chunks() {
    local cur prev i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}

    for ((i = 1; i < COMP_CWORD; ++i)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            # quorvane's part: its completion, installed beside this one.
            if ! declare -F _quorvane >/dev/null; then
                local here=${BASH_SOURCE[0]%/*}
                . "$here/quorvane" 2>/dev/null || . "$here/quorvane.bash" 2>/dev/null
            fi
            declare -F _quorvane >/dev/null && _quorvane
            return
        fi
    done

    case $prev in
        -S|--sshlogin)
            COMPREPLY=($(compgen -A hostname -- "$cur") $(compgen -W ':' -- "$cur"))
            return ;;
        --simd)
            COMPREPLY=($(compgen -W '1 2 3' -- "$cur"))
            return ;;
        --tool)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -c -- "$cur") $(compgen -f -- "$cur"))
            return ;;
        --workdir)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        -n|--chunks|-j|--jobs|--retries)
            # A number: nothing to offer.
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--chunks --sshlogin --jobs --retries --transfer --simd --tool --workdir --help
            --version --' -- "$cur"))
        [[ $cur == - ]] && COMPREPLY+=(-)
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.[yY]4[mM]' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _quorvane_chunks quorvane-chunks
