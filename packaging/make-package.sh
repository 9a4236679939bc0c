#!/usr/bin/env bash
# Makes the release files from a Release build into DIST_DIR: the Debian package
# tumbrix_<version>-<revision>_amd64.deb, the portable archive Tumbrix-<version>-linux-x86_64.tar.gz
# with its install.sh, and SHA256SUMS for both; then checks the package with lintian and its desktop
# entry and AppStream metadata with their validators.
# The version is the project's (CMake's project (VERSION), written to BUILD_DIR/packaging/version);
# the newest entry of packaging/debian/changelog must be a revision of it, and its date is the date of
# the release, of the manual pages and of every file in the package and the archive.
# Usage: packaging/make-package.sh BUILD_DIR DIST_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PATH:/usr/sbin:/sbin" # ldconfig
build="${1:?usage: packaging/make-package.sh BUILD_DIR DIST_DIR}"
dist="${2:?usage: packaging/make-package.sh BUILD_DIR DIST_DIR}"

fail() { echo "package: $*" >&2; exit 1; }

release="$build/Tumbrix_artefacts/Release"
cli="$build/cli/tumbrix-cli"
standalone="$release/Standalone/Tumbrix"
lv2="$release/LV2/Tumbrix.lv2"
vst3="$release/VST3/Tumbrix.vst3"
for built in "$cli" "$standalone" "$lv2/libTumbrix.so" "$vst3/Contents/x86_64-linux/Tumbrix.so" "$build/packaging/version"; do
    [[ -e "$built" ]] || fail "$built is missing; run 'make package', which builds it first"
done

# Libraries the programs and plug-ins open at run time with dlopen, which dpkg-shlibdeps cannot see:
# the X11 client libraries of the window (libXrender comes with libXcursor) are needed; JACK is one of
# the standalone application's two ways to the sound card, ALSA (linked) the other.
dlopen_depends=(libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrandr.so.2)
dlopen_recommends=(libjack.so.0)
# Named in the framework's code but never opened by Tumbrix: libjack.so is the fallback name when
# libjack.so.0 is missing, libXss.so.1 serves only the screen saver switch, which nothing calls.
dlopen_unused=(libjack.so libXss.so.1)

version="$(< "$build/packaging/version")"
[[ "$("$cli" --version)" == "tumbrix-cli $version" ]] || fail "$cli --version does not say $version: rebuild"
grep -q "doap:revision \"$version\"" "$lv2/dsp.ttl" || fail "$lv2/dsp.ttl does not say version $version: rebuild"

changelog=packaging/debian/changelog
package_version="$(dpkg-parsechangelog -l "$changelog" -S Version)"
[[ "$package_version" == "$version"-* ]] ||
    fail "the newest entry of $changelog is $package_version, not a revision of $version: add an entry for $version-1"
SOURCE_DATE_EPOCH="$(date -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%s)"
export SOURCE_DATE_EPOCH
release_day="$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)"

deb_name="tumbrix_${package_version}_amd64.deb"
archive_name="Tumbrix-$version-linux-x86_64"

work="$build/package"
rm -rf "$work"
mkdir -p "$work/debian" "$dist"
root="$work/debian/tumbrix"

# --- The files of the Debian package -------------------------------------------------------------
install -d "$root/usr/bin" "$root/usr/lib/lv2" "$root/usr/lib/vst3" "$root/usr/share/applications" \
    "$root/usr/share/icons/hicolor/256x256/apps" "$root/usr/share/metainfo" "$root/usr/share/man/man1" \
    "$root/usr/share/doc/tumbrix" "$root/DEBIAN"
cp -R "$lv2" "$root/usr/lib/lv2/"
cp -R "$vst3" "$root/usr/lib/vst3/"
cp "$standalone" "$root/usr/bin/tumbrix"
cp "$cli" "$root/usr/bin/tumbrix-cli"

