# object_calls.awk: the calls of an object's functions, from readelf's
# section headers (-SW), then a line "@@SYMBOLS" and its symbol table
# (-sW), then "@@RELOCATIONS" and its relocations (-rW). Prints
# "<caller>\t<callee>" for each relocation inside a function, both names as
# the object has them (mangled); a reference to a section's start names
# that section's function.
function number(s) { return s ~ /^0x/ ? hex(s) : s + 0 }
$0 == "@@SYMBOLS" { part = 1; next }
$0 == "@@RELOCATIONS" { part = 2; next }
part == 0 && match($0, /\[ *[0-9]+\] /) {
  nr = substr($0, RSTART + 1, RLENGTH - 3) + 0
  rest = substr($0, RSTART + RLENGTH)
  split(rest, f, " ")
  section_name[nr] = f[1]
  section_of[f[1]] = nr
  next
}
part == 1 && $4 == "FUNC" && $7 ~ /^[0-9]+$/ {
  s = $7 + 0
  k = ++fn_count[s]
  fn_start[s, k] = hex($2)
  fn_size[s, k] = number($3)
  fn_name[s, k] = $8
  next
}
part == 2 && /^Relocation section '/ {
  name = $0
  sub(/^Relocation section '\.rela/, "", name)
  sub(/' at offset.*$/, "", name)
  in_section = (name in section_of) ? section_of[name] : -1
  next
}
part == 2 && in_section >= 0 && $1 ~ /^[0-9a-f]+$/ && NF >= 5 {
  at = hex($1)
  caller = ""
  for (k = 1; k <= fn_count[in_section]; k++)
    if (at >= fn_start[in_section, k] && at < fn_start[in_section, k] + fn_size[in_section, k]) {
      caller = fn_name[in_section, k]
      break
    }
  if (caller == "") next
  callee = $5
  if (callee ~ /^\./ && (callee in section_of)) {
    # A section's own symbol: its function at the addend (a call's
    # addend is the target less the four bytes of the call's operand).
    s = section_of[callee]
    target = (NF >= 7 ? number($7) : 0) * ($6 == "-" ? -1 : 1) + 4
    named = ""
    for (k = 1; k <= fn_count[s]; k++)
      if (fn_start[s, k] == target || fn_count[s] == 1) { named = fn_name[s, k]; break }
    if (named == "") next
    callee = named
  }
  print caller "\t" callee
}
