{ timb_flv for Delphi and Free Pascal: the declarations of timb_flv.h, the
  header of the timb_flv add-on for the TIMB host audio library.

  Every function and procedure uses TIMB's calling convention: stdcall on
  Windows (which 64-bit Windows reads as its one convention), cdecl
  elsewhere. The records have C's layout. See timb_flv.h for what each
  function does; in short:

    stream := TIMB_FLV_StreamCreateFile(0, PAnsiChar(UTF8Path), 0, 0, 0);
    if stream = 0 then ... TIMB's error code says why ...;
    ... play, seek and free the stream with TIMB's own functions ...

  Reading: TIMB reads a stream up to its length, and TIMB's read answers 0
  at the end. The add-on's own read procedure, which TIMB calls, never
  answers 0: past the length it delivers zeros and the full count. So read
  through TIMB and stop when a read answers 0, or stop at the length.

  The file name is passed to TIMB untouched: on Windows a PWideChar with
  TIMB's Unicode flag in `flags`, or an ANSI name without it.

  Keep the procedures handed over in a TimbFlvFileProcs or as a download
  procedure alive (global or unit-level routines) while TIMB may call them. }
unit timb_flv;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$PACKRECORDS C}
{$ENDIF}

interface

const
  TIMB_FLV_VERSION_MAJOR = 1;
  TIMB_FLV_VERSION_MINOR = 1;
  TIMB_FLV_VERSION_PATCH = 0;
  TIMB_FLV_VERSION_STRING = '1.1.0';
{$IFDEF MSWINDOWS}
  TIMB_FLV_LIBRARY_FILE = 'timb_flv.dll';
{$ELSE}
  TIMB_FLV_LIBRARY_FILE = 'libtimb_flv.so.1';
{$ENDIF}

  { TIMBplugin's queries, the TIMB version its format record names, and the
    type code of the one format it offers. }
  TIMB_FLV_PLUGIN_INFO = 0;
  TIMB_FLV_PLUGIN_CREATE = 1;
  TIMB_FLV_TIMB_VERSION = $02040000;
  TIMB_FLV_STREAM_TYPE = $13000;

type
  TimbFlvSource = UInt32; { a source TIMB opened; 0: none }
  TimbFlvStream = UInt32; { a TIMB stream; 0: failure }
  TimbFlvBool = Int32;    { TRUE 1, FALSE 0 }

  { The four procedures of a file the application reads itself; TIMB passes
    each, last, the user value given with the table. }
  TimbFlvCloseProc = procedure(user: Pointer); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  TimbFlvLengthProc = function(user: Pointer): UInt64; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  TimbFlvReadProc = function(buffer: Pointer; length: UInt32; user: Pointer): UInt32;
    {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  TimbFlvSeekProc = function(offset: UInt64; user: Pointer): TimbFlvBool;
    {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};

  PTimbFlvFileProcs = ^TimbFlvFileProcs;
  TimbFlvFileProcs = record
    close: TimbFlvCloseProc;
    length: TimbFlvLengthProc;
    read: TimbFlvReadProc;
    seek: TimbFlvSeekProc;
  end;

  { Receives the bytes TIMB downloads from a URL. }
  TimbFlvDownloadProc = procedure(buffer: Pointer; length: UInt32; user: Pointer);
    {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};

  { The plugin road: TIMB hands an opened source and stream flags. }
  TimbFlvStreamCreateProc = function(source: TimbFlvSource; flags: UInt32): TimbFlvStream;
    {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};

  PTimbFlvPluginFormat = ^TimbFlvPluginFormat;
  TimbFlvPluginFormat = record
    &type: UInt32;     { stream type code }
    name: PAnsiChar;   { display name }
    filter: PAnsiChar; { file-name filter }
  end;

  PTimbFlvPluginInfo = ^TimbFlvPluginInfo;
  TimbFlvPluginInfo = record
    version: UInt32; { the TIMB version the add-on requires }
    formatCount: UInt32;
    formats: PTimbFlvPluginFormat;
  end;

{ Each returns the new stream, or 0. memory 0: fileName is a file name;
  otherwise the address of a memory block, offset and length selecting a
  part of it as TIMB's own functions do. }
function TIMB_FLV_StreamCreateFile(memory: TimbFlvBool; fileName: Pointer; offset: UInt64; length: UInt64;
  flags: UInt32): TimbFlvStream; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
function TIMB_FLV_StreamCreateURL(url: PAnsiChar; offset: UInt32; flags: UInt32; proc: TimbFlvDownloadProc;
  user: Pointer): TimbFlvStream; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
function TIMB_FLV_StreamCreateFileUser(system: UInt32; flags: UInt32; procs: PTimbFlvFileProcs;
  user: Pointer): TimbFlvStream; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};

{ query TIMB_FLV_PLUGIN_INFO answers a PTimbFlvPluginInfo,
  TIMB_FLV_PLUGIN_CREATE a TimbFlvStreamCreateProc; nil for any other. }
function TIMBplugin(query: UInt32): Pointer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};

implementation

const
  { Free Pascal links by library name; Delphi loads the file itself. }
{$IF Defined(MSWINDOWS) or not Defined(FPC)}
  LibraryToLink = TIMB_FLV_LIBRARY_FILE;
{$ELSE}
  LibraryToLink = 'timb_flv';
{$IFEND}

function TIMB_FLV_StreamCreateFile; external LibraryToLink name 'TIMB_FLV_StreamCreateFile';
function TIMB_FLV_StreamCreateURL; external LibraryToLink name 'TIMB_FLV_StreamCreateURL';
function TIMB_FLV_StreamCreateFileUser; external LibraryToLink name 'TIMB_FLV_StreamCreateFileUser';
function TIMBplugin; external LibraryToLink name 'TIMBplugin';

end.
