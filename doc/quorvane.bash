# bash completion for quorvane                                -*- shell-script -*-
# Options, their named values, tables for --import and folders for the rest.

_quorvane_files() {
    # $1: "tables", "folders" or "files"; $2: what is typed so far.
    local name
    compopt -o filenames 2> /dev/null
    while IFS= read -r name; do
        if [[ -d $name ]]; then
            COMPREPLY+=("$name")
        elif [[ $1 == files ]]; then
            COMPREPLY+=("$name")
        elif [[ $1 == tables ]]; then
            case ${name,,} in
                *.csv | *.tsv | *.tab | *.txt | *.md | *.json | *.xlsx | *.xlsm | *.ods | *.fods | \
                    *.apkg | *.colpkg) COMPREPLY+=("$name") ;;
            esac
        fi
    done < <(compgen -f -- "$2")
}

_quorvane() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} option=""
    COMPREPLY=()
    # bash splits "--import=wo" into "--import", "=" and "wo".
    if [[ $cur == = ]]; then
        option=$prev
        cur=""
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    else
        case $prev in
            --import | --log | --report | --title | --left | --right | --separator | \
                --row-separator | --encoding | --limit) option=$prev ;;
        esac
    fi
    case $option in
        --import) _quorvane_files tables "$cur" ;;
        --log | --report) _quorvane_files files "$cur" ;;
        --check) _quorvane_files folders "$cur" ;;
        --separator)
            mapfile -t COMPREPLY < <(compgen -W "tab comma semicolon pipe space" -- "$cur") ;;
        --row-separator)
            mapfile -t COMPREPLY < <(compgen -W "semicolon pipe blank" -- "$cur") ;;
        --encoding)
            mapfile -t COMPREPLY < <(compgen -W "UTF-8 UTF-16 UTF-16LE UTF-16BE WINDOWS-1252
                ISO-8859-1 ISO-8859-15 MACINTOSH CP437 CP850" -- "$cur") ;;
    esac
    [[ -n $option ]] && return
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--log= --report= --csv --csv=grid --check --check= --import=
            --title= --left= --right= --header --force --separator= --row-separator=
            --encoding= --html --no-html --limit= --dry-run --columns= --sheet= --help --version" -- "$cur")
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2> /dev/null
        return
    fi
    # The folder to play, check or import into.
    _quorvane_files folders "$cur"
}
complete -F _quorvane quorvane
