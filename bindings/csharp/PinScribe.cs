// C# binding of the pinscribe_* C API (writer.h): the declarations as they are, in the
// static class PinScribe, and KmlWriter, which a C# host normally uses instead.
//
// Texts cross as NUL-terminated UTF-8 that this file makes itself, so the result does not
// depend on what a runtime's default string marshalling is, and a text that would not
// arrive whole (a NUL inside, a lone surrogate) is refused here rather than cut or altered.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace PinScribeKml
{
    [Flags]
    public enum WriterFlags : uint
    {
        None = 0,
        Kmz = 0x1,
        InPlace = 0x2,
        RawMarkup = 0x4,
    }

    public enum AltitudeMode
    {
        ClampToGround = 0,
        RelativeToGround = 1,
        Absolute = 2,
    }

    // The C structs, field for field; a text is an IntPtr to NUL-terminated UTF-8.
    [StructLayout(LayoutKind.Sequential)]
    public struct PinScribeOptions
    {
        public UIntPtr Size;
        public uint Flags;
        public UIntPtr BufferSize;
        public int Decimals;        // of coordinates, at most: 1 to 8; 0: 8
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct PinScribeStyle
    {
        public UIntPtr Size;
        public IntPtr Id;
        public uint IconColor;
        public double IconScale;
        public IntPtr IconHref;
        public uint LabelColor;
        public double LabelScale;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct PinScribeData
    {
        public IntPtr Name;
        public IntPtr Value;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct PinScribePlacemark
    {
        public UIntPtr Size;
        public IntPtr Name;
        public IntPtr Style;
        public double Longitude;
        public double Latitude;
        public int HasAltitude;
        public double Altitude;
        public int AltitudeMode;
        public IntPtr Description;
        public IntPtr Snippet;
        public IntPtr When;
        public IntPtr Data;
        public UIntPtr DataCount;
    }

    // The writer. Released without pinscribe_close -- by Dispose or by the finalizer --
    // it is discarded, so a writer a host forgot or abandoned never replaces a file.
    public sealed class WriterHandle : SafeHandle
    {
        private WriterHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        protected override bool ReleaseHandle()
        {
            PinScribe.pinscribe_discard(handle);
            return true;
        }

        // pinscribe_close frees the writer whatever it returns: the handle is spent first,
        // so nothing frees it a second time.
        public int CloseWriter()
        {
            if (IsClosed || IsInvalid) throw new ObjectDisposedException("WriterHandle");
            IntPtr writer = handle;
            SetHandleAsInvalid();
            return PinScribe.pinscribe_close(writer);
        }
    }

    // The C API as writer.h declares it. A byte[] text is NUL-terminated UTF-8 (see
    // PinScribe.Utf8); null passes a null pointer.
    public static class PinScribe
    {
        private const string Library = "pinscribe";

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_open(out WriterHandle writer, byte[] path,
                                                ref PinScribeOptions options);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_document(WriterHandle writer, byte[] name,
                                                    byte[] description, int open);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_add_style(WriterHandle writer, ref PinScribeStyle style);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_add_style_map(WriterHandle writer, byte[] id,
                                                         byte[] normal, byte[] highlight);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_add_raw(WriterHandle writer, byte[] kml);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_begin_folder(WriterHandle writer, byte[] name);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_end_folder(WriterHandle writer);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_add_placemark(WriterHandle writer,
                                                         ref PinScribePlacemark placemark);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_add_placemarks(WriterHandle writer,
                                                          [In] PinScribePlacemark[] placemarks,
                                                          UIntPtr count, out UIntPtr written);

        // Frees the writer: WriterHandle.CloseWriter calls it, once per handle.
        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_close(IntPtr writer);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_discard(IntPtr writer);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern int pinscribe_errcode(WriterHandle writer);

        // The returned texts belong to the library: read them with FromUtf8, never free them.
        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern IntPtr pinscribe_errmsg(WriterHandle writer);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern IntPtr pinscribe_strerror(int code);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern IntPtr pinscribe_version();

        private static readonly UTF8Encoding Strict = new UTF8Encoding(false, true);

        // text as NUL-terminated UTF-8; null stays null. what names the text in the error.
        public static byte[] Utf8(string text, string what)
        {
            if (text == null) return null;
            if (text.IndexOf('\0') >= 0)
                throw new ArgumentException("the text holds a NUL character", what);
            try
            {
                var bytes = new byte[Strict.GetByteCount(text) + 1];
                Strict.GetBytes(text, 0, text.Length, bytes, 0);
                return bytes;
            }
            catch (EncoderFallbackException e)
            {
                throw new ArgumentException("the text holds a lone surrogate", what, e);
            }
        }

        public static string FromUtf8(IntPtr text)
        {
            if (text == IntPtr.Zero) return "";
            int n = 0;
            while (Marshal.ReadByte(text, n) != 0) n++;
            var bytes = new byte[n];
            Marshal.Copy(text, bytes, 0, n);
            return Encoding.UTF8.GetString(bytes);
        }

        public static string StrError(int code) { return FromUtf8(pinscribe_strerror(code)); }

        public static string Version { get { return FromUtf8(pinscribe_version()); } }
    }

    // BEGIN generated from include/pinscribe/errors.inc by bindings/codes.py
    // The status codes: 0, I/O failures above 0 (Windows error codes), misuse below 0.
    public enum PinScribeStatus
    {
        Ok = 0,
        FileNotFound = 2,  // file not found
        InvalidFilename = 3,  // no such folder, or the path is too long
        TooManyOpenFiles = 4,  // too many open files
        AccessDenied = 5,  // access denied, or the path is a folder
        SizeLimit = 27,  // the file size limit was reached
        SharingViolation = 32,  // another writer holds the file
        FileExists = 80,  // the file exists
        ReadBeyondEnd = 100,  // read beyond end of file
        DiskFull = 101,  // disk full
        NotOpen = 103,  // the output is not open
        NoStdOutput = 105,  // no usable standard output
        InvalidNumeric = 106,  // invalid numeric input
        EarlierKept = 145,  // the new output is in place, but the earlier one could not be removed: it is left beside it under a temporary name (.~*.tmp)
        PipeClosing = 232,  // the reader closed the pipe
        DeviceError = 1117,  // the device reported an I/O error
        NullArgument = -1,  // a required argument is null
        InvalidUtf8 = -2,  // text is not valid UTF-8
        ForbiddenCharacter = -3,  // text holds a character that XML 1.0 forbids
        OutOfOrder = -4,  // call out of order for the document's structure
        NoMemory = -5,  // out of memory
        InvalidTime = -6,  // time is not an ISO 8601 date or date-time
        InvalidNumber = -7,  // number is not finite, or out of range
        InvalidArgument = -8,  // invalid argument: size, flag, mode or identifier
        TooLarge = -9,  // the KMZ entry would pass 4 GiB
        Internal = -10,  // internal failure
        PathNotUtf8 = -11,  // the path is not valid UTF-8 (Windows paths are UTF-8)
        NotKmz = -12,  // only a KMZ holds files beside its document: write a KMZ
        DuplicateEntry = -13,  // the KMZ has an entry of that name already
        FileUnreadable = -14,  // the file to pack into the KMZ is missing or cannot be read
        TimeSpanOrder = -15,  // the time span ends before it begins
        CoordinateRange = -21,  // latitude outside -90..90 or longitude outside -180..180
        PyramidNotKml = -31,  // a pyramid is a KMZ or a folder of files, not one .kml file
        FolderNotPyramid = -32,  // the folder holds other files than an earlier pyramid
        Cancelled = -33,  // stopped by the host
        PyramidNoPath = -34,  // a pyramid is many files: it needs a path, not standard output (an empty path)
        AngleSyntax = -51,  // not an angle: expected decimal degrees, or degrees, minutes and seconds
        AngleMinutes = -52,  // minutes or seconds of 60 or more
        AngleOtherAxis = -53,  // a letter of the other axis
        AngleSignAndLetter = -54,  // a sign and a hemisphere letter both
        AngleRange = -55,  // latitude beyond 90 or longitude beyond 180 degrees
        CoordTrailing = -56,  // text after the coordinate
        Ambiguous = -57,  // ambiguous: the text reads more than one way
        CoordSameAxis = -58,  // two latitudes or two longitudes
        PositionSyntax = -59,  // not a position: expected a latitude and longitude, ISO 6709, MGRS or WKT POINT
        Iso6709Syntax = -60,  // malformed ISO 6709 text: expected +DD[MM[SS]][.f]+DDD[MM[SS]][.f][+alt][CRS..]/
        WktSyntax = -61,  // malformed WKT: expected POINT (lon lat) or POINT Z (lon lat alt)
        MgrsInvalid = -62,  // not a valid MGRS reference
        GridRange = -63,  // grid zone, easting or northing out of range
        GridsNotBuiltIn = -64,  // UTM, UPS and MGRS are not built into this library
        UnitUnknown = -65,  // unknown unit
        UnitCategory = -66,  // units of different categories
        UnitNoValue = -67,  // no such value in that unit: below absolute zero, or zero of an inverse unit
        BufferSmall = -68,  // the buffer is too small for the text
        CoordEmpty = -69,  // no coordinate: the text is empty
    }
    // END generated

    // What a failed call throws: the status code (Code, and Status by its name), and
    // pinscribe_strerror's text with the path in Message. Positive codes are I/O
    // failures, negative ones misuse.
    public interface IPinScribeError
    {
        int Code { get; }
        PinScribeStatus Status { get; }
    }

    public sealed class PinScribeIOException : IOException, IPinScribeError
    {
        public PinScribeIOException(int code, string message) : base(message) { Code = code; }
        public int Code { get; private set; }
        public PinScribeStatus Status { get { return (PinScribeStatus)Code; } }
    }

    public sealed class PinScribeArgumentException : ArgumentException, IPinScribeError
    {
        public PinScribeArgumentException(int code, string message) : base(message) { Code = code; }
        public int Code { get; private set; }
        public PinScribeStatus Status { get { return (PinScribeStatus)Code; } }
    }

    public sealed class PinScribeOrderException : InvalidOperationException, IPinScribeError
    {
        public PinScribeOrderException(int code, string message) : base(message) { Code = code; }
        public int Code { get; private set; }
        public PinScribeStatus Status { get { return (PinScribeStatus)Code; } }
    }

    public sealed class KmlStyle
    {
        public string Id;
        public uint IconColor;      // 0xAABBGGRR; 0: none
        public double IconScale;    // 0: none
        public string IconHref;     // null: the library's icon
        public uint LabelColor;     // 0xAABBGGRR; 0: none
        public double LabelScale;   // 0: none
    }

    public sealed class KmlPlacemark
    {
        public string Name;
        public string Style;        // a style id; "#id" is written
        public double Longitude;
        public double Latitude;
        public double? Altitude;    // metres; null: "lon,lat"
        public AltitudeMode AltitudeMode;
        public string Description;
        public string Snippet;
        public string When;         // YYYY, YYYY-MM, YYYY-MM-DD or an xsd:dateTime
        public IList<KeyValuePair<string, string>> Data;  // ExtendedData, in this order
    }

    // One KML or KMZ file. Close puts it in place; Dispose without Close drops it.
    // After a misuse (an exception other than an IOException) the writer carries on as if
    // the call had not been made; after an I/O failure every call throws it again.
    public sealed class KmlWriter : IDisposable
    {
        private readonly WriterHandle writer;

        public string Path { get; private set; }

        // path null or "": standard output. bufferSize 0: the library's default.
        public KmlWriter(string path, WriterFlags flags = WriterFlags.None, int bufferSize = 0)
        {
            if (bufferSize < 0) throw new ArgumentOutOfRangeException("bufferSize");
            Path = path;
            var options = new PinScribeOptions
            {
                Size = (UIntPtr)Marshal.SizeOf(typeof(PinScribeOptions)),
                Flags = (uint)flags,
                BufferSize = (UIntPtr)bufferSize,
            };
            Check(PinScribe.pinscribe_open(out writer, PinScribe.Utf8(path, "path"), ref options));
        }

        public void Document(string name, string description = null, bool open = false)
        {
            Check(PinScribe.pinscribe_document(Live(), PinScribe.Utf8(name, "name"),
                                               PinScribe.Utf8(description, "description"),
                                               open ? 1 : 0));
        }

        public void Style(KmlStyle style)
        {
            if (style == null) throw new ArgumentNullException("style");
            using (var texts = new Texts())
            {
                var s = new PinScribeStyle
                {
                    Size = (UIntPtr)Marshal.SizeOf(typeof(PinScribeStyle)),
                    Id = texts.Add(style.Id, "Id"),
                    IconColor = style.IconColor,
                    IconScale = style.IconScale,
                    IconHref = texts.Add(style.IconHref, "IconHref"),
                    LabelColor = style.LabelColor,
                    LabelScale = style.LabelScale,
                };
                Check(PinScribe.pinscribe_add_style(Live(), ref s));
            }
        }

        public void StyleMap(string id, string normal, string highlight)
        {
            Check(PinScribe.pinscribe_add_style_map(Live(), PinScribe.Utf8(id, "id"),
                                                    PinScribe.Utf8(normal, "normal"),
                                                    PinScribe.Utf8(highlight, "highlight")));
        }

        public void Raw(string kml)
        {
            Check(PinScribe.pinscribe_add_raw(Live(), PinScribe.Utf8(kml, "kml")));
        }

        public void BeginFolder(string name = null)
        {
            Check(PinScribe.pinscribe_begin_folder(Live(), PinScribe.Utf8(name, "name")));
        }

        public void EndFolder() { Check(PinScribe.pinscribe_end_folder(Live())); }

        public void Placemark(KmlPlacemark placemark)
        {
            if (placemark == null) throw new ArgumentNullException("placemark");
            using (var texts = new Texts())
            {
                var p = texts.Placemark(placemark);
                Check(PinScribe.pinscribe_add_placemark(Live(), ref p));
            }
        }

        // All of them in one call into the library. On failure the exception's
        // Data["written"] counts the placemarks written before the one that failed.
        public void Placemarks(IList<KmlPlacemark> placemarks)
        {
            if (placemarks == null) throw new ArgumentNullException("placemarks");
            if (placemarks.Count == 0) return;
            using (var texts = new Texts())
            {
                var all = new PinScribePlacemark[placemarks.Count];
                for (int i = 0; i < all.Length; i++)
                {
                    if (placemarks[i] == null)
                        throw new ArgumentNullException("placemarks[" + i + "]");
                    all[i] = texts.Placemark(placemarks[i]);
                }
                UIntPtr written;
                int code = PinScribe.pinscribe_add_placemarks(Live(), all, (UIntPtr)all.Length,
                                                              out written);
                if (code != 0)
                {
                    var e = Failure(code);
                    e.Data["written"] = (long)written.ToUInt64();
                    throw e;
                }
            }
        }

        // Ends what is open and puts the file in place; on failure an earlier file stays.
        public void Close()
        {
            int code = Live().CloseWriter();
            if (code != 0) throw Failure(code);
        }

        public void Dispose() { writer.Dispose(); }

        private WriterHandle Live()
        {
            if (writer.IsClosed)
                throw new ObjectDisposedException("KmlWriter", "the writer is closed");
            return writer;
        }

        private void Check(int code)
        {
            if (code != 0) throw Failure(code);
        }

        private Exception Failure(int code)
        {
            string message = PinScribe.StrError(code) + ": " +
                             (string.IsNullOrEmpty(Path) ? "standard output" : Path);
            if (code > 0) return new PinScribeIOException(code, message);
            if (code == (int)PinScribeStatus.OutOfOrder) return new PinScribeOrderException(code, message);
            return new PinScribeArgumentException(code, message);
        }

        // Unmanaged copies of one call's texts and arrays, freed when the call is over.
        private sealed class Texts : IDisposable
        {
            private readonly List<IntPtr> blocks = new List<IntPtr>();

            public IntPtr Add(string text, string what)
            {
                byte[] bytes = PinScribe.Utf8(text, what);
                if (bytes == null) return IntPtr.Zero;
                IntPtr block = Alloc(bytes.Length);
                Marshal.Copy(bytes, 0, block, bytes.Length);
                return block;
            }

            public PinScribePlacemark Placemark(KmlPlacemark p)
            {
                var c = new PinScribePlacemark
                {
                    Size = (UIntPtr)Marshal.SizeOf(typeof(PinScribePlacemark)),
                    Name = Add(p.Name, "Name"),
                    Style = Add(p.Style, "Style"),
                    Longitude = p.Longitude,
                    Latitude = p.Latitude,
                    HasAltitude = p.Altitude.HasValue ? 1 : 0,
                    Altitude = p.Altitude.GetValueOrDefault(),
                    AltitudeMode = (int)p.AltitudeMode,
                    Description = Add(p.Description, "Description"),
                    Snippet = Add(p.Snippet, "Snippet"),
                    When = Add(p.When, "When"),
                };
                if (p.Data != null && p.Data.Count > 0)
                {
                    int size = Marshal.SizeOf(typeof(PinScribeData));
                    c.Data = Alloc(size * p.Data.Count);
                    c.DataCount = (UIntPtr)p.Data.Count;
                    for (int i = 0; i < p.Data.Count; i++)
                    {
                        var d = new PinScribeData
                        {
                            Name = Add(p.Data[i].Key, "Data name"),
                            Value = Add(p.Data[i].Value, "Data value"),
                        };
                        Marshal.StructureToPtr(d, c.Data + i * size, false);
                    }
                }
                return c;
            }

            private IntPtr Alloc(int size)
            {
                IntPtr block = Marshal.AllocHGlobal(size);
                blocks.Add(block);
                return block;
            }

            public void Dispose()
            {
                foreach (IntPtr block in blocks) Marshal.FreeHGlobal(block);
                blocks.Clear();
            }
        }
    }
}
