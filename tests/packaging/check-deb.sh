#!/usr/bin/env bash
# Builds the Debian packages into a folder of its own and checks them: the file names, the file
# lists (what must be there and what must never be), the desktop entry and its icon, and that the
# declared dependencies cover every shared library the programs load and name real packages.
#   check-deb.sh BUILD_DIR VERSION [CPACK]
set -euo pipefail

build=$1
version=$2
cpack=${3:-cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
faults=0
fault() {
    echo "FAULT: $*" >&2
    faults=$((faults + 1))
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "cpack failed" >&2
    exit 1
fi

client=$work/out/tulve_${version}_amd64.deb
simulator=$work/out/tulve-marketsim_${version}_amd64.deb
for deb in "$client" "$simulator"; do
    [[ -f "$deb" ]] || { echo "missing package $(basename "$deb"); made: $(ls "$work/out")" >&2; exit 1; }
done

# File lists.
list() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|; s|/$||'; }
list "$client" >"$work/client.list"
list "$simulator" >"$work/simulator.list"
must_have() {
    local listfile=$1; shift
    for path in "$@"; do
        grep -qxF "$path" "$listfile" || fault "$(basename "$listfile" .list) lacks $path"
    done
}
must_not_have() {
    local listfile=$1 pattern=$2
    if grep -E "$pattern" "$listfile" >"$work/hits"; then
        fault "$(basename "$listfile" .list) holds what it must not: $(tr '\n' ' ' <"$work/hits")"
    fi
}
must_have "$work/client.list" \
    /opt/tulve/TULVE /opt/tulve/Updater /opt/tulve/tulve-cli /opt/tulve/Components/libVintor.so \
    /opt/tulve/Config.ini /opt/tulve/App.ini /opt/tulve/Settings.ini \
    /opt/tulve/ColorSchema/Classic.ini /opt/tulve/Formulas/MA.lua \
    /opt/tulve/WebUI/message.htm /opt/tulve/WebUI/help.htm /opt/tulve/WebUI/headlogo.htm \
    /opt/tulve/WebUI/images/login.png /opt/tulve/WebUI/images/tray.png \
    /usr/share/applications/tulve.desktop /usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/tulve.png \
    /usr/bin/tulve /usr/bin/tulve-cli
must_have "$work/simulator.list" /opt/tulve/marketsim /opt/tulve/marketsim-users.txt /usr/bin/tulve-marketsim
# What a run leaves in the build's app folder, the simulator's signing secret, and the other
# package's files.
for l in "$work/client.list" "$work/simulator.list"; do
    must_not_have "$l" 'Stock\.DB|RuntimeLog\.txt|UpdateList\.db|/tmp(/|$)|secret|publisher\.key|\.a$|/tests?/'
done
must_not_have "$work/client.list" 'marketsim'
must_not_have "$work/simulator.list" 'TULVE|Updater|tulve-cli|/share/'

# The desktop entry validates and starts a program the package installs, with an icon it installs.
dpkg-deb -x "$client" "$work/client"
dpkg-deb -x "$simulator" "$work/simulator"
entry=$work/client/usr/share/applications/tulve.desktop
if ! desktop-file-validate "$entry" >"$work/validate" 2>&1 || [[ -s "$work/validate" ]]; then
    fault "desktop-file-validate: $(cat "$work/validate")"
fi
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[[ -x "$work/client$exec_program" ]] || fault "the desktop entry starts $exec_program, which the package does not install"
icon=$(sed -n 's/^Icon=//p' "$entry")
ls "$work/client/usr/share/icons/hicolor/"*/apps/"$icon.png" >/dev/null 2>&1 ||
    fault "no icon $icon in the package"
for link in tulve tulve-cli; do
    target=$(readlink "$work/client/usr/bin/$link")
    [[ -x "$work/client$target" ]] || fault "/usr/bin/$link points to $target, which is not in the package"
done

# Dependencies: every library a program or component loads comes from a declared package, and
# every declared package is a real one (the build machine has it installed).
depends_of() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sed '/^$/d' | sort -u; }
package_of_library() {
    local name=$1 path candidate
    path=$(ldconfig -p | awk -v n="$name" '$1 == n && /x86-64/ {print $NF; exit}')
    [[ -n "$path" ]] || return 1
    for candidate in "$path" "$(realpath "$path")" "${path#/usr}" "/usr$path"; do
        if dpkg -S "$candidate" >"$work/owner" 2>/dev/null; then
            sed 's/:.*//; s/,.*//' "$work/owner" | head -n 1
            return 0
        fi
    done
    return 1
}
check_depends() {
    local deb=$1 tree=$2 name
    name=$(dpkg-deb -f "$deb" Package)
    depends_of "$deb" >"$work/$name.depends"
    [[ -s "$work/$name.depends" ]] || fault "$name declares no dependencies"
    while read -r package; do
        [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == "install ok installed" ]] ||
            fault "$name depends on $package, which is not a package of this machine's Debian"
    done <"$work/$name.depends"
    find "$tree" -type f -print0 | while IFS= read -r -d '' file; do
        [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == '177ELF' ]] || continue
        readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
    done | sort -u >"$work/$name.needed"
    [[ -s "$work/$name.needed" ]] || fault "$name: no program of the package needs a shared library?"
    while read -r library; do
        if ! owner=$(package_of_library "$library"); then
            fault "$name: no package of this machine provides $library"
        elif ! grep -qxF "$owner" "$work/$name.depends"; then
            fault "$name: $library comes from $owner, which is not declared"
        fi
    done <"$work/$name.needed"
}
check_depends "$client" "$work/client"
check_depends "$simulator" "$work/simulator"
# Loaded by the client at run time, not linked.
for package in libqt6webenginecore6-bin fonts-noto-cjk; do
    grep -qxF "$package" "$work/tulve.depends" || fault "tulve does not declare $package"
done

if [[ $faults -gt 0 ]]; then
    echo "$faults fault(s)" >&2
    exit 1
fi
echo "packages checked: $(basename "$client") ($(wc -l <"$work/client.list") entries," \
    "$(wc -l <"$work/tulve.depends") dependencies), $(basename "$simulator")" \
    "($(wc -l <"$work/simulator.list") entries, $(wc -l <"$work/tulve-marketsim.depends") dependencies)"
