"""The library's status codes by name, as include/pinscribe/errors.inc names them:
pinscribe.Error.code is one of these (0, OK, is never raised). Above 0: an I/O failure,
the Windows error code on every platform; below 0: a call the library refused.

    except pinscribe.IOFailure as e:
        if e.code == pinscribe.codes.ACCESS_DENIED: ...
"""

OK = 0
# BEGIN generated from include/pinscribe/errors.inc by bindings/codes.py
FILE_NOT_FOUND = 2  # file not found
INVALID_FILENAME = 3  # no such folder, or the path is too long
TOO_MANY_OPEN_FILES = 4  # too many open files
ACCESS_DENIED = 5  # access denied, or the path is a folder
SIZE_LIMIT = 27  # the file size limit was reached
SHARING_VIOLATION = 32  # another writer holds the file
FILE_EXISTS = 80  # the file exists
READ_BEYOND_END = 100  # read beyond end of file
DISK_FULL = 101  # disk full
NOT_OPEN = 103  # the output is not open
NO_STD_OUTPUT = 105  # no usable standard output
INVALID_NUMERIC = 106  # invalid numeric input
EARLIER_KEPT = 145  # the new output is in place, but the earlier one could not be removed: it is left beside it under a temporary name (.~*.tmp)
PIPE_CLOSING = 232  # the reader closed the pipe
DEVICE_ERROR = 1117  # the device reported an I/O error
NULL_ARGUMENT = -1  # a required argument is null
INVALID_UTF8 = -2  # text is not valid UTF-8
FORBIDDEN_CHARACTER = -3  # text holds a character that XML 1.0 forbids
OUT_OF_ORDER = -4  # call out of order for the document's structure
NO_MEMORY = -5  # out of memory
INVALID_TIME = -6  # time is not an ISO 8601 date or date-time
INVALID_NUMBER = -7  # number is not finite, or out of range
INVALID_ARGUMENT = -8  # invalid argument: size, flag, mode or identifier
TOO_LARGE = -9  # the KMZ entry would pass 4 GiB
INTERNAL = -10  # internal failure
PATH_NOT_UTF8 = -11  # the path is not valid UTF-8 (Windows paths are UTF-8)
NOT_KMZ = -12  # only a KMZ holds files beside its document: write a KMZ
DUPLICATE_ENTRY = -13  # the KMZ has an entry of that name already
FILE_UNREADABLE = -14  # the file to pack into the KMZ is missing or cannot be read
TIME_SPAN_ORDER = -15  # the time span ends before it begins
COORDINATE_RANGE = -21  # latitude outside -90..90 or longitude outside -180..180
PYRAMID_NOT_KML = -31  # a pyramid is a KMZ or a folder of files, not one .kml file
FOLDER_NOT_PYRAMID = -32  # the folder holds other files than an earlier pyramid
CANCELLED = -33  # stopped by the host
PYRAMID_NO_PATH = -34  # a pyramid is many files: it needs a path, not standard output (an empty path)
ANGLE_SYNTAX = -51  # not an angle: expected decimal degrees, or degrees, minutes and seconds
ANGLE_MINUTES = -52  # minutes or seconds of 60 or more
ANGLE_OTHER_AXIS = -53  # a letter of the other axis
ANGLE_SIGN_AND_LETTER = -54  # a sign and a hemisphere letter both
ANGLE_RANGE = -55  # latitude beyond 90 or longitude beyond 180 degrees
COORD_TRAILING = -56  # text after the coordinate
AMBIGUOUS = -57  # ambiguous: the text reads more than one way
COORD_SAME_AXIS = -58  # two latitudes or two longitudes
POSITION_SYNTAX = -59  # not a position: expected a latitude and longitude, ISO 6709, MGRS or WKT POINT
ISO6709_SYNTAX = -60  # malformed ISO 6709 text: expected +DD[MM[SS]][.f]+DDD[MM[SS]][.f][+alt][CRS..]/
WKT_SYNTAX = -61  # malformed WKT: expected POINT (lon lat) or POINT Z (lon lat alt)
MGRS_INVALID = -62  # not a valid MGRS reference
GRID_RANGE = -63  # grid zone, easting or northing out of range
GRIDS_NOT_BUILT_IN = -64  # UTM, UPS and MGRS are not built into this library
UNIT_UNKNOWN = -65  # unknown unit
UNIT_CATEGORY = -66  # units of different categories
UNIT_NO_VALUE = -67  # no such value in that unit: below absolute zero, or zero of an inverse unit
BUFFER_SMALL = -68  # the buffer is too small for the text
COORD_EMPTY = -69  # no coordinate: the text is empty
# END generated
