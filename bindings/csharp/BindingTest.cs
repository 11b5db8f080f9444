// What the C# binding adds to the C API: the handle's discard on Dispose and on
// finalization, exceptions by kind with the code, texts refused before they could arrive
// altered, the options reaching the library. Run: mono BindingTest.exe FOLDER
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using System.Threading;
using PinScribeKml;

static class BindingTest
{
    static int failures;
    static string folder;

    static void Expect(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok    " : "FAIL  ") + what);
        if (!ok) failures++;
    }

    // Runs action and expects it to throw T; with status, T must carry that status.
    static T Throws<T>(string what, Action action, PinScribeStatus? status = null) where T : Exception
    {
        try
        {
            action();
        }
        catch (T e)
        {
            var error = e as IPinScribeError;
            bool codeOk = status == null ||
                          (error != null && error.Status == status && error.Code == (int)status);
            string message = e.Message.Replace('\n', ' ');
            Expect(codeOk, what + " (" + e.GetType().Name + ": " + message + ")");
            return e;
        }
        catch (Exception e)
        {
            Expect(false, what + ": threw " + e.GetType().Name + ": " + e.Message);
            return null;
        }
        Expect(false, what + ": did not throw");
        return null;
    }

    // A folder of its own holding one earlier file; returns the file's path.
    static string Fresh(string name)
    {
        string dir = Path.Combine(folder, name);
        if (Directory.Exists(dir)) Directory.Delete(dir, true);
        Directory.CreateDirectory(dir);
        string path = Path.Combine(dir, "out.kml");
        File.WriteAllText(path, "earlier\n");
        return path;
    }

    static bool OnlyTarget(string path)
    {
        string[] names = Directory.GetFiles(Path.GetDirectoryName(path));
        return names.Length == 1 && names[0] == path;
    }

    static KmlPlacemark Point(string name, double lon = 1, double lat = 2)
    {
        return new KmlPlacemark { Name = name, Longitude = lon, Latitude = lat };
    }

    static void Dispose_without_close_keeps_the_earlier_file()
    {
        string path = Fresh("dispose");
        using (var kml = new KmlWriter(path))
        {
            kml.Document("D");
            kml.Placemark(Point("p"));
        }
        Expect(File.ReadAllText(path) == "earlier\n" && OnlyTarget(path),
               "Dispose without Close: earlier file unchanged, no temporary file left");
    }

    static void Abandon(string path)
    {
        var kml = new KmlWriter(path);
        kml.Document("abandoned");
    }

    static void Abandoned_writer_is_discarded_by_the_finalizer()
    {
        string path = Fresh("finalizer");
        // Made on a thread that then ends, so no stack the collector scans still points at it.
        var thread = new Thread(() => Abandon(path));
        thread.Start();
        thread.Join();
        Expect(!OnlyTarget(path), "an abandoned writer holds its temporary file");
        for (int i = 0; i < 100 && !OnlyTarget(path); i++)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
        Expect(File.ReadAllText(path) == "earlier\n" && OnlyTarget(path),
               "abandoned writer: finalizer discards it, earlier file unchanged");
    }

    static void Close_replaces_and_ends_the_writer()
    {
        string path = Fresh("close");
        var kml = new KmlWriter(path);
        kml.Document("D");
        kml.BeginFolder("F");
        kml.Placemark(Point("p"));
        kml.Raw("<!-- host's own -->");
        kml.Close();
        string text = File.ReadAllText(path);
        Expect(text.Contains("<name>p</name>") && text.Contains("<!-- host's own -->") &&
               text.EndsWith("    </Folder>\n  </Document>\n</kml>\n") && OnlyTarget(path),
               "Close ends the open folder and the document and replaces the file");
        Throws<ObjectDisposedException>("a call after Close", () => kml.Placemark(Point("late")));
        Throws<ObjectDisposedException>("Close twice", () => kml.Close());
        kml.Dispose();
        Expect(File.ReadAllText(path) == text, "Dispose after Close changes nothing");
    }

    static void Misuse_is_refused_and_the_writer_carries_on()
    {
        string path = Fresh("misuse");
        using (var kml = new KmlWriter(path))
        {
            kml.Document("D");
            Throws<ArgumentException>("a style id with a space",
                                      () => kml.StyleMap("a b", "n", "h"), PinScribeStatus.InvalidArgument);
            kml.Placemark(Point("first"));
            var order = Throws<InvalidOperationException>(
                "a style after a placemark", () => kml.Style(new KmlStyle { Id = "s" }), PinScribeStatus.OutOfOrder);
            Expect(order != null && order.Message.EndsWith(": " + path),
                   "the message is the library's text and the path");
            Throws<ArgumentException>("a character XML forbids",
                                      () => kml.Placemark(Point("a\u0001b")), PinScribeStatus.ForbiddenCharacter);
            Throws<ArgumentException>("a time that is not ISO 8601",
                                      () => kml.Placemark(new KmlPlacemark { When = "today" }), PinScribeStatus.InvalidTime);
            Throws<ArgumentException>("a longitude that is not finite",
                                      () => kml.Placemark(Point("nan", double.NaN)), PinScribeStatus.InvalidNumber);
            Throws<InvalidOperationException>("ending a folder when none is open",
                                              () => kml.EndFolder(), PinScribeStatus.OutOfOrder);
            kml.Placemark(Point("second"));
            kml.Close();
        }
        string text = File.ReadAllText(path);
        Expect(text.Contains("<name>first</name>") && text.Contains("<name>second</name>") &&
               !text.Contains("Style") && !text.Contains("nan") && !text.Contains("a b"),
               "refused calls wrote nothing, the rest is there");
    }

