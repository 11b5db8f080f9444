"""The document of tests/golden/writer.kml (tests/api/writer_golden.c writes it through
the C API), written through the Python binding."""

from datetime import date, datetime, timezone

import pinscribe


def write_golden(path, **options) -> None:
    with pinscribe.open(path, name="Golden & <writer>",
                        description="Every element the C API writes", expanded=True,
                        **options) as doc:
        doc.style("red", color="#FF0000", scale=1.25)
        doc.style("labelled", color=0x7F00FF00, icon="http://example.org/pins/green.png",
                  label_color="#FFFFFF", label_scale=0.8)
        doc.style_map("pair", "red", "labelled")
        doc.point(0, 0, "Origin")
        with doc.folder("Europe"):
            doc.point(13.405, 52.52, "Berlin", style="pair", altitude=34.5,
                      altitude_mode="relativeToGround",
                      description="Capital of Germany, <b>not</b> bold here",
                      snippet="Capital", when=datetime(2024, 5, 1, 12, 30, tzinfo=timezone.utc),
                      data={"population": "3 850 809", "founded": 1237, "twin towns": None})
            with doc.folder("Islands"):
                doc.point(14.25, 36.0441, "Gozo", style="red", altitude=-12.125,
                          altitude_mode="absolute", when="1530")
                doc.points([{"Name": "Ground", "lon": -3.1, "lat": 58.95, "ele": 2.0},
                            {"longitude": -180, "latitude": -90, "desc": "no name, no style"}])
        doc.point(179.999999999, -0.000000004, "After the folders", style="#labelled",
                  when="2024-05")
        doc.folder()  # left open: close ends it
        doc.point(2.5, 48.75, "Inside an unclosed folder", when=date(2024, 5, 1))
