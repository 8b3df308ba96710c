# hex.awk: a hexadecimal number (with or without 0x) as awk's number, for
# the object readers that take objdump's and readelf's addresses.
function hex(s,    i, n, c) {
  n = 0
  s = tolower(s)
  sub(/^0x/, "", s)
  for (i = 1; i <= length(s); i++) {
    c = index("0123456789abcdef", substr(s, i, 1))
    if (c == 0) break
    n = n * 16 + c - 1
  }
  return n
}
