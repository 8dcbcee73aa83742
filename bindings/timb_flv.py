"""timb_flv for Python (ctypes): the declarations of timb_flv.h, the header
of the timb_flv add-on for the TIMB host audio library.

Every function and procedure uses TIMB's calling convention: stdcall on
32-bit Windows (WinDLL, WINFUNCTYPE), the C convention elsewhere. The
structures have C's layout. See timb_flv.h for what each function does; in
short:

    import timb_flv
    addon = timb_flv.load()          # TIMB's library first, then the add-on
    stream = addon.TIMB_FLV_StreamCreateFile(0, b"clip.flv", 0, 0, 0)
    # 0: TIMB's error code says why. Otherwise play, seek and free the
    # stream with TIMB's own functions.

load() finds the add-on where it was installed with this file, else on the
system's search path, and TIMB's library on the system's search path; when
either is missing it raises LibraryNotFound, naming the library and the
folders it searched.

Reading a stream: TIMB reads up to the stream's length and its read answers
0 at the end. The add-on's own read procedure (the one TIMB calls) never
answers 0: past the length it delivers zeros and the full count. So read
through TIMB, or stop at the length.

The file name is passed to TIMB untouched: bytes in the form TIMB takes, or
on Windows a str (wide characters) with TIMB's Unicode flag in `flags`.
Keep every procedure object (TimbFlvDownloadProc, the fields of a
TimbFlvFileProcs) referenced while TIMB may call it.
"""
import ctypes
import glob
import os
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


# TIMB's own library, which the add-on needs and names.
TIMB_LIBRARY_FILE = "TIMB.dll" if _ON_WINDOWS else "libtimb.so"


class LibraryNotFound(OSError):
    """TIMB's library or the add-on's could not be loaded; the message names
    the library and the folders searched."""


def _ld_so_conf_folders(path, seen=None):
    """The folders the dynamic loader's cache is built from, includes
    followed."""
    seen = set() if seen is None else seen
    if path in seen or not os.path.isfile(path):
        return []
    seen.add(path)
    folders = []
    with open(path) as conf:
        for line in conf:
            line = line.split("#", 1)[0].strip()
            if line.startswith("include "):
                pattern = line.split(None, 1)[1]
                pattern = pattern if os.path.isabs(pattern) else os.path.join(os.path.dirname(path), pattern)
                for included in sorted(glob.glob(pattern)):
                    folders += _ld_so_conf_folders(included, seen)
            elif line:
                folders.append(line)
    return folders


def _system_search_path():
    """Where loading a library by name looks, in words a user can act on."""
    if _ON_WINDOWS:
        return [os.path.dirname(sys.executable) + " (the program's folder)",
                "the system folders", "folders added with os.add_dll_directory"]
    path = [folder for folder in os.environ.get("LD_LIBRARY_PATH", "").split(":") if folder]
    return path + _ld_so_conf_folders("/etc/ld.so.conf") + ["/lib", "/usr/lib"]


def _installed_addon():
    """The add-on installed with this file: PREFIX/lib/ for
    PREFIX/share/timb_flv/bindings/ on Linux, the folder above bindings/ in
    the Windows release."""
    here = os.path.dirname(os.path.abspath(__file__))
    if _ON_WINDOWS:
        folders = [os.path.dirname(here)] if os.path.basename(here) == "bindings" else []
    elif here.endswith(os.path.join("share", "timb_flv", "bindings")):
        prefix = os.path.dirname(os.path.dirname(os.path.dirname(here)))
        folders = [os.path.join(prefix, "lib"), os.path.join(prefix, "lib64")]
        folders += sorted(glob.glob(os.path.join(prefix, "lib", "*-linux-*")))
    else:
        folders = []
    return [os.path.join(folder, TIMB_FLV_LIBRARY_FILE) for folder in folders]


def _missing(error, name):
    """Whether loading `name` failed for want of that very file (not of a
    library it needs, nor for a fault in it)."""
    reason = str(error)
    return f"{name}: cannot open shared object file" in reason or "could not find module" in reason.lower()


def _open(loader, what, name, candidates, mode, remedy):
    """The first of `candidates` (files, then `name` on the search path)
    that exists; LibraryNotFound naming `what`, the search and `remedy` when
    none does."""
    for candidate in candidates:
        if os.path.exists(candidate):
            return loader(candidate, mode=mode)
    try:
        return loader(name, mode=mode)
    except OSError as error:
        if not _missing(error, name):
            raise
        searched = [os.path.dirname(candidate) for candidate in candidates] + _system_search_path()
        searched = list(dict.fromkeys(searched))
        raise LibraryNotFound(f"{what} {name} was not found (searched: {', '.join(searched)}). {remedy}") from error


def load(path=None, timb=None):
    """Loads TIMB's library, then the add-on, and returns the add-on with its
    four functions declared.

    timb: TIMB's library file; by default TIMB_LIBRARY_FILE on the system's
    search path (LD_LIBRARY_PATH and the folders the loader knows; on
    Windows the program's folder, the system folders and those added with
    os.add_dll_directory). It is loaded for every library to see
    (RTLD_GLOBAL), as the add-on needs it.
    path: the add-on's file; by default TIMB_FLV_LIBRARY_FILE where it was
    installed with this file, else on the system's search path.
    Raises LibraryNotFound, naming the library and where it looked."""
    loader = ctypes.WinDLL if _ON_WINDOWS else ctypes.CDLL
    mode = ctypes.RTLD_GLOBAL
    add_folder = "add its folder with os.add_dll_directory" if _ON_WINDOWS else "add its folder to LD_LIBRARY_PATH"
    timb_missing = None
    if timb is not None:
        loader(timb, mode=mode)
    else:
        try:
            _open(loader, "TIMB's library", TIMB_LIBRARY_FILE, [], mode,
                  f"timb_flv needs it: install TIMB, {add_folder}, or give its file as load(timb=...).")
        except LibraryNotFound as missing:
            timb_missing = missing  # the add-on may still find it on a search path of its own
    try:
        if path is not None:
            library = loader(path, mode=mode)
        else:
            library = _open(loader, "timb_flv's library", TIMB_FLV_LIBRARY_FILE, _installed_addon(), mode,
                            f"Install it, {add_folder}, or give its file as load(path).")
    except OSError as error:
        # Without TIMB nothing works: name it first.
        if timb_missing is not None:
            raise timb_missing from error
        raise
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
