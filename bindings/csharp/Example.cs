// Writes a few cities to the file named on the command line, then shows that a failure
// is an exception the host catches and carries on from.
using System;
using System.Collections.Generic;
using System.IO;
using PinScribeKml;

static class Example
{
    static int Main(string[] args)
    {
        string path = args.Length > 0 ? args[0] : "cities.kml";
        using (var kml = new KmlWriter(path))
        {
            kml.Document("Cities", "Zürich & <friends>", open: true);
            kml.Style(new KmlStyle { Id = "red", IconColor = 0xff0000ff, IconScale = 1.1 });
            kml.Style(new KmlStyle
            {
                Id = "blue", IconColor = 0xffff0000,
                IconHref = "http://maps.google.com/mapfiles/kml/paddle/blu-circle.png",
                LabelColor = 0xffffffff, LabelScale = 0.9,
            });
            kml.StyleMap("pin", "red", "blue");

            kml.BeginFolder("Europe");
            kml.Placemark(new KmlPlacemark
            {
                Name = "Zürich", Style = "pin", Longitude = 8.5417, Latitude = 47.3769,
                Altitude = 408, AltitudeMode = AltitudeMode.Absolute,
                Description = "Größte Stadt der Schweiz", Snippet = "ZH", When = "2024-05-01",
                Data = new List<KeyValuePair<string, string>>
                {
                    new KeyValuePair<string, string>("population", "421878"),
                    new KeyValuePair<string, string>("canton", "Zürich"),
                },
            });
            kml.Placemark(new KmlPlacemark
            {
                Name = "København", Style = "red", Longitude = 12.5683, Latitude = 55.6761,
            });
            kml.EndFolder();

            kml.BeginFolder("Asia");
            kml.Placemarks(new[]
            {
                new KmlPlacemark
                {
                    Name = "東京", Style = "blue", Longitude = 139.6917, Latitude = 35.6895,
                    Data = new[] { new KeyValuePair<string, string>("note", "首都") },
                },
                new KmlPlacemark
                {
                    Name = "서울", Longitude = 126.978, Latitude = 37.5665,
                    Altitude = 38, AltitudeMode = AltitudeMode.RelativeToGround,
                },
            });
            kml.Close();  // ends the folder and the document; without it nothing is written
        }
        Console.WriteLine("wrote " + path);

        string nowhere = Path.Combine(Path.GetDirectoryName(Path.GetFullPath(path)),
                                      "no-such-folder", "cities.kml");
        try
        {
            using (var kml = new KmlWriter(nowhere)) kml.Close();
        }
        catch (PinScribeIOException e)
        {
            Console.WriteLine("could not write: error " + e.Code + ": " + e.Message);
        }
        Console.WriteLine("carried on, library " + PinScribe.Version);
        return 0;
    }
}
