#!/usr/bin/env bash
# Fetches Microsoft's WebView2 SDK (the NuGet package Microsoft.Web.WebView2) for the Windows
# window build, through a plain `dotnet restore` of a project that only references the package.
# The headers and the x64 WebView2Loader.dll land in a cache outside the clone, keyed by the
# version: <cache>/webview2-<version>/{include,x64}, the cache of scripts/cache-dir.sh.
# Prints the cache folder on standard output. Exit 0: ready; exit 3: no .NET SDK here (the
# window build is skipped; everything else still builds); other codes: the fetch failed.
set -euo pipefail
version="${CORVANE_WEBVIEW2_VERSION:-1.0.4314.35}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/cache-dir.sh"
cache_root="$corvane_cache"
dest="$cache_root/webview2-$version"

if [ -f "$dest/.complete" ]; then
  echo "$dest"
  exit 0
fi
if ! command -v dotnet >/dev/null 2>&1; then
  echo "fetch-webview2: the .NET SDK (dotnet) is missing: the WebView2 SDK cannot be fetched and the Windows window build is skipped" >&2
  exit 3
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The SDK's own target framework, so the restore needs nothing but the one package.
major="$(dotnet --version | cut -d. -f1)"
cat >"$work/webview2.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net$major.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
PROJECT
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_HOME="$work/home"
dotnet restore "$work/webview2.csproj" --packages "$work/packages" >"$work/restore.log" 2>&1 || {
  cat "$work/restore.log" >&2
  echo "fetch-webview2: dotnet restore of Microsoft.Web.WebView2 $version failed" >&2
  exit 1
}
package="$work/packages/microsoft.web.webview2/$version/build/native"
for needed in include/WebView2.h include/WebView2EnvironmentOptions.h x64/WebView2Loader.dll; do
  if [ ! -f "$package/$needed" ]; then
    echo "fetch-webview2: the package has no $needed" >&2
    exit 1
  fi
done
mkdir -p "$cache_root"
staging="$(mktemp -d "$cache_root/.webview2-$version.XXXXXX")"
chmod 755 "$staging"
cp -r "$package/include" "$staging/include"
mkdir -p "$staging/x64"
cp "$package/x64/WebView2Loader.dll" "$staging/x64/"
cp "$work/packages/microsoft.web.webview2/$version/LICENSE.txt" "$staging/" 2>/dev/null || true
touch "$staging/.complete"
rm -rf "$dest"
mv "$staging" "$dest"
echo "$dest"
