// timb_flv for C#: the declarations of timb_flv.h, the header of the
// timb_flv add-on for the TIMB host audio library.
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
// The first call loads TIMB's library (libtimb.so, TIMB.dll), then the
// add-on (libtimb_flv.so.1, timb_flv.dll), both by name from the system's
// search path; TimbFlv.Load names the files instead. When either is missing
// the call throws DllNotFoundException naming the library and the folders
// searched.
//
// Reading a stream: TIMB reads up to the stream's length and its read
// answers 0 at the end. The add-on's own read procedure (the one TIMB calls)
// never answers 0: past the length it delivers zeros and the full count. So
// read through TIMB, or stop at the length.
//
// The file name is passed to TIMB untouched: on Windows a UTF-16 name
// (Marshal.StringToHGlobalUni) with TIMB's Unicode flag in `flags`.
// Keep every delegate handed to the add-on or TIMB referenced while TIMB may
// call it: the garbage collector does not know native code holds it.
using System;
using System.Collections.Generic;
using System.IO;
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
        // The add-on's file, and TIMB's own library, which the add-on needs.
        public static readonly string TIMB_FLV_LIBRARY_FILE = Loader.OnWindows ? "timb_flv.dll" : "libtimb_flv.so.1";
        public static readonly string TIMB_LIBRARY_FILE = Loader.OnWindows ? "TIMB.dll" : "libtimb.so";

        // TIMBplugin's queries, the TIMB version its format record names,
        // and the type code of the one format it offers.
        public const uint TIMB_FLV_PLUGIN_INFO = 0;
        public const uint TIMB_FLV_PLUGIN_CREATE = 1;
        public const uint TIMB_FLV_TIMB_VERSION = 0x02040000;
        public const uint TIMB_FLV_STREAM_TYPE = 0x13000;

        /// <summary>Loads TIMB's library (timb, or TIMB_LIBRARY_FILE by
        /// name), then the add-on (addOn, or TIMB_FLV_LIBRARY_FILE by name),
        /// unless already loaded. Optional: the first call of a function
        /// below loads both by name. Throws DllNotFoundException naming the
        /// library and the folders searched.</summary>
        public static void Load(string addOn = null, string timb = null) { Exports.Load(addOn, timb); }

        // Each returns the new stream, or 0. memory 0: file is a file name;
        // otherwise the address of a memory block, offset and length
        // selecting a part of it as TIMB's own functions do.
        public static uint TIMB_FLV_StreamCreateFile(int memory, IntPtr file, ulong offset, ulong length, uint flags)
        {
            return Exports.Get().StreamCreateFile(memory, file, offset, length, flags);
        }

        public static uint TIMB_FLV_StreamCreateURL(string url, uint offset, uint flags, TimbFlvDownloadProc proc,
                                                    IntPtr user)
        {
            return Exports.Get().StreamCreateURL(url, offset, flags, proc, user);
        }

        public static uint TIMB_FLV_StreamCreateFileUser(uint system, uint flags, ref TimbFlvFileProcs procs,
                                                         IntPtr user)
        {
            return Exports.Get().StreamCreateFileUser(system, flags, ref procs, user);
        }

        // query TIMB_FLV_PLUGIN_INFO answers a TimbFlvPluginInfo
        // (Marshal.PtrToStructure), TIMB_FLV_PLUGIN_CREATE a
        // TimbFlvStreamCreateProc; IntPtr.Zero for any other.
        public static IntPtr TIMBplugin(uint query) { return Exports.Get().Plugin(query); }
    }

    // The add-on's four exports, as the delegates the functions above call.
    internal sealed class Exports
    {
        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        internal delegate uint TIMB_FLV_StreamCreateFileFunction(int memory, IntPtr file, ulong offset, ulong length,
                                                                 uint flags);

        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        internal delegate uint TIMB_FLV_StreamCreateURLFunction([MarshalAs(UnmanagedType.LPStr)] string url,
                                                                uint offset, uint flags, TimbFlvDownloadProc proc,
                                                                IntPtr user);

        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        internal delegate uint TIMB_FLV_StreamCreateFileUserFunction(uint system, uint flags,
                                                                     ref TimbFlvFileProcs procs, IntPtr user);

        [UnmanagedFunctionPointer(CallingConvention.Winapi)]
        internal delegate IntPtr TIMBpluginFunction(uint query);

        internal TIMB_FLV_StreamCreateFileFunction StreamCreateFile;
        internal TIMB_FLV_StreamCreateURLFunction StreamCreateURL;
        internal TIMB_FLV_StreamCreateFileUserFunction StreamCreateFileUser;
        internal TIMBpluginFunction Plugin;

        static readonly object guard = new object();
        static Exports loaded;

        internal static Exports Get()
        {
            return loaded ?? Load(null, null);
        }

        internal static Exports Load(string addOn, string timb)
        {
            lock (guard)
            {
                if (loaded == null)
                    loaded = From(Loader.LoadAddOn(addOn, timb));
                return loaded;
            }
        }

        static T Function<T>(IntPtr library, string name) where T : class
        {
            return (T)(object)Marshal.GetDelegateForFunctionPointer(Loader.Symbol(library, name), typeof(T));
        }

        static Exports From(IntPtr library)
        {
            var exports = new Exports();
            exports.StreamCreateFile = Function<TIMB_FLV_StreamCreateFileFunction>(library, "TIMB_FLV_StreamCreateFile");
            exports.StreamCreateURL = Function<TIMB_FLV_StreamCreateURLFunction>(library, "TIMB_FLV_StreamCreateURL");
            exports.StreamCreateFileUser =
                Function<TIMB_FLV_StreamCreateFileUserFunction>(library, "TIMB_FLV_StreamCreateFileUser");
            exports.Plugin = Function<TIMBpluginFunction>(library, "TIMBplugin");
            return exports;
        }
    }

    // Loads libraries by name or file with the system's own loader, so that
    // the add-on is taken by its versioned name on Linux, TIMB's library is
    // loaded first and seen by the add-on, and a missing library is named.
    internal static class Loader
    {
        internal static readonly bool OnWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        const int RTLD_NOW = 2, RTLD_GLOBAL = 0x100;
        const int ERROR_MOD_NOT_FOUND = 126;

        [DllImport("libdl.so.2")]
        static extern IntPtr dlopen(string file, int mode);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlsym(IntPtr library, string name);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlerror();
        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern IntPtr LoadLibraryW(string file);
        [DllImport("kernel32.dll", CharSet = CharSet.Ansi, SetLastError = true)]
        static extern IntPtr GetProcAddress(IntPtr library, string name);

        // The library's handle, or IntPtr.Zero and why.
        static IntPtr Open(string file, out string reason, out bool missing)
        {
            IntPtr library;
            if (OnWindows)
            {
                library = LoadLibraryW(file);
                int error = Marshal.GetLastWin32Error();
                reason = "Windows error " + error;
                missing = error == ERROR_MOD_NOT_FOUND;
            }
            else
            {
                library = dlopen(file, RTLD_NOW | RTLD_GLOBAL);
                reason = library == IntPtr.Zero ? Marshal.PtrToStringAnsi(dlerror()) : "";
                missing = reason.Contains(file + ": cannot open shared object file");
            }
            return library;
        }

        internal static IntPtr Symbol(IntPtr library, string name)
        {
            IntPtr address = OnWindows ? GetProcAddress(library, name) : dlsym(library, name);
            if (address == IntPtr.Zero)
                throw new EntryPointNotFoundException(TimbFlv.TIMB_FLV_LIBRARY_FILE + " does not export " + name);
            return address;
        }

        // TIMB's library first, for every library to see, then the add-on.
        // An add-on that finds TIMB by a search path of its own loads even
        // when TIMB's library is not on the system's.
        internal static IntPtr LoadAddOn(string addOn, string timb)
        {
            string reason;
            bool missing;
            Exception timbMissing = null;
            string timbFile = timb ?? TimbFlv.TIMB_LIBRARY_FILE;
            if (Open(timbFile, out reason, out missing) == IntPtr.Zero)
            {
                if (timb != null || !missing)
                    throw new DllNotFoundException("TIMB's library " + timbFile + " did not load: " + reason);
                timbMissing = NotFound("TIMB's library", timbFile,
                                       "timb_flv needs it: install TIMB, " + AddFolder + ", or give its file to " +
                                       "TimbFlv.Load.", reason);
            }
            string addOnFile = addOn ?? TimbFlv.TIMB_FLV_LIBRARY_FILE;
            IntPtr library = Open(addOnFile, out reason, out missing);
            if (library != IntPtr.Zero)
                return library;
            // Without TIMB nothing works: name it first.
            if (timbMissing != null)
                throw timbMissing;
            if (missing && addOn == null)
                throw NotFound("timb_flv's library", addOnFile, "Install it, " + AddFolder + ", or give its file " +
                               "to TimbFlv.Load.", reason);
            throw new DllNotFoundException("timb_flv's library " + addOnFile + " did not load: " + reason);
        }

        static string AddFolder
        {
            get { return OnWindows ? "add its folder to PATH" : "add its folder to LD_LIBRARY_PATH"; }
        }

        static DllNotFoundException NotFound(string what, string file, string remedy, string reason)
        {
            return new DllNotFoundException(what + " " + file + " was not found (searched: " +
                                            string.Join(", ", SearchPath()) + "). " + remedy + " (" + reason + ")");
        }

        // Where loading a library by name looks, in words a user can act on.
        static List<string> SearchPath()
        {
            var folders = new List<string>();
            if (OnWindows)
            {
                folders.Add(AppDomain.CurrentDomain.BaseDirectory + " (the program's folder)");
                folders.Add(Environment.SystemDirectory);
                folders.Add("the folders in PATH");
                return folders;
            }
            string path = Environment.GetEnvironmentVariable("LD_LIBRARY_PATH") ?? "";
            foreach (string folder in path.Split(':'))
                if (folder.Length > 0)
                    folders.Add(folder);
            AddConfiguredFolders("/etc/ld.so.conf", folders, new HashSet<string>());
            folders.Add("/lib");
            folders.Add("/usr/lib");
            var distinct = new List<string>();
            foreach (string folder in folders)
                if (!distinct.Contains(folder))
                    distinct.Add(folder);
            return distinct;
        }

        // The folders the dynamic loader's cache is built from, includes
        // followed.
        static void AddConfiguredFolders(string file, List<string> folders, HashSet<string> seen)
        {
            if (!File.Exists(file) || !seen.Add(file))
                return;
            foreach (string raw in File.ReadAllLines(file))
            {
                string line = raw.Split('#')[0].Trim();
                if (line.StartsWith("include "))
                {
                    string pattern = line.Substring(8).Trim();
                    if (!Path.IsPathRooted(pattern))
                        pattern = Path.Combine(Path.GetDirectoryName(file), pattern);
                    string folder = Path.GetDirectoryName(pattern);
                    if (!Directory.Exists(folder))
                        continue;
                    string[] included = Directory.GetFiles(folder, Path.GetFileName(pattern));
                    Array.Sort(included, StringComparer.Ordinal);
                    foreach (string each in included)
                        AddConfiguredFolders(each, folders, seen);
                }
                else if (line.Length > 0)
                    folders.Add(line);
            }
        }
    }
}
