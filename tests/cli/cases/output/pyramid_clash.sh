# Runs at once to one output folder: each either puts its pyramid in place or fails as a
# clash with another run, in those words; never "the device reported an I/O error", "no
# such folder" or "other files than an earlier pyramid". At the end one whole pyramid
# stands, and nothing is left beside it.
awk 'BEGIN { print "name,lat,lon"; for (i = 0; i < 5000; i++) printf "r%d,%.5f,%.5f\n", i, (i * 7 % 170) - 85, (i * 13 % 350) - 175 }' > many.csv
for k in 1 2 3 4 5 6; do
  (for j in 1 2 3; do
     set +e
     "$program" many.csv --pyramid --tile-points 20 -o clash -q 2>"err.$k.$j"
     echo $? > "status.$k.$j"
   done) &
done
wait
for f in status.*; do
  k=${f#status.}
  case $(cat "$f") in
    0) [[ ! -s err.$k ]] || fail "run $k: exit 0 with: $(cat "err.$k")" ;;
    1) grep -qF "clash: another run wrote the same output meanwhile, a clash of two runs at once: run one after the other" "err.$k" ||
         fail "run $k: a clash not said as one: $(cat "err.$k")" ;;
    *) fail "run $k: exit $(cat "$f"): $(cat "err.$k")" ;;
  esac
done
[[ $(ls clash) == $'doc.kml\ntiles' ]] || fail "the pyramid is not whole: $(ls clash)"
leftover=$(find . -maxdepth 1 -name 'clash.~*' -o -maxdepth 1 -name 'pinscribe-run*')
[[ -z $leftover ]] || fail "left behind: $leftover"
