# An earlier pyramid that cannot be removed once the new one is in place (its tiles/ not
# writable): the new one stands, and the run fails naming what is left beside it, never
# exit 0 with a temporary folder kept silently. The runs are made as a caller that file
# permissions bind (without_override), as CI runs as root.
mkdir -p site
printf "name,lat,lon\nA,1,2\nB,3,4\nC,-3,-4\n" > points.csv
run_as() {
  set +e
  without_override "$program" "$@" >out 2>err
  status=$?
  set -e
}
run_as points.csv --pyramid --tile-points 1 -o site/pyr -q
expect_status 0 "the earlier pyramid"
chmod a-w site/pyr/tiles
run_as points.csv --pyramid --tile-points 1 -o site/pyr --name again
chmod -R u+w site
expect_status 1 "a pyramid whose earlier one stays"
expect_err "site/pyr: the new pyramid is in place, but the earlier one could not be removed: it is left as site/pyr.~" \
  "the leftover named"
expect_err "; remove it by hand" "what to do"
grep -q '<name>again</name>' site/pyr/doc.kml || fail "the new pyramid is not in place"
left=(site/pyr.~*.tmp)
[[ -d ${left[0]} && ${#left[@]} == 1 ]] || fail "no single leftover beside the pyramid: ${left[*]}"
grep -qF -- "${left[0]}" err || fail "the message does not name ${left[0]}"
rm -rf site/pyr.~*.tmp
# Removable, it goes without a word.
run_as points.csv --pyramid --tile-points 1 -o site/pyr -q
expect_status 0 "a pyramid over a removable earlier one"
expect_quiet "a pyramid over a removable earlier one"
[[ $(ls site) == pyr ]] || fail "something beside the pyramid: $(ls site)"
# Named as given: beside a pyramid of the current folder, by its own name.
cd site
chmod a-w pyr/tiles
run_as ../points.csv --pyramid --tile-points 1 -o pyr -q
chmod -R u+w .
expect_status 1 "a pyramid of the current folder whose earlier one stays"
expect_err "pyr: the new pyramid is in place, but the earlier one could not be removed: it is left as pyr.~" \
  "the leftover named by its own name"
rm -rf pyr.~*.tmp
cd ..
