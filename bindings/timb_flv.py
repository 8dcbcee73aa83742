"""timb_flv for Python (ctypes): the declarations of timb_flv.h, the header
of the timb_flv add-on for the TIMB host audio library.

Every function and procedure uses TIMB's calling convention: stdcall on
32-bit Windows (WinDLL, WINFUNCTYPE), the C convention elsewhere. The
structures have C's layout. See timb_flv.h for what each function does; in
short:

    import timb_flv
    addon = timb_flv.load()          # or load("path/to/timb_flv.dll")
    stream = addon.TIMB_FLV_StreamCreateFile(0, b"clip.flv", 0, 0, 0)
    # 0: TIMB's error code says why. Otherwise play, seek and free the
    # stream with TIMB's own functions.

The file name is passed to TIMB untouched: bytes in the form TIMB takes, or
on Windows a str (wide characters) with TIMB's Unicode flag in `flags`.
Keep every procedure object (TimbFlvDownloadProc, the fields of a
TimbFlvFileProcs) referenced while TIMB may call it.
"""
import ctypes
import sys

TIMB_FLV_VERSION_MAJOR = 1
TIMB_FLV_VERSION_MINOR = 1
TIMB_FLV_VERSION_PATCH = 0
TIMB_FLV_VERSION_STRING = "1.1.0"
TIMB_FLV_LIBRARY_FILE = "timb_flv.dll" if sys.platform == "win32" else "libtimb_flv.so.1"

# TIMBplugin's queries, the TIMB version its format record names, and the
# type code of the one format it offers.
TIMB_FLV_PLUGIN_INFO = 0
TIMB_FLV_PLUGIN_CREATE = 1
TIMB_FLV_TIMB_VERSION = 0x02040000
TIMB_FLV_STREAM_TYPE = 0x13000

_ON_WINDOWS = sys.platform == "win32"
# WINFUNCTYPE is stdcall on 32-bit Windows and the one convention on 64-bit.
_PROCEDURE = ctypes.WINFUNCTYPE if _ON_WINDOWS else ctypes.CFUNCTYPE

TimbFlvSource = ctypes.c_uint32  # a source TIMB opened; 0: none
TimbFlvStream = ctypes.c_uint32  # a TIMB stream; 0: failure
TimbFlvBool = ctypes.c_int32  # TRUE 1, FALSE 0

TimbFlvCloseProc = _PROCEDURE(None, ctypes.c_void_p)
TimbFlvLengthProc = _PROCEDURE(ctypes.c_uint64, ctypes.c_void_p)
TimbFlvReadProc = _PROCEDURE(ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p)
TimbFlvSeekProc = _PROCEDURE(TimbFlvBool, ctypes.c_uint64, ctypes.c_void_p)


class TimbFlvFileProcs(ctypes.Structure):
    """A file the application reads itself; TIMB passes each procedure, last,
    the user value given with the table."""
    _fields_ = [("close", TimbFlvCloseProc), ("length", TimbFlvLengthProc), ("read", TimbFlvReadProc),
                ("seek", TimbFlvSeekProc)]


# Receives the bytes TIMB downloads from a URL.
TimbFlvDownloadProc = _PROCEDURE(None, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p)

# The plugin road: TIMB hands an opened source and stream flags.
TimbFlvStreamCreateProc = _PROCEDURE(TimbFlvStream, TimbFlvSource, ctypes.c_uint32)


class TimbFlvPluginFormat(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint32),  # stream type code
                ("name", ctypes.c_char_p),  # display name
                ("filter", ctypes.c_char_p)]  # file-name filter


class TimbFlvPluginInfo(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32),  # the TIMB version the add-on requires
                ("formatCount", ctypes.c_uint32),
                ("formats", ctypes.POINTER(TimbFlvPluginFormat))]


# The four exports: result type and argument types. `file` of
# TIMB_FLV_StreamCreateFile takes bytes, a str (as wide characters) or an
# address; TIMBplugin answers an address (cast it with plugin_info or
# plugin_create).
FUNCTIONS = {
    "TIMB_FLV_StreamCreateFile": (TimbFlvStream, [TimbFlvBool, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64,
                                                  ctypes.c_uint32]),
    "TIMB_FLV_StreamCreateURL": (TimbFlvStream, [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_uint32,
                                                 TimbFlvDownloadProc, ctypes.c_void_p]),
    "TIMB_FLV_StreamCreateFileUser": (TimbFlvStream, [ctypes.c_uint32, ctypes.c_uint32,
                                                      ctypes.POINTER(TimbFlvFileProcs), ctypes.c_void_p]),
    "TIMBplugin": (ctypes.c_void_p, [ctypes.c_uint32]),
}


def load(path=None):
    """Loads the add-on (TIMB_FLV_LIBRARY_FILE from the system's search
    path, or `path`) and returns it with its four functions declared. TIMB's
    own library must be loadable too: the add-on needs it."""
    loader = ctypes.WinDLL if _ON_WINDOWS else ctypes.CDLL
    library = loader(path or TIMB_FLV_LIBRARY_FILE)
    for name, (result, arguments) in FUNCTIONS.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def plugin_info(library):
    """TIMBplugin(TIMB_FLV_PLUGIN_INFO) as a TimbFlvPluginInfo, or None."""
    address = library.TIMBplugin(TIMB_FLV_PLUGIN_INFO)
    return ctypes.cast(address, ctypes.POINTER(TimbFlvPluginInfo)).contents if address else None


def plugin_create(library):
    """TIMBplugin(TIMB_FLV_PLUGIN_CREATE) as a TimbFlvStreamCreateProc, or None."""
    address = library.TIMBplugin(TIMB_FLV_PLUGIN_CREATE)
    return ctypes.cast(address, TimbFlvStreamCreateProc) if address else None
