#!/usr/bin/env bash
# screen_door_check_test.sh <c++ compiler> <cmake> <the check's arguments>...
# The screen's door check finds an object of the product that puts words on
# screen through the untyped host_osd_push: one such object, compiled here,
# is added to the product's objects, and the check must fail naming it; one
# that goes through the typed door passes.
source "$(dirname "${BASH_SOURCE[0]}")/check_cases.sh" "$@"

cat >"$work/untyped.cpp" <<'CPP'
void host_osd_push(const char* text, int ms);
void f() { host_osd_push("Scanlines on", 1200); }
CPP
cat >"$work/typed.cpp" <<'CPP'
namespace psx { class NoticeText; }
void host_osd_show(const psx::NoticeText& text, int ms);
void f(const psx::NoticeText& text) { host_osd_show(text, 1200); }
CPP
for n in untyped typed; do "$cxx" -std=c++20 -O2 -c "$work/$n.cpp" -o "$work/$n.cpp.o"; done
if out=$("$cmake" "-DEXTRA_OBJECTS=$work/untyped.cpp.o" "${check[@]}" 2>&1); then
  echo "FAIL: an object that calls host_osd_push passes the check:"; echo "$out"; exit 1
fi
if ! grep -q "untyped.cpp.o: host_osd_push(char const\*, int)" <<<"$out"; then
  echo "FAIL: the check does not name untyped.cpp.o and host_osd_push:"; echo "$out"; exit 1
fi
echo "found: $(grep "untyped.cpp.o: " <<<"$out" | sed 's/^ *//' | head -1)"
# A typed call, and the product as it is, pass.
"$cmake" "-DEXTRA_OBJECTS=$work/typed.cpp.o" "${check[@]}" >/dev/null
