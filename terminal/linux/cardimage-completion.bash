# Bash completion for cardimage, installed as
# /usr/share/bash-completion/completions/cardimage: the commands, each
# command's options, files for IMAGE and RAW, and for DRIVE the drive letters
# that `cardimage list` names now. Standalone: it needs nothing of the
# bash-completion package's own functions.

_cardimage_drives() {
    cardimage list 2>/dev/null | sed -n 's/^\([A-Z]\): .*/\1/p'
}

_cardimage() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local commands="list info dump write verify probe copy to-raw from-raw help"
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi
    local command=${COMP_WORDS[1]} options
    case $command in
    list | info) options="--json --help" ;;
    dump) options="--zstd --xz --gzip --sha256 --progress --help" ;;
    write) options="--yes --raw --no-probe --progress --help" ;;
    copy) options="--yes --blocks --image --no-probe --progress --help" ;;
    verify) options="--raw --progress --help" ;;
    probe) options="--yes --destructive --help" ;;
    to-raw) options="--help" ;;
    from-raw) options="--zstd --xz --gzip --help" ;;
    help)
        ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "${commands% help}" -- "$cur")
        return
        ;;
    *) return ;;
    esac
    # copy: the value of --blocks is a number, that of --image a file.
    if [[ $command == copy ]]; then
        case ${COMP_WORDS[COMP_CWORD - 1]} in
        --blocks) return ;;
        --image)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        esac
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    # The arguments before this one that are no options tell which it is.
    local position=0 i
    for ((i = 2; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -* ]] || ((position++))
    done
    local drive=false
    case $command in
    list) return ;;
    dump | probe) ((position == 0)) && drive=true ;;
    write | verify) ((position >= 1)) && drive=true ;;
    copy) drive=true ;; # SOURCE and every DRIVE
    esac
    if $drive; then
        mapfile -t COMPREPLY < <(compgen -W "$(_cardimage_drives)" -- "$cur")
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -F _cardimage cardimage
