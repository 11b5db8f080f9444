"""legend_texts.py KML LEGEND_CSV VALUE...: the legend's entries, read back from the HTML
table in the document's description and from the CSV, are exactly VALUE..., in order."""
import csv
import sys
from html.parser import HTMLParser

from lxml import etree


class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cells, self.inside = [], False

    def handle_starttag(self, tag, attrs):
        if tag == "td":
            self.inside = True
            self.cells.append("")

    def handle_endtag(self, tag):
        if tag == "td":
            self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.cells[-1] += data


kml, legend_csv, *values = sys.argv[1:]
description = etree.parse(kml).findtext(".//{http://www.opengis.net/kml/2.2}Document/"
                                        "{http://www.opengis.net/kml/2.2}description")
parser = Cells()
parser.feed(description[description.index("<table>"):])
shown = parser.cells[1::2]  # each row: the swatch, then the label
with open(legend_csv, encoding="utf-8", newline="") as f:
    listed = [row["value"] for row in csv.DictReader(f)]
bad = [f"{where}: {got!r}, expected {values!r}" for where, got in (("html", shown), ("csv", listed)) if got != values]
print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
