// The C# binding's loading, as an application meets it: the first call
// loads TIMB's library and the add-on by name. Prints "loaded" and exits 0,
// or prints the exception's message and exits 1.
using System;
using TimbFlvAddOn;

static class LoadProbe
{
    static int Main()
    {
        try
        {
            IntPtr info = TimbFlv.TIMBplugin(TimbFlv.TIMB_FLV_PLUGIN_INFO);
            Console.WriteLine(info != IntPtr.Zero ? "loaded" : "loaded, but no format record");
            return 0;
        }
        catch (DllNotFoundException missing)
        {
            Console.WriteLine(missing.Message);
            return 1;
        }
    }
}
