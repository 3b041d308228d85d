#!/usr/bin/env bash
# Gathers the cross-built Windows program into its folder and makes the MSI
# installer from it (scripts/build-windows.sh runs this last).
#
#   scripts/windows-package.sh <sdk folder> <cross build folder> <output folder>
#
# The folder <output>/Olvex holds what the program loads: Olvex.exe and
# olvex-admin.exe, every DLL they need (the project's, Qt's, the SDK's and
# the compiler's runtime), Qt's plugins, data\app.dll with the assets and
# the time-zone data. The installer is <output>/Olvex-<version>-x64.msi.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
sdk=$1 build=$2 out=$3
host=x86_64-w64-mingw32
stage=$out/Olvex
version=1.0.3.4

log() { echo "windows-package: $*" >&2; }

rm -rf "$stage"
mkdir -p "$stage/data" "$stage/plugins" "$stage/translations"
cp "$build/bin/Olvex.exe" "$build/bin/olvex-admin.exe" "$stage/"
cp "$build"/bin/*.dll "$stage/"
cp -r "$build/bin/data/." "$stage/data/"
cp -r "$sdk/share/tzdata" "$stage/data/tzdata"

# Qt's plugins: the Windows platform and style, SVG images and icons.
for plugin in platforms/qwindows styles/qwindowsvistastyle imageformats/qsvg imageformats/qico \
  imageformats/qjpeg imageformats/qgif iconengines/qsvgicon; do
  mkdir -p "$stage/plugins/$(dirname "$plugin")"
  cp "$sdk/plugins/$plugin.dll" "$stage/plugins/$plugin.dll"
done
# Qt's own control texts in Arabic (the stand-in language is English).
for qm in /usr/share/qt6/translations/qtbase_ar.qm; do
  [[ -f "$qm" ]] && cp "$qm" "$stage/translations/"
done
cat >"$stage/qt.conf" <<'EOF'
[Paths]
Prefix = .
Plugins = plugins
Translations = translations
EOF

# Every DLL that a program file imports and that is not Windows' own: from
# the SDK or the compiler's runtime, until nothing is missing.
search=("$sdk/bin" /usr/lib/gcc/$host/12-posix "/usr/$host/lib")
declare -A present=()
while IFS= read -r f; do present[$(basename "${f,,}")]=1; done < <(find "$stage" -maxdepth 1 -name '*.dll')
changed=1
while ((changed)); do
  changed=0
  while IFS= read -r name; do
    key=${name,,}
    [[ -n "${present[$key]:-}" ]] && continue
    for dir in "${search[@]}"; do
      found=$(find "$dir" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null)
      if [[ -n "$found" ]]; then
        cp "$found" "$stage/"
        present[$key]=1
        changed=1
        break
      fi
    done
    # Not found: one of Windows' own (KERNEL32.dll, USER32.dll, ...).
    present[$key]=${present[$key]:-system}
  done < <(find "$stage" -iname '*.exe' -o -iname '*.dll' | xargs -r $host-objdump -p 2>/dev/null |
    sed -n 's/^\s*DLL Name: //p' | sort -u)
done
log "the program's folder: $stage ($(du -sh "$stage" | cut -f1))"

# --- the installer --------------------------------------------------------------
wxs=$out/wxs
rm -rf "$wxs" && mkdir -p "$wxs"
cp "$build/host/windows/Olvex.ico" "$wxs/Olvex.ico"
(cd "$out" && find Olvex -type f | sort |
  wixl-heat -p Olvex/ --component-group OlvexFiles --var var.SourceDir --directory-ref INSTALLDIR --win64) \
  >"$wxs/files.wxs"
# The upgrade code stays the same for every version, so that a new version
# replaces the old one; the product code is new each time.
cat >"$wxs/olvex.wxs" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Olvex" Language="1033" Version="$version" Manufacturer="Olvex"
           UpgradeCode="6F0C3B52-7E1A-4D8B-9A57-2C4E8D1B0A31">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="Olvex clinic management" Manufacturer="Olvex"/>
    <Media Id="1" Cabinet="olvex.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of Olvex is already installed."/>
    <Icon Id="OlvexIcon" SourceFile="wxs/Olvex.ico"/>
    <Property Id="ARPPRODUCTICON" Value="OlvexIcon"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="Olvex"/>
      </Directory>
      <Directory Id="ProgramMenuFolder"/>
    </Directory>
    <DirectoryRef Id="ProgramMenuFolder">
      <Component Id="StartMenuEntry" Guid="9B3D6E21-54C7-4F0A-8E2B-7D1C3A5F6E90" Win64="yes">
        <Shortcut Id="OlvexStartMenu" Name="Olvex" Description="Olvex clinic management"
                  Target="[INSTALLDIR]Olvex.exe" WorkingDirectory="INSTALLDIR" Icon="OlvexIcon"/>
        <RegistryValue Root="HKLM" Key="Software\Olvex" Name="StartMenuEntry" Type="integer" Value="1" KeyPath="yes"/>
      </Component>
    </DirectoryRef>
    <Feature Id="Olvex" Title="Olvex" Level="1">
      <ComponentGroupRef Id="OlvexFiles"/>
      <ComponentRef Id="StartMenuEntry"/>
    </Feature>
  </Product>
</Wix>
EOF
msi=$out/Olvex-$version-x64.msi
# wixl takes the files' places relative to the folder it runs in.
(cd "$out" && wixl -a x64 -D SourceDir=Olvex -D Win64=yes -o "$msi" wxs/olvex.wxs wxs/files.wxs)
log "the installer: $msi ($(du -h "$msi" | cut -f1))"
echo "$msi"
