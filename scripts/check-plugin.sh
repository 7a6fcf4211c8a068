#!/bin/sh
# Checks the built quorvane.auf from the outside: a PE32 i386 DLL exporting
# GetFilterTable by name at ordinal 1, importing only system DLLs.
set -eu
dll=${1:-build/win32/src/quorvane.auf}
dump=$(i686-w64-mingw32-objdump -p "$dll")
fail() { echo "check-plugin: $*" >&2; exit 1; }

echo "$dump" | grep -q "file format pei-i386" || fail "$dll is not a PE32 i386 image"
echo "$dump" | sed -n '/^Characteristics/,/^$/p' | grep -qx "$(printf '\tDLL')" || fail "$dll is not a DLL"
echo "$dump" | grep -q "(PE32)" || fail "$dll is not PE32"
echo "$dump" | grep -Eq '\[ *0\] \+base\[ *1\]' || fail "no export at ordinal 1"
exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s+\[' | awk '{print $NF}')
[ "$exports" = "GetFilterTable" ] || fail "exports are '$exports', expected GetFilterTable only"

imports=$(echo "$dump" | awk '/DLL Name:/ {print toupper($3)}' | sort -u | tr '\n' ' ')
for dllname in $imports; do
    case "$dllname" in
        KERNEL32.DLL|USER32.DLL|GDI32.DLL|MSVCRT.DLL) ;;
        *) fail "imports $dllname: the plug-in must need nothing beyond the system's DLLs" ;;
    esac
done
echo "check-plugin: $dll exports GetFilterTable @1; imports: $imports"
