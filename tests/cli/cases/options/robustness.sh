# shellcheck shell=bash
# program, here, data and work are run_case.sh's; status is read by its expect_status.
# shellcheck disable=SC2154,SC2034
# A logger still appending rows, in colours the first pass never saw, between and
# during the passes: an error, never a crash or a wrong document.
awk 'BEGIN { print "name,lon,lat,colour"; for (i = 0; i < 100000; i++) printf "P%d,1,2,#%06X\n", i, i % 50 }' >growing.csv
(for i in $(seq 2000); do echo "late$i,3,4,#ABCDEF" >>growing.csv; sleep 0.005; done) &
logger=$!
run growing.csv -o growing.kml
kill "$logger" 2>/dev/null || true
wait "$logger" 2>/dev/null || true
expect_status 3 "growing input"
expect_err 'growing.csv: the input changed while it was read' "growing input"
[[ ! -e growing.kml ]] || fail "growing input: a document was written"
expect_no_temporary "growing input"

# A closed pipe on standard error (notes to '| head'), and the other default-fatal
# signals: the process ends by the signal and leaves no temporary file.
awk 'BEGIN { print "name,lon,lat"; for (i = 0; i < 30; i++) print "P" i ",x,1" }' >notes.csv
mkfifo slow.csv
# The rows come once the reader of standard error is surely gone.
{ head -n 1 notes.csv; sleep 0.5; tail -n +2 notes.csv; } >slow.csv &
set +e
"$program" slow.csv --skip-invalid --description x -o piped.kml 2>&1 | true
status=${PIPESTATUS[0]}
set -e
wait
expect_status 141 "SIGPIPE on standard error"
[[ ! -e piped.kml ]] || fail "SIGPIPE: a document was put in place"
expect_no_temporary "SIGPIPE"
# (SIGINT and SIGQUIT are not tried: a shell starts background jobs with them ignored.)
# Killed while writing: the temporary file goes with the process. (--no-look-at: one pass,
# so the writing is under way while the rows still come.)
for signal in TERM USR1 ALRM HUP PIPE; do
  { printf 'name,lon,lat\nA,1,2\n'; exec sleep 30; } >slow.csv 2>/dev/null &
  writer=$!
  "$program" slow.csv -o killed.kml --description x --no-look-at 2>err &
  pid=$!
  for i in $(seq 50); do
    [[ -n $(find . -name 'killed.kml*tmp*') ]] && break
    sleep 0.1
  done
  [[ -n $(find . -name 'killed.kml*tmp*') ]] || fail "SIG$signal: no temporary file while writing"
  kill -"$signal" "$pid"
  set +e
  wait "$pid"
  status=$?
  set -e
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  number=$(kill -l "$signal")
  expect_status $((128 + number)) "SIG$signal"
  [[ ! -e killed.kml ]] || fail "SIG$signal: a document was put in place"
  expect_no_temporary "SIG$signal"
done

# A pipe spooled for its colours leaves nothing in TMPDIR.
mkdir spool
set +e
cat "$data/colours.csv" | TMPDIR=$work/spool "$program" -q --style 1=#808080 --folder-column name >spooled.kml 2>err
status=$?
set -e
expect_status 0 "spooled pipe"
[[ -z $(ls -A spool) ]] || fail "the spool is left in TMPDIR: $(ls -A spool)"