    static void Texts_that_would_not_arrive_whole_are_refused()
    {
        string path = Fresh("texts");
        using (var kml = new KmlWriter(path))
        {
            kml.Document("D");
            var nul = Throws<ArgumentException>("a NUL inside a text",
                                                () => kml.Placemark(Point("cut\0off")));
            Expect(nul != null && !(nul is IPinScribeError) && nul.ParamName == "Name",
                   "refused by the binding, naming the field");
            Throws<ArgumentException>("a lone surrogate", () => kml.BeginFolder("\ud800"));
            kml.Placemark(Point("ünïcödé 😀"));
            kml.Close();
        }
        string text = File.ReadAllText(path, new UTF8Encoding(false, true));
        Expect(text.Contains("<name>ünïcödé 😀</name>") && !text.Contains("cut") &&
               !text.Contains("Folder"),
               "non-ASCII texts arrive as UTF-8, refused ones not at all");
    }

    static void Bulk_failure_counts_what_was_written()
    {
        string path = Fresh("bulk");
        using (var kml = new KmlWriter(path))
        {
            kml.Document("D");
            var three = new[]
            {
                Point("one"), new KmlPlacemark { Name = "two", When = "soon" }, Point("three"),
            };
            var e = Throws<ArgumentException>("the second of three placemarks is invalid",
                                              () => kml.Placemarks(three), PinScribeStatus.InvalidTime);
            Expect(e != null && e.Data["written"] is long && (long)e.Data["written"] == 1,
                   "Data[\"written\"] is 1");
            kml.Close();
        }
        string text = File.ReadAllText(path);
        Expect(text.Contains("<name>one</name>") && !text.Contains("two") &&
               !text.Contains("three"), "the one before the failure is written, none after");
    }

    static void Options_reach_the_library()
    {
        string path = Fresh("options");
        using (var kml = new KmlWriter(path, WriterFlags.Kmz))
        {
            kml.Document("D");
            kml.Close();
        }
        byte[] head = File.ReadAllBytes(path).Take(4).ToArray();
        Expect(head.SequenceEqual(new byte[] { 0x50, 0x4b, 0x03, 0x04 }),
               "WriterFlags.Kmz writes a ZIP");

        path = Fresh("markup");
        using (var kml = new KmlWriter(path, WriterFlags.RawMarkup, 4096))
        {
            kml.Document("D");
            kml.Placemark(new KmlPlacemark { Name = "p", Description = "<b>bold</b>" });
            kml.Close();
        }
        Expect(File.ReadAllText(path).Contains("<![CDATA[<b>bold</b>]]>"),
               "WriterFlags.RawMarkup with a buffer size: the description in CDATA");

        Throws<ArgumentException>("a buffer under 512 bytes",
                                  () => new KmlWriter(Fresh("small"), WriterFlags.None, 100), PinScribeStatus.InvalidArgument);
        Throws<ArgumentException>("an unknown flag",
                                  () => new KmlWriter(Fresh("flag"), (WriterFlags)0x80), PinScribeStatus.InvalidArgument);
    }

    static void Io_failures_are_IOExceptions()
    {
        string missing = Path.Combine(folder, "no-such-folder", "out.kml");
        var e = Throws<IOException>("opening in a missing folder", () => new KmlWriter(missing), PinScribeStatus.InvalidFilename);
        Expect(e != null && e.Message == PinScribe.StrError((int)PinScribeStatus.InvalidFilename) + ": " + missing,
               "the message is pinscribe_strerror's text and the path");
        string dir = Path.Combine(folder, "a-folder");
        Directory.CreateDirectory(dir);
        Throws<IOException>("a folder as the target", () => new KmlWriter(dir).Close(), PinScribeStatus.AccessDenied);
    }

    // The enum is written from errors.inc (bindings/codes.py): each of its codes must be
    // one the library itself has a text for.
    static void Every_status_is_a_code_of_the_library()
    {
        string unknown = PinScribe.StrError(12345);
        foreach (PinScribeStatus status in Enum.GetValues(typeof(PinScribeStatus)))
        {
            if (status == PinScribeStatus.Ok) continue;
            Expect(PinScribe.StrError((int)status) != unknown,
                   "PinScribeStatus." + status + " (" + (int)status + ") is a code of the library");
        }
    }

    static int Main(string[] args)
    {
        folder = Path.GetFullPath(args.Length > 0 ? args[0] : ".");
        Directory.CreateDirectory(folder);
        Dispose_without_close_keeps_the_earlier_file();
        Abandoned_writer_is_discarded_by_the_finalizer();
        Close_replaces_and_ends_the_writer();
        Misuse_is_refused_and_the_writer_carries_on();
        Texts_that_would_not_arrive_whole_are_refused();
        Bulk_failure_counts_what_was_written();
        Options_reach_the_library();
        Io_failures_are_IOExceptions();
        Every_status_is_a_code_of_the_library();
        Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
