# bash completion for pinscribe, installed as share/bash-completion/completions/pinscribe
# under the prefix, or sourced from ~/.bashrc.
# It needs nothing of the bash-completion package. Column options complete the column
# names of the input table already on the command line.

_pinscribe_options=(-o --output --kmz --kmz-level --tsv --delimiter --decimal-comma --encoding
  --skip-invalid --classic --name-column --lon-column --lat-column --altitude-column
  --description-column --time-column --style-column --colour-column --color-column
  --balloon --data --name --description --folder --folder-column --style --default-style
  --colour-by --color-by --icon --icon-scale --label-scale --altitude-mode -q --quiet
  -h --help --version --precision --pyramid --tile-points --rank-by --max-points
  --id-column --keep-empty --no-header --columns --comment --scale-by --legend -v --verbose
  --position-column --crs --utm-zone --altitude-unit --unit --show-coordinates)

# Options whose value is the next word; the others are flags.
_pinscribe_takes_value=(-o --output --delimiter --encoding --name-column --lon-column
  --lat-column --altitude-column --description-column --time-column --style-column
  --colour-column --color-column --balloon --data --name --description --folder
  --folder-column --style --default-style --colour-by --color-by --icon --icon-scale
  --label-scale --altitude-mode --precision
  --id-column --columns --comment --scale-by --legend
  --position-column --crs --utm-zone --altitude-unit --unit --show-coordinates)

_pinscribe_has_value() {
  local option
  for option in "${_pinscribe_takes_value[@]}"; do
    [[ $option == "$1" ]] && return 0
  done
  return 1
}

# The header's column names of the input given on the command line, one a line.
_pinscribe_columns() {
  local input='' separator=',' i word
  for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
    ((i == COMP_CWORD)) && continue
    word=${COMP_WORDS[i]}
    case $word in
      --tsv) separator=$'\t' ;;
      --delimiter)
        case ${COMP_WORDS[i + 1]} in
          tab | '\t') separator=$'\t' ;;
          \\?) separator=${COMP_WORDS[i + 1]:1:1} ;;
          \'?\' | \"?\") separator=${COMP_WORDS[i + 1]:1:1} ;;
          ?) separator=${COMP_WORDS[i + 1]} ;;
        esac ;;
      --delimiter=*) separator=${word#--delimiter=}; [[ $separator == tab ]] && separator=$'\t' ;;
      -) ;;
      -*) [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
          _pinscribe_has_value "$word" && ((i++)) ;;
      *) input=$word ;;
    esac
  done
  input=${input/#\~/$HOME}
  [[ -f $input && -r $input ]] || return 0
  if [[ $separator == , && ${input,,} == @(*.tsv|*.tab) ]]; then separator=$'\t'; fi
  local header cell
  IFS= read -r header <"$input" || [[ -n $header ]] || return 0
  header=${header#$'\xef\xbb\xbf'}
  header=${header%$'\r'}
  local -a cells
  IFS=$separator read -r -a cells <<<"$header"
  for cell in "${cells[@]}"; do
    cell=${cell#"${cell%%[![:space:]]*}"}
    cell=${cell%"${cell##*[![:space:]]}"}
    cell=${cell#\"}
    cell=${cell%\"}
    [[ -n $cell ]] && printf '%s\n' "$cell"
  done
}

# $1 as the shell needs it typed: as it is if plain, else quoted.
_pinscribe_quote() {
  if [[ $1 =~ ^[][A-Za-z0-9_.,:@%+=/-]+$ ]]; then printf '%s' "$1"; else printf '%q' "$1"; fi
}

# Sets COMPREPLY to the words of the list $2 that begin with $1, quoted for the shell.
_pinscribe_reply() {
  local cur=$1 word
  COMPREPLY=()
  while IFS= read -r word; do
    [[ -n $word && $word == "$cur"* ]] && COMPREPLY+=("$(_pinscribe_quote "$word")")
  done <<<"$2"
}

_pinscribe_encodings() {
  if command -v iconv >/dev/null 2>&1; then
    iconv --list 2>/dev/null | tr ',' '\n' | sed -e 's,^ *,,' -e 's,//*$,,' -e '/^$/d'
  else
    printf '%s\n' UTF-8 UTF-16 UTF-16LE UTF-16BE CP1252 ISO-8859-1 ISO-8859-15 LATIN1
  fi
}

_pinscribe() {
  local cur=${COMP_WORDS[COMP_CWORD]} option=''
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # --option=value: bash splits at '=' unless COMP_WORDBREAKS lacks it.
  if [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    cur=${cur#*=}
  elif [[ $cur == = && $prev == --* ]]; then
    option=$prev
    cur=''
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif _pinscribe_has_value "$prev"; then
    option=$prev
  fi

  case $option in
    -o | --output)
      compopt -o filenames 2>/dev/null
      local path
      while IFS= read -r path; do
        if [[ -d $path || ${path,,} == @(*.kml|*.kmz) ]]; then COMPREPLY+=("$path"); fi
      done < <(compgen -f -- "$cur")
      return 0 ;;
    --data)
      # A list: complete the name after the last comma, keep what comes before it.
      local done_part='' last=$cur
      if [[ $cur == *,* ]]; then
        done_part=${cur%,*},
        last=${cur##*,}
      else
        _pinscribe_reply "$cur" $'all\nnone'
      fi
      local column
      while IFS= read -r column; do
        [[ $column == "$last"* ]] && COMPREPLY+=("$(_pinscribe_quote "$done_part$column")")
      done < <(_pinscribe_columns)
      [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} != all && ${COMPREPLY[0]} != none ]] &&
        compopt -o nospace 2>/dev/null
      return 0 ;;
    --name-column | --lon-column | --lat-column | --altitude-column | --description-column | \
      --time-column | --style-column | --colour-column | --color-column | --folder-column | \
      --colour-by | --color-by | --id-column | --scale-by | --position-column)
      _pinscribe_reply "$cur" "$(_pinscribe_columns)"
      return 0 ;;
    --show-coordinates)
      _pinscribe_reply "$cur" $'dms\nddm\ndecimal\nutm\nmgrs'
      return 0 ;;
    --crs)
      _pinscribe_reply "$cur" $'EPSG:27700\nEPSG:3857\nEPSG:2056\nEPSG:25832\nEPSG:4326'
      return 0 ;;
    --altitude-unit)
      _pinscribe_reply "$cur" $'m\nft\nus-ft\nkm\nmi\nnmi'
      return 0 ;;
    --unit)
      # COLUMN=UNIT: the column names, then a unit is typed.
      local column
      while IFS= read -r column; do
        [[ $column == "$cur"* ]] && COMPREPLY+=("$(_pinscribe_quote "$column")=")
      done < <(_pinscribe_columns)
      compopt -o nospace 2>/dev/null
      return 0 ;;
    --altitude-mode)
      _pinscribe_reply "$cur" $'clampToGround\nrelativeToGround\nabsolute'
      return 0 ;;
    --delimiter)
      _pinscribe_reply "$cur" $'tab\n;\n|\n,'
      return 0 ;;
    --encoding)
      _pinscribe_reply "$cur" "$(_pinscribe_encodings)"
      return 0 ;;
    ?*)
      # Free text or a number: nothing to offer.
      return 0 ;;
  esac

  if [[ $cur == -* ]]; then
    _pinscribe_reply "$cur" "$(printf '%s\n' "${_pinscribe_options[@]}")"
    return 0
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  return 0
}

complete -F _pinscribe pinscribe
