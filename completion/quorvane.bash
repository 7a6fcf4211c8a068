# bash completion for quorvane: options, their values where there are few,
# and Y4M files for the input and the output.
_quorvane() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}

    case $prev in
        --frame|--radius)
            COMPREPLY=($(compgen -W '1 2 3' -- "$cur"))
            return ;;
        --threads)
            COMPREPLY=($(compgen -W "0 $(nproc 2>/dev/null)" -- "$cur"))
            return ;;
        --chunk)
            COMPREPLY=($(compgen -W '1/2 1/4 1/8' -- "$cur"))
            return ;;
        --strength)
            COMPREPLY=($(compgen -W 'light medium strong auto' -- "$cur"))
            return ;;
        --w3dy|--w3dc|--gain-y|--ofs-y|--gain-cb|--gain-cr|--hue|--gamma|--seek|--frames|--sigma|--size|--length|--seed)
            # A number: nothing to offer.
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--frame --radius --w3dy --w3dc --gain-y --ofs-y --gain-cb --gain-cr --hue --gamma
            --anime --no-anime --strength --measure --json --threads --seek --frames --chunk --keep-partial --check
            --quiet --verbose --help --version --fingerprint --make-demo --psnr --sigma --size --length --seed' -- "$cur"))
        [[ $cur == - ]] && COMPREPLY+=(-)
        return
    fi
    # Input and output: Y4M files and directories on the way to them.
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.[yY]4[mM]' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _quorvane quorvane
