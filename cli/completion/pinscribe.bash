# bash completion for pinscribe, installed as share/bash-completion/completions/pinscribe
# under the prefix, or sourced from ~/.bashrc.
# It needs nothing of the bash-completion package. Column options complete the column
# names of the input table already on the command line.

# BEGIN generated completion: scripts/gen-surface.py writes these from cli/options.inc
# Every option, as --help lists them.
_pinscribe_options=(-h --help --version -o --output --name --description --folder
  --no-look-at --tsv --delimiter --no-header --columns --comment --decimal-comma --encoding
  --layer --sheet --points-of --name-column --lon-column --lat-column --style-column
  --colour-column --color-column --description-column --altitude-column --time-column
  --date-column --begin-column --end-column --id-column --position-column --photo-column
  --balloon --data --typed-data --keep-empty --folder-column --colour-by --color-by
  --scale-by --classes --legend --legend-corner --style --default-style --icon --icon-by
  --icon-column --heading-column --icon-scale --label-scale --track-by --track-width
  --track-only --refresh --altitude-mode --extrude --precision --crs --utm-zone --angle-unit
  --altitude-unit --unit --show-coordinates --kmz --kmz-level --compact --classic
  --skip-invalid -q --quiet -v --verbose --pyramid --tile-points --rank-by --max-points)
# What the value of each option that takes one is: output (a KML or KMZ file, or a
# folder), file, column, columns (the words or a list of columns), column-unit,
# encoding, words, or text (nothing to offer). The other options are flags.
declare -gA _pinscribe_value=([-o]=output [--output]=output [--name]=text
  [--description]=text [--folder]=text [--delimiter]=words [--columns]=text [--comment]=text
  [--encoding]=encoding [--layer]=text [--sheet]=text [--points-of]=words
  [--name-column]=column [--lon-column]=column [--lat-column]=column [--style-column]=column
  [--colour-column]=column [--color-column]=column [--description-column]=column
  [--altitude-column]=column [--time-column]=column [--date-column]=column
  [--begin-column]=column [--end-column]=column [--id-column]=column
  [--position-column]=column [--photo-column]=column [--balloon]=text [--data]=columns
  [--folder-column]=column [--colour-by]=column [--color-by]=column [--scale-by]=column
  [--classes]=words [--legend]=file [--legend-corner]=words [--style]=text
  [--default-style]=text [--icon]=text [--icon-by]=column [--icon-column]=column
  [--heading-column]=column [--icon-scale]=text [--label-scale]=text [--track-by]=column
  [--track-width]=text [--refresh]=text [--altitude-mode]=words [--precision]=text
  [--crs]=words [--utm-zone]=text [--angle-unit]=words [--altitude-unit]=words
  [--unit]=column-unit [--show-coordinates]=words [--kmz-level]=text [--tile-points]=text
  [--rank-by]=column [--max-points]=text)
# The words offered for the value of an option of words or columns.
declare -gA _pinscribe_words=([--delimiter]='tab ; | , whitespace'
  [--points-of]='polygons lines polygons,lines' [--data]='all none'
  [--classes]='quantile equal'
  [--legend-corner]='bottom-left top-left top-right bottom-right none'
  [--altitude-mode]='clampToGround relativeToGround absolute'
  [--crs]='EPSG:27700 EPSG:3857 EPSG:2056 EPSG:25832 EPSG:4326'
  [--angle-unit]='deg rad grad' [--altitude-unit]='m ft us-ft km mi nmi'
  [--show-coordinates]='dms ddm decimal utm mgrs')
# END generated completion

_pinscribe_has_value() {
  [[ -n $1 && -n ${_pinscribe_value[$1]-} ]]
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

  local kind=''
  [[ -n $option ]] && kind=${_pinscribe_value[$option]-}
  case $kind in
    output)
      compopt -o filenames 2>/dev/null
      local path
      while IFS= read -r path; do
        if [[ -d $path || ${path,,} == @(*.kml|*.kmz) ]]; then COMPREPLY+=("$path"); fi
      done < <(compgen -f -- "$cur")
      return 0 ;;
    file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0 ;;
    columns)
      # The words, or a list: complete the name after the last comma, keep what comes before it.
      local done_part='' last=$cur
      if [[ $cur == *,* ]]; then
        done_part=${cur%,*},
        last=${cur##*,}
      else
        _pinscribe_reply "$cur" "${_pinscribe_words[$option]// /$'\n'}"
      fi
      local column
      while IFS= read -r column; do
        [[ $column == "$last"* ]] && COMPREPLY+=("$(_pinscribe_quote "$done_part$column")")
      done < <(_pinscribe_columns)
      [[ ${#COMPREPLY[@]} == 1 && " ${_pinscribe_words[$option]} " != *" ${COMPREPLY[0]} "* ]] &&
        compopt -o nospace 2>/dev/null
      return 0 ;;
    column)
      _pinscribe_reply "$cur" "$(_pinscribe_columns)"
      return 0 ;;
    column-unit)
      # COLUMN=UNIT: the column names, then a unit is typed.
      local column
      while IFS= read -r column; do
        [[ $column == "$cur"* ]] && COMPREPLY+=("$(_pinscribe_quote "$column")=")
      done < <(_pinscribe_columns)
      compopt -o nospace 2>/dev/null
      return 0 ;;
    words)
      _pinscribe_reply "$cur" "${_pinscribe_words[$option]// /$'\n'}"
      return 0 ;;
    encoding)
      _pinscribe_reply "$cur" "$(_pinscribe_encodings)"
      return 0 ;;
    *)
      # Free text or a number, or no option we know: nothing to offer.
      [[ -n $option ]] && return 0 ;;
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
