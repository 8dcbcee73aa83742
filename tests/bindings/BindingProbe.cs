// The C# binding's probe: prints what binding_reference prints, through
// TimbFlv.cs. BindingProbe.exe FILE
using System;
using System.Runtime.InteropServices;
using TimbFlvAddOn;

static class BindingProbe
{
    static void Size<T>() { Console.WriteLine(typeof(T).Name + " " + Marshal.SizeOf(typeof(T))); }

    static void Field<T>(string field)
    {
        Console.WriteLine(typeof(T).Name + "." + field + " " + Marshal.OffsetOf(typeof(T), field));
    }

    static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.Error.WriteLine("usage: BindingProbe.exe FILE");
            return 2;
        }
        Size<TimbFlvFileProcs>();
        foreach (string field in new[] {"close", "length", "read", "seek"})
            Field<TimbFlvFileProcs>(field);
        Size<TimbFlvPluginFormat>();
        foreach (string field in new[] {"type", "name", "filter"})
            Field<TimbFlvPluginFormat>(field);
        Size<TimbFlvPluginInfo>();
        foreach (string field in new[] {"version", "formatCount", "formats"})
            Field<TimbFlvPluginInfo>(field);
        Console.WriteLine("version {0}.{1}.{2} {3}", TimbFlv.TIMB_FLV_VERSION_MAJOR, TimbFlv.TIMB_FLV_VERSION_MINOR,
                          TimbFlv.TIMB_FLV_VERSION_PATCH, TimbFlv.TIMB_FLV_VERSION_STRING);
        Console.WriteLine("constants {0} {1} {2:x8} {3:x5}", TimbFlv.TIMB_FLV_PLUGIN_INFO,
                          TimbFlv.TIMB_FLV_PLUGIN_CREATE, TimbFlv.TIMB_FLV_TIMB_VERSION, TimbFlv.TIMB_FLV_STREAM_TYPE);

        IntPtr answer = TimbFlv.TIMBplugin(TimbFlv.TIMB_FLV_PLUGIN_INFO);
        TimbFlvPluginInfo info = answer == IntPtr.Zero
            ? new TimbFlvPluginInfo()
            : (TimbFlvPluginInfo)Marshal.PtrToStructure(answer, typeof(TimbFlvPluginInfo));
        if (info.formatCount != 1)
            Console.WriteLine("plugin none");
        else
        {
            var format = (TimbFlvPluginFormat)Marshal.PtrToStructure(info.formats, typeof(TimbFlvPluginFormat));
            Console.WriteLine("plugin {0:x8} {1} {2:x5} {3} {4}", info.version, info.formatCount, format.type,
                              Marshal.PtrToStringAnsi(format.name), Marshal.PtrToStringAnsi(format.filter));
        }
        Console.WriteLine("create " + (TimbFlv.TIMBplugin(TimbFlv.TIMB_FLV_PLUGIN_CREATE) != IntPtr.Zero ? "set" : "null"));

        IntPtr name = Marshal.StringToHGlobalAnsi(args[0]);
        uint stream = TimbFlv.TIMB_FLV_StreamCreateFile(0, name, 0, 0, 0);
        Marshal.FreeHGlobal(name);
        Console.WriteLine("stream " + (stream != 0 ? "created" : "none"));
        return 0;
    }
}
