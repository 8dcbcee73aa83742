// timb_flv for C#: the declarations of timb_flv.h, the header of the
// timb_flv add-on for the TIMB host audio library, as P/Invoke.
//
// Every function and callback uses TIMB's calling convention, which is
// CallingConvention.Winapi: stdcall on 32-bit Windows, the platform's C
// convention elsewhere. The structs have C's layout; pointers are IntPtr.
// See timb_flv.h for what each function does; in short:
//
//     IntPtr name = Marshal.StringToHGlobalAnsi(path);
//     uint stream = TimbFlv.TIMB_FLV_StreamCreateFile(0, name, 0, 0, 0);
//     Marshal.FreeHGlobal(name);
//     // 0: TIMB's error code says why. Otherwise play, seek and free the
//     // stream with TIMB's own functions.
//
// The file name is passed to TIMB untouched: on Windows a UTF-16 name
// (Marshal.StringToHGlobalUni) with TIMB's Unicode flag in `flags`.
// Keep every delegate handed to the add-on or TIMB referenced while TIMB may
// call it: the garbage collector does not know native code holds it.
using System;
using System.Runtime.InteropServices;

namespace TimbFlvAddOn
{
    [UnmanagedFunctionPointer(CallingConvention.Winapi)]
    public delegate void TimbFlvCloseProc(IntPtr user);

    [UnmanagedFunctionPointer(CallingConvention.Winapi)]
    public delegate ulong TimbFlvLengthProc(IntPtr user);

    [UnmanagedFunctionPointer(CallingConvention.Winapi)]
    public delegate uint TimbFlvReadProc(IntPtr buffer, uint length, IntPtr user);

    [UnmanagedFunctionPointer(CallingConvention.Winapi)]
    public delegate int TimbFlvSeekProc(ulong offset, IntPtr user);

    /// <summary>Receives the bytes TIMB downloads from a URL.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Winapi)]
    public delegate void TimbFlvDownloadProc(IntPtr buffer, uint length, IntPtr user);

    /// <summary>The plugin road: TIMB hands an opened source and stream flags.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Winapi)]
    public delegate uint TimbFlvStreamCreateProc(uint source, uint flags);

    /// <summary>A file the application reads itself; TIMB passes each
    /// procedure, last, the user value given with the table.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct TimbFlvFileProcs
    {
        public TimbFlvCloseProc close;
        public TimbFlvLengthProc length;
        public TimbFlvReadProc read;
        public TimbFlvSeekProc seek;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct TimbFlvPluginFormat
    {
        public uint type;     // stream type code
        public IntPtr name;   // display name, const char *
        public IntPtr filter; // file-name filter, const char *
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct TimbFlvPluginInfo
    {
        public uint version; // the TIMB version the add-on requires
        public uint formatCount;
        public IntPtr formats; // TimbFlvPluginFormat[formatCount]
    }

    public static class TimbFlv
    {
        public const int TIMB_FLV_VERSION_MAJOR = 1;
        public const int TIMB_FLV_VERSION_MINOR = 1;
        public const int TIMB_FLV_VERSION_PATCH = 0;
        public const string TIMB_FLV_VERSION_STRING = "1.1.0";
        // The name P/Invoke resolves to timb_flv.dll on Windows and
        // libtimb_flv.so elsewhere.
        public const string TIMB_FLV_LIBRARY_FILE = "timb_flv";

        // TIMBplugin's queries, the TIMB version its format record names,
        // and the type code of the one format it offers.
        public const uint TIMB_FLV_PLUGIN_INFO = 0;
        public const uint TIMB_FLV_PLUGIN_CREATE = 1;
        public const uint TIMB_FLV_TIMB_VERSION = 0x02040000;
        public const uint TIMB_FLV_STREAM_TYPE = 0x13000;

        // Each returns the new stream, or 0. memory 0: file is a file name;
        // otherwise the address of a memory block, offset and length
        // selecting a part of it as TIMB's own functions do.
        [DllImport(TIMB_FLV_LIBRARY_FILE, CallingConvention = CallingConvention.Winapi)]
        public static extern uint TIMB_FLV_StreamCreateFile(int memory, IntPtr file, ulong offset, ulong length,
                                                            uint flags);

        [DllImport(TIMB_FLV_LIBRARY_FILE, CallingConvention = CallingConvention.Winapi)]
        public static extern uint TIMB_FLV_StreamCreateURL([MarshalAs(UnmanagedType.LPStr)] string url, uint offset,
                                                           uint flags, TimbFlvDownloadProc proc, IntPtr user);

        [DllImport(TIMB_FLV_LIBRARY_FILE, CallingConvention = CallingConvention.Winapi)]
        public static extern uint TIMB_FLV_StreamCreateFileUser(uint system, uint flags, ref TimbFlvFileProcs procs,
                                                                IntPtr user);

        // query TIMB_FLV_PLUGIN_INFO answers a TimbFlvPluginInfo
        // (Marshal.PtrToStructure), TIMB_FLV_PLUGIN_CREATE a
        // TimbFlvStreamCreateProc; IntPtr.Zero for any other.
        [DllImport(TIMB_FLV_LIBRARY_FILE, CallingConvention = CallingConvention.Winapi)]
        public static extern IntPtr TIMBplugin(uint query);
    }
}
