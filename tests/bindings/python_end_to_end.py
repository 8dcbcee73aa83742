#!/usr/bin/env python3
"""The Python binding end to end on Linux, through the stand-in TIMB: a
stream created with the binding over a file, read to its end through TIMB,
must deliver exactly the bytes flvaudio extracts from the same file. Also
the plugin road's create procedure, and a stream over user procedures
written in Python.

  python_end_to_end.py --binding DIR --addon LIBRARY --timb LIBRARY
                       --flvaudio PROGRAM --sample FILE.flv
                       [--ffmpeg FFMPEG] [--work DIR]
"""
import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def load_binding():
    sys.path.insert(0, ARGS.binding)
    import timb_flv
    return timb_flv


class StandIn:
    """The stand-in TIMB's application calls the test reads streams with."""

    def __init__(self, path):
        self.library = ctypes.CDLL(path)
        for name, result, arguments in (
                ("TimbStreamLength", ctypes.c_uint64, [ctypes.c_uint32]),
                ("TimbStreamRead", ctypes.c_uint32, [ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32]),
                ("TimbStreamFree", ctypes.c_int32, [ctypes.c_uint32]),
                ("TimbGetErrorCode", ctypes.c_int32, []),
                ("TimbArrangeSourceName", None, [ctypes.c_char_p]),
                ("TimbOpenStreamCount", ctypes.c_uint32, [])):
            function = getattr(self.library, name)
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)

    def read_all(self, stream):
        """The stream's bytes up to its length; the add-on answers every
        request in full, so the length says where the audio ends."""
        length = self.TimbStreamLength(stream)
        data = bytearray()
        buffer = ctypes.create_string_buffer(65536)
        while len(data) < length:
            want = min(len(buffer), length - len(data))
            got = self.TimbStreamRead(stream, buffer, want)
            if got == 0:
                break
            data += buffer.raw[:got]
        return bytes(data)


class PythonBinding(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # TIMB first: the add-on names libtimb.so as needed, and finds the
        # one already loaded.
        cls.timb = StandIn(ARGS.timb)
        cls.binding = load_binding()
        cls.addon = cls.binding.load(ARGS.addon)
        cls.work = tempfile.mkdtemp(dir=ARGS.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def flvaudio_bytes(self, flv):
        out = os.path.join(self.work, os.path.basename(flv) + ".out")
        done = subprocess.run([ARGS.flvaudio, "extract", flv, "-o", out, "-q", "-y"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, f"flvaudio extract {flv}: {done.stderr}")
        with open(out, "rb") as extracted:
            return extracted.read()

    def binding_bytes(self, flv):
        stream = self.addon.TIMB_FLV_StreamCreateFile(0, flv.encode(), 0, 0, 0)
        self.assertNotEqual(stream, 0, f"{flv}: no stream, TIMB error {self.timb.TimbGetErrorCode()}")
        try:
            return self.timb.read_all(stream)
        finally:
            self.assertEqual(self.timb.TimbStreamFree(stream), 1)

    def check_file(self, flv):
        ours, theirs = self.binding_bytes(flv), self.flvaudio_bytes(flv)
        self.assertGreater(len(theirs), 0, f"{flv}: flvaudio extracted nothing")
        if ours != theirs:
            at = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
            self.fail(f"{flv}: the binding's stream has {len(ours)} bytes, flvaudio's {len(theirs)}; "
                      f"they first differ at byte {at}")

    def test_mp3_sample_streams_the_bytes_flvaudio_extracts(self):
        self.check_file(ARGS.sample)

    def test_aac_file_streams_the_bytes_flvaudio_extracts(self):
        if not ARGS.ffmpeg:
            self.skipTest("no ffmpeg to make an AAC file")
        flv = os.path.join(self.work, "aac.flv")
        command = [ARGS.ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                   "-c:a", "aac", "-b:a", "64k", "-f", "flv", flv]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest(f"ffmpeg could not make an AAC FLV: {done.stderr.strip()}")
        self.check_file(flv)

    def test_plugin_create_procedure_is_callable_with_the_binding_types(self):
        info = self.binding.plugin_info(self.addon)
        self.assertIsNotNone(info)
        self.assertEqual((info.version, info.formatCount), (self.binding.TIMB_FLV_TIMB_VERSION, 1))
        self.assertEqual((info.formats[0].type, info.formats[0].name, info.formats[0].filter),
                         (self.binding.TIMB_FLV_STREAM_TYPE, b"FLV AudioStream", b"*.flv"))
        create = self.binding.plugin_create(self.addon)
        self.assertIsNotNone(create)
        # Source 0 is none: the add-on refuses it and leaves TIMB's error 2.
        self.assertEqual(create(0, 0), 0)
        self.assertEqual(self.timb.TimbGetErrorCode(), 2)

    def test_file_user_road_takes_a_table_of_python_procedures(self):
        with open(ARGS.sample, "rb") as sample:
            contents = sample.read()
        calls = []
        binding = self.binding

        def close(user):
            calls.append("close")

        def length(user):
            return len(contents)

        def read(buffer, count, user):
            return 0

        def seek(offset, user):
            return 1

        procs = binding.TimbFlvFileProcs(binding.TimbFlvCloseProc(close), binding.TimbFlvLengthProc(length),
                                         binding.TimbFlvReadProc(read), binding.TimbFlvSeekProc(seek))
        # The stand-in names the sample as the source's local file, as a
        # TIMB would for a user source over a file.
        self.timb.TimbArrangeSourceName(ARGS.sample.encode())
        stream = self.addon.TIMB_FLV_StreamCreateFileUser(0, 0, ctypes.byref(procs), None)
        self.assertNotEqual(stream, 0)
        self.assertEqual(self.timb.read_all(stream), self.flvaudio_bytes(ARGS.sample))
        self.timb.TimbStreamFree(stream)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--binding", "--addon", "--timb", "--flvaudio", "--sample"):
        parser.add_argument(option, required=True)
    parser.add_argument("--ffmpeg")
    parser.add_argument("--work")
    ARGS, rest = parser.parse_known_args()
    if ARGS.work:
        os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
