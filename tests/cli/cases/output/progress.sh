# shellcheck shell=bash
# program, here, data and work are run_case.sh's; status is read by its expect_status.
# shellcheck disable=SC2154,SC2034
# The progress line shows on a terminal only, and not with --quiet.
mkfifo slow.csv
for quiet in "" --quiet; do
  { printf 'name,lon,lat\nA,1,2\n'; sleep 1; printf 'B,3,4\n'; } >slow.csv &
  command=$(printf '%q ' "$program" slow.csv -o slow.kml $quiet)
  script -qec "$command" /dev/null >tty.txt </dev/null || fail "run on a terminal failed: $(cat tty.txt)"
  wait
  if [[ -z $quiet ]]; then
    grep -qE 'pinscribe: (checking|writing) [0-9]+ rows +[0-9]+ rows/s' tty.txt || fail "no progress on a terminal: $(cat -v tty.txt)"
  else
    [[ ! -s tty.txt ]] || fail "--quiet still printed: $(cat -v tty.txt)"
  fi
done
[[ $(grep -c '<Placemark>' slow.kml) == 2 ]] || fail "progress run lost points"
# Not a terminal: nothing at all.
{ printf 'name,lon,lat\nA,1,2\n'; sleep 1; printf 'B,3,4\n'; } >slow.csv &
run slow.csv -o slow.kml
wait
expect_status 0 "progress off a terminal"
! grep -q 'rows/s' err || fail "progress off a terminal: $(cat err)"
