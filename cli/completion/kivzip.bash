# bash completion for kivzip: commands, their options, and archive names by
# extension (any case) or folders to look in.

_kivzip_archives() {
  local cur=$1 f
  while IFS= read -r f; do
    if [[ -d $f ]]; then
      COMPREPLY+=("$f")
    else
      case ${f,,} in
      *.zip | *.exe | *.arj | *.lzh | *.lha | *.arc | *.pak | *.rar | *.zoo) COMPREPLY+=("$f") ;;
      esac
    fi
  done < <(compgen -f -- "$cur")
}

_kivzip() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local cmd="" i=1
  COMPREPLY=()
  while ((i < COMP_CWORD)); do
    case ${COMP_WORDS[i]} in
    list | extract | test)
      cmd=${COMP_WORDS[i]}
      break
      ;;
    esac
    ((i++))
  done
  if [[ -z $cmd ]]; then
    COMPREPLY=($(compgen -W "list extract test --help --version" -- "$cur"))
    return
  fi
  case $prev in
  -d)
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur"))
    return
    ;;
  --spec | -x | --exclude | --index | --password) return ;; # a value of the user's
  esac
  local opts
  case $cmd in
  list) opts="-h --help --spec -x --exclude --json -r --recursive -v --verbose" ;;
  extract) opts="-h --help -d --flat --spec -x --exclude --index --overwrite --never-overwrite
    --current-date --keep-broken -p --stdout --quiet --password" ;;
  test) opts="-h --help --spec -x --exclude --password -r --recursive -v --verbose --quiet" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    return
  fi
  # extract takes one archive; the words after it name entries.
  if [[ $cmd == extract ]]; then
    local j=$((i + 1)) given=0
    while ((j < COMP_CWORD)); do
      case ${COMP_WORDS[j]} in
      -d | --spec | -x | --exclude | --index | --password) ((j++)) ;;
      -*) ;;
      *) given=1 ;;
      esac
      ((j++))
    done
    ((given)) && return
  fi
  compopt -o filenames 2>/dev/null
  _kivzip_archives "$cur"
}

complete -F _kivzip kivzip