# Stripped as Debian's own packages are; the code, and so the sound, stays the same.
mapfile -t elf_files < <(find "$root" -type f -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' sh {} \; -print | sort)
[[ ${#elf_files[@]} -eq 4 ]] || fail "expected 4 ELF files in the package, found ${#elf_files[@]}"
for elf in "${elf_files[@]}"; do
    case "$elf" in
        *.so) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$elf" ;;
        *) strip --remove-section=.comment --remove-section=.note "$elf" ;;
    esac
done

sed "s|@BINDIR@|/usr/bin|g" tools/tumbrix.desktop.in > "$root/usr/share/applications/tumbrix.desktop"
cp tools/tumbrix-icon.png "$root/usr/share/icons/hicolor/256x256/apps/tumbrix.png"
metainfo="$root/usr/share/metainfo/example.quorvel.tumbrix.metainfo.xml"
python3 packaging/make-metainfo.py packaging/tumbrix.metainfo.xml.in "$version" "$changelog" "$metainfo"

python3 packaging/make-manpage.py "$cli" "$version" "$release_day" "$work/tumbrix-cli.1"
sed -e "s|@VERSION@|$version|g" -e "s|@DATE@|$release_day|g" packaging/tumbrix.1.in > "$work/tumbrix.1"
for page in tumbrix tumbrix-cli; do
    gzip -9n < "$work/$page.1" > "$root/usr/share/man/man1/$page.1.gz"
done

cp packaging/debian/copyright "$root/usr/share/doc/tumbrix/copyright"
# The overrides go into the package only while there are some: lintian reports an override that no
# longer applies as a tag of its own.
if grep -q -v -E '^[[:space:]]*(#|$)' packaging/debian/tumbrix.lintian-overrides; then
    install -d "$root/usr/share/lintian/overrides"
    cp packaging/debian/tumbrix.lintian-overrides "$root/usr/share/lintian/overrides/tumbrix"
fi
gzip -9n < "$changelog" > "$root/usr/share/doc/tumbrix/changelog.Debian.gz"
# The README, compressed as Debian's policy asks of documentation (tumbrix(1) points to it).
gzip -9n < README.md > "$root/usr/share/doc/tumbrix/README.md.gz"

find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
chmod 755 "$root/usr/bin/tumbrix" "$root/usr/bin/tumbrix-cli"

# --- Its control file ----------------------------------------------------------------------------
# The run-time dependency on a library opened with dlopen: the package that holds it here, at the
# version its shlibs file asks of anything linked against it.
shlibs_dependency() {
    local soname="$1" path package name="${1%%.so*}" major="${1##*.so.}"
    path="$(ldconfig -p | awk -v soname="$soname" '$1 == soname && /x86-64/ { print $NF; exit }')"
    [[ -n "$path" ]] || fail "$soname is not installed here (tools/install-deps installs what the build needs)"
    package="$(dpkg -S "$(readlink -f "$path")" 2> /dev/null || dpkg -S "$path")"
    package="${package%%:*}"
    dpkg-query --control-show "$package:amd64" shlibs |
        awk -v name="$name" -v major="$major" '$1 == name && $2 == major { $1 = $2 = ""; sub (/^ +/, ""); print; exit }'
}
joined() {
    local IFS=, list
    list="$*"
    echo "${list//,/, }"
}

# Every library name in a program or plug-in is one it links, one it opens, or one it never opens.
for elf in "${elf_files[@]}"; do
    mapfile -t linked < <(readelf -dW "$elf" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
    while read -r named; do
        printf '%s\n' "${linked[@]}" "${dlopen_depends[@]}" "${dlopen_recommends[@]}" "${dlopen_unused[@]}" |
            grep -qxF "$named" || fail "${elf#"$root"} names $named, which is neither linked nor known as opened at run time"
    done < <(strings -a "$elf" | grep -E '^lib[A-Za-z0-9_+-]*\.so(\.[0-9]+)*$' | sort -u)
done

depends=() recommends=()
for soname in "${dlopen_depends[@]}" "${dlopen_recommends[@]}"; do
    dependency="$(shlibs_dependency "$soname")"
    [[ -n "$dependency" ]] || fail "no shlibs entry names $soname"
    if printf '%s\n' "${dlopen_depends[@]}" | grep -qxF "$soname"; then
        depends+=("$dependency")
    else
        recommends+=("$dependency")
    fi
done
# The framework's modules and the Manrope faces are compiled and embedded from these packages.
built_using=()
for package in juce-modules-source fonts-manrope; do
    built_using+=("$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$package")")
done

cp packaging/debian/control "$changelog" "$work/debian/"
(
    cd "$work"
    dpkg-shlibdeps -Tdebian/tumbrix.substvars "${elf_files[@]#"$work/"}"
    {
        echo "dlopen:Depends=$(joined "${depends[@]}")"
        echo "dlopen:Recommends=$(joined "${recommends[@]}")"
        echo "embedded:Built-Using=$(joined "${built_using[@]}")"
    } >> debian/tumbrix.substvars
    dpkg-gencontrol -ptumbrix -Pdebian/tumbrix -Tdebian/tumbrix.substvars
)
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum > DEBIAN/md5sums)
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# Made here and moved into DIST_DIR once every check has passed.
out="$work/out"
mkdir -p "$out"
rm -f "$dist/$deb_name" "$dist/$archive_name.tar.gz" "$dist/SHA256SUMS"
dpkg-deb --root-owner-group -Zxz --build "$root" "$out/$deb_name" > /dev/null

# --- The portable archive ------------------------------------------------------------------------
# The stripped programs and plug-ins of the package, and install.sh beside them with what it installs.
staged="$work/$archive_name"
mkdir -p "$staged"
cp -R "$root/usr/lib/lv2/Tumbrix.lv2" "$root/usr/lib/vst3/Tumbrix.vst3" "$staged/"
cp "$root/usr/bin/tumbrix" "$root/usr/bin/tumbrix-cli" "$staged/"
cp tools/install.sh tools/tumbrix.desktop.in tools/tumbrix-icon.png README.md LICENSE "$staged/"
find "$staged" -type d -exec chmod 755 {} +
find "$staged" -type f -exec chmod 644 {} +
chmod 755 "$staged/tumbrix" "$staged/tumbrix-cli" "$staged/install.sh"
tar --create --file=- --directory="$work" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" "$archive_name" | gzip -9n > "$out/$archive_name.tar.gz"

# --- Checks --------------------------------------------------------------------------------------
desktop-file-validate "$root/usr/share/applications/tumbrix.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$metainfo" > "$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "the AppStream metadata is not valid"; }
if grep -E '^[EW]:' "$work/appstream.log" >&2; then fail "the AppStream metadata has errors or warnings"; fi
# No tag at any level, down to the pedantic and experimental ones, but those overridden in
# packaging/debian/tumbrix.lintian-overrides, where the comment above each override gives its reason.
overrides=packaging/debian/tumbrix.lintian-overrides
awk '/^[[:space:]]*$/ { reason = 0; next } /^#/ { reason = 1; next } !reason { bad = 1; print FILENAME ":" FNR ": " $0 " has no reason above it" } { reason = 0 } END { exit bad }' \
    "$overrides" >&2 || fail "every override in $overrides needs a comment above it that says why"
# (Classification tags, C:, are facts about the package, not faults, and have no level to fail on.)
lintian_options=(--pedantic --display-info --display-experimental)
[[ $(id -u) -eq 0 ]] && lintian_options+=(--allow-root)
lintian "${lintian_options[@]}" --fail-on "error,warning,info,pedantic,experimental" "$out/$deb_name" | tee "$work/lintian.log" ||
    fail "lintian: the package has tags that are not overridden"
[[ ! -s "$work/lintian.log" ]] || fail "lintian: the package has tags that are not overridden"
# What the overrides let through, with their reasons (N:), for the record.
lintian "${lintian_options[@]}" --show-overrides "$out/$deb_name" | tee "$work/lintian-overrides.log"

mv "$out/$deb_name" "$out/$archive_name.tar.gz" "$dist/"
(cd "$dist" && sha256sum "$deb_name" "$archive_name.tar.gz" > SHA256SUMS)

echo "package: $dist/$deb_name, $dist/$archive_name.tar.gz and $dist/SHA256SUMS"
echo "package: Depends: $(dpkg-deb -f "$dist/$deb_name" Depends)"
echo "package: Recommends: $(dpkg-deb -f "$dist/$deb_name" Recommends)"
