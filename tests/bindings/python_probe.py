#!/usr/bin/env python3
"""The Python binding's probe: prints what binding_reference prints, through
timb_flv.py. python_probe.py BINDING-FOLDER ADD-ON FILE"""
import ctypes
import sys

sys.path.insert(0, sys.argv[1])
import timb_flv  # noqa: E402


def describe(record):
    print(f"{record.__name__} {ctypes.sizeof(record)}")
    for name, _ in record._fields_:
        print(f"{record.__name__}.{name} {getattr(record, name).offset}")


def main():
    addon_path, file = sys.argv[2], sys.argv[3]
    for record in (timb_flv.TimbFlvFileProcs, timb_flv.TimbFlvPluginFormat, timb_flv.TimbFlvPluginInfo):
        describe(record)
    print(f"version {timb_flv.TIMB_FLV_VERSION_MAJOR}.{timb_flv.TIMB_FLV_VERSION_MINOR}."
          f"{timb_flv.TIMB_FLV_VERSION_PATCH} {timb_flv.TIMB_FLV_VERSION_STRING}")
    print(f"constants {timb_flv.TIMB_FLV_PLUGIN_INFO} {timb_flv.TIMB_FLV_PLUGIN_CREATE} "
          f"{timb_flv.TIMB_FLV_TIMB_VERSION:08x} {timb_flv.TIMB_FLV_STREAM_TYPE:05x}")
    addon = timb_flv.load(addon_path)
    info = timb_flv.plugin_info(addon)
    if info is None or info.formatCount != 1:
        print("plugin none")
    else:
        form = info.formats[0]
        print(f"plugin {info.version:08x} {info.formatCount} {form.type:05x} {form.name.decode()} "
              f"{form.filter.decode()}")
    print("create " + ("set" if timb_flv.plugin_create(addon) is not None else "null"))
    stream = addon.TIMB_FLV_StreamCreateFile(0, file.encode(), 0, 0, 0)
    print("stream " + ("created" if stream != 0 else "none"))


if __name__ == "__main__":
    main()
