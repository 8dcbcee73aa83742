{ The Pascal binding's probe: prints what binding_reference prints, through
  the timb_flv unit. binding_probe FILE }
program binding_probe;

{$MODE DELPHI}

uses
  SysUtils, timb_flv;

procedure Field(const name: string; offset: PtrUInt);
begin
  WriteLn(name, ' ', offset);
end;

var
  procs: TimbFlvFileProcs;
  format: TimbFlvPluginFormat;
  info: TimbFlvPluginInfo;
  answer: PTimbFlvPluginInfo;
  stream: TimbFlvStream;
begin
  if ParamCount <> 1 then
  begin
    WriteLn(StdErr, 'usage: binding_probe FILE');
    Halt(2);
  end;
  WriteLn('TimbFlvFileProcs ', SizeOf(TimbFlvFileProcs));
  { @@ is the field's own address: @ alone gives the procedure it holds. }
  Field('TimbFlvFileProcs.close', PtrUInt(@@procs.close) - PtrUInt(@procs));
  Field('TimbFlvFileProcs.length', PtrUInt(@@procs.length) - PtrUInt(@procs));
  Field('TimbFlvFileProcs.read', PtrUInt(@@procs.read) - PtrUInt(@procs));
  Field('TimbFlvFileProcs.seek', PtrUInt(@@procs.seek) - PtrUInt(@procs));
  WriteLn('TimbFlvPluginFormat ', SizeOf(TimbFlvPluginFormat));
  Field('TimbFlvPluginFormat.type', PtrUInt(@format.&type) - PtrUInt(@format));
  Field('TimbFlvPluginFormat.name', PtrUInt(@format.name) - PtrUInt(@format));
  Field('TimbFlvPluginFormat.filter', PtrUInt(@format.filter) - PtrUInt(@format));
  WriteLn('TimbFlvPluginInfo ', SizeOf(TimbFlvPluginInfo));
  Field('TimbFlvPluginInfo.version', PtrUInt(@info.version) - PtrUInt(@info));
  Field('TimbFlvPluginInfo.formatCount', PtrUInt(@info.formatCount) - PtrUInt(@info));
  Field('TimbFlvPluginInfo.formats', PtrUInt(@info.formats) - PtrUInt(@info));
  WriteLn('version ', TIMB_FLV_VERSION_MAJOR, '.', TIMB_FLV_VERSION_MINOR, '.', TIMB_FLV_VERSION_PATCH, ' ',
    TIMB_FLV_VERSION_STRING);
  WriteLn('constants ', TIMB_FLV_PLUGIN_INFO, ' ', TIMB_FLV_PLUGIN_CREATE, ' ',
    LowerCase(IntToHex(TIMB_FLV_TIMB_VERSION, 8)), ' ', LowerCase(IntToHex(TIMB_FLV_STREAM_TYPE, 5)));
  answer := PTimbFlvPluginInfo(TIMBplugin(TIMB_FLV_PLUGIN_INFO));
  if (answer = nil) or (answer^.formatCount <> 1) then
    WriteLn('plugin none')
  else
    WriteLn('plugin ', LowerCase(IntToHex(answer^.version, 8)), ' ', answer^.formatCount, ' ',
      LowerCase(IntToHex(answer^.formats^.&type, 5)), ' ', answer^.formats^.name, ' ', answer^.formats^.filter);
  if TIMBplugin(TIMB_FLV_PLUGIN_CREATE) <> nil then
    WriteLn('create set')
  else
    WriteLn('create null');
  stream := TIMB_FLV_StreamCreateFile(0, PAnsiChar(AnsiString(ParamStr(1))), 0, 0, 0);
  if stream <> 0 then
    WriteLn('stream created')
  else
    WriteLn('stream none');
end.
