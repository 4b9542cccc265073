; Per-user installer of the Zelto client; registers the zelto:// scheme for that user.
; Build (see docs/windows.md): ISCC.exe /DVersion=X.Y.Z /DDist=<folder of windeployqt> zelto.iss
; Not yet built on Windows: check it on the first real run.

#ifndef Version
  #error Pass the version: /DVersion=X.Y.Z (the CMake project version)
#endif
#ifndef Dist
  #error Pass the folder prepared by windeployqt: /DDist=...
#endif

[Setup]
AppId={{6C4E1F0A-7E2B-4D59-9B0C-2F6A3C1D8E57}
AppName=Zelto
AppVersion={#Version}
AppPublisher=Zelto
DefaultDirName={localappdata}\Programs\Zelto
DefaultGroupName=Zelto
PrivilegesRequired=lowest
ArchitecturesAllowed=x64
ArchitecturesInstallIn64BitMode=x64
OutputBaseFilename=zelto-{#Version}-setup
UninstallDisplayIcon={app}\zelto.exe
Compression=lzma2
SolidCompression=yes

[Languages]
Name: "ru"; MessagesFile: "compiler:Languages\Russian.isl"

[Files]
Source: "{#Dist}\*"; DestDir: "{app}"; Flags: recursesubdirs ignoreversion

[Icons]
Name: "{group}\Zelto"; Filename: "{app}\zelto.exe"
Name: "{userdesktop}\Zelto"; Filename: "{app}\zelto.exe"; Tasks: desktopicon

[Tasks]
Name: "desktopicon"; Description: "{cm:CreateDesktopIcon}"; Flags: unchecked

[Registry]
Root: HKCU; Subkey: "Software\Classes\zelto"; ValueType: string; ValueName: ""; ValueData: "URL:Zelto"; Flags: uninsdeletekey
Root: HKCU; Subkey: "Software\Classes\zelto"; ValueType: string; ValueName: "URL Protocol"; ValueData: ""
Root: HKCU; Subkey: "Software\Classes\zelto\DefaultIcon"; ValueType: string; ValueName: ""; ValueData: """{app}\zelto.exe"",0"
Root: HKCU; Subkey: "Software\Classes\zelto\shell\open\command"; ValueType: string; ValueName: ""; ValueData: """{app}\zelto.exe"" ""%1"""

[Run]
Filename: "{app}\zelto.exe"; Description: "{cm:LaunchProgram,Zelto}"; Flags: nowait postinstall skipifsilent
